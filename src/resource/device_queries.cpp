/*
 * Turns the host's locale name into the language code and region that scripts see. The language
 * goes from name to numeric identifier and back to a code, so several host names can end in one
 * code. The region is cut straight from the locale name and passes through no table.
 */
#include "resource/device_queries.h"

#include <cctype>
#include <cstring>
#include <iterator>

#include "platform/locale/os_locale.h"

namespace {

struct LanguageRow {
    uint32_t id;
    const char* code;
};

// The searches are linear and take the first match. Identifiers without a row, such as 0x29, come
// out as "--". No row may use identifier 0, because FindId returns 0 for no match.
constexpr LanguageRow kLanguages[] = {
    {0x01, "ar"},  {0x02, "bg"},  {0x03, "ca"},   {0x04, "zh"},  {0x05, "cs"},  {0x06, "da"},  {0x07, "de"},
    {0x08, "el"},  {0x09, "en"},  {0x0A, "es"},   {0x0B, "fi"},  {0x0C, "fr"},  {0x0D, "he"},  {0x0E, "hu"},
    {0x0F, "is"},  {0x10, "it"},  {0x11, "ja"},   {0x12, "ko"},  {0x13, "nl"},  {0x14, "no"},  {0x15, "pl"},
    {0x16, "pt"},  {0x17, "rm"},  {0x18, "ro"},   {0x19, "ru"},  {0x1A, "hr"},  {0x1B, "sk"},  {0x1C, "sq"},
    {0x1D, "sv"},  {0x1E, "th"},  {0x1F, "tr"},   {0x20, "ur"},  {0x21, "id"},  {0x22, "uk"},  {0x23, "be"},
    {0x24, "sl"},  {0x25, "et"},  {0x26, "lv"},   {0x27, "lt"},  {0x28, "tg"},  {0x2A, "vi"},  {0x2B, "hy"},
    {0x2C, "az"},  {0x2D, "eu"},  {0x2E, "dsb"},  {0x2F, "mk"},  {0x32, "tn"},  {0x34, "xh"},  {0x35, "zu"},
    {0x36, "af"},  {0x37, "ka"},  {0x38, "fo"},   {0x39, "hi"},  {0x3A, "mt"},  {0x3B, "smn"}, {0x3C, "ga"},
    {0x3E, "ms"},  {0x3F, "kk"},  {0x40, "ky"},   {0x41, "sw"},  {0x42, "tk"},  {0x43, "uz"},  {0x44, "tt"},
    {0x45, "bn"},  {0x46, "pa"},  {0x47, "gu"},   {0x48, "or"},  {0x49, "ta"},  {0x4A, "te"},  {0x4B, "kn"},
    {0x4C, "ml"},  {0x4D, "as"},  {0x4E, "mr"},   {0x4F, "sa"},  {0x50, "mn"},  {0x51, "bo"},  {0x52, "cy"},
    {0x53, "kh"},  {0x54, "lo"},  {0x56, "gl"},   {0x57, "kok"}, {0x5A, "syr"}, {0x5B, "si"},  {0x5C, "chr"},
    {0x5D, "iu"},  {0x5E, "am"},  {0x5F, "tzm"},  {0x61, "ne"},  {0x62, "fy"},  {0x63, "ps"},  {0x64, "fil"},
    {0x65, "dv"},  {0x67, "ff"},  {0x68, "ha"},   {0x6A, "yo"},  {0x6B, "quz"}, {0x6C, "nso"}, {0x6D, "ba"},
    {0x6E, "lb"},  {0x6F, "kl"},  {0x70, "ig"},   {0x73, "ti"},  {0x75, "haw"}, {0x78, "ii"},  {0x7A, "arn"},
    {0x7C, "moh"}, {0x7E, "br"},  {0x80, "ug"},   {0x81, "mi"},  {0x82, "oc"},  {0x83, "co"},  {0x84, "gsw"},
    {0x85, "sah"}, {0x86, "qut"}, {0x87, "rw"},   {0x88, "wo"},  {0x8C, "prs"}, {0x92, "ku"},
};

// Host language names whose Windows identifier the table lists under another code.
constexpr LanguageRow kHostAliases[] = {
    {0x14, "nb"}, {0x14, "nn"}, {0x1A, "sr"}, {0x1A, "bs"}, {0x2E, "hsb"},
    {0x3B, "se"}, {0x53, "km"}, {0x64, "tl"}, {0x92, "ckb"},
};

uint32_t FindId(const LanguageRow* rows, size_t count, const std::string& code)
{
    for (size_t i = 0; i < count; ++i)
        if (code == rows[i].code) return rows[i].id;
    return 0;
}

bool EndsLanguage(char c) { return c == '_' || c == '.' || c == '@'; }

}  // namespace

// The returned text is a string literal, so callers neither free it nor copy it to keep it.
const char* Device_LanguageCode(uint32_t primaryId)
{
    for (const LanguageRow& row : kLanguages)
        if (row.id == primaryId) return row.code;
    return "--";
}

uint32_t Device_LanguageIdOfLocale(const std::string& locale)
{
    std::string language;
    // Lower-casing lets "DA_DK" match "da". The cast to unsigned char is needed because tolower is
    // undefined for negative values, which a plain char can hold for bytes above 127.
    for (size_t i = 0; i < locale.size() && !EndsLanguage(locale[i]); ++i)
        language += static_cast<char>(std::tolower(static_cast<unsigned char>(locale[i])));
    if (language.empty() || language == "c" || language == "posix") return 0;
    const uint32_t id = FindId(kLanguages, std::size(kLanguages), language);
    // The main table is tried first and the aliases only fill its gaps. For "nb_NO" the main table
    // has no "nb", the alias gives 0x14, and Device_LanguageCode turns that into "no".
    return id != 0 ? id : FindId(kHostAliases, std::size(kHostAliases), language);
}

std::string Device_RegionOfLocale(const std::string& locale)
{
    // The encoding and modifier go first, so an underscore inside them can't be taken for the
    // start of a region. "sr_RS@latin" leaves "sr_RS" and then "RS". With neither mark present,
    // the whole name is kept.
    const std::string name = locale.substr(0, locale.find_first_of(".@"));
    const size_t start = name.find('_');
    if (start == std::string::npos) return {};
    // Everything after the first underscore counts as the region, so "zh_Hant_TW" gives "Hant_TW".
    std::string region = name.substr(start + 1);
    if (region.size() > 9) region.resize(9);
    return region;
}

// The pointer outlives the temporary locale string because it refers to the language table or to
// the "--" literal.
const char* Device_UserLanguage() { return Device_LanguageCode(Device_LanguageIdOfLocale(OsLocale_UserLocale())); }

std::string Device_UserRegion() { return Device_RegionOfLocale(OsLocale_UserLocale()); }
