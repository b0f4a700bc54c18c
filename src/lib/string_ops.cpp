/*
 * Carries out the text operations under the string built-ins on zero-terminated UTF-8. StrWalk
 * turns a character position into a byte pointer by stepping over whole characters, and the
 * comparisons then run on raw bytes. The position searches try a match only at character starts
 * and count characters as they go, so their answers are character positions. StrRepeat checks its
 * own result size, while StrInsert and StringReplace leave that to the caller. StrSplit returns
 * views into its input, which must outlive them.
 */
#include "lib/string_ops.h"

#include "lib/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utf8proc.h>

namespace {

// Whether the needle's bytes start at p, with p at most textEnd - needleLen.
inline bool MatchAt(const char* p, const char* textEnd, const char* needle, size_t needleLen)
{
    // The length test comes first so that memcmp never reads past the text. p must not lie beyond
    // textEnd, or the unsigned difference would wrap.
    return static_cast<size_t>(textEnd - p) >= needleLen && std::memcmp(p, needle, needleLen) == 0;
}

inline const char* NextChar(const char* p) { return p + Utf8CharBytes(p); }

// Start of the character before p (never before text).
inline const char* PrevChar(const char* text, const char* p)
{
    if (p <= text) return text;
    --p;
    while (p > text && Utf8IsContinuation(static_cast<unsigned char>(*p))) --p;
    return p;
}

inline bool IsAsciiAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

template <typename Keep>
std::string FilterChars(const char* text, Keep keep)
{
    std::string out;
    for (const char* p = text; *p;) {
        const char* n = NextChar(p);
        // Only the first byte is tested. Multi-byte characters start above 127, so the ASCII tests
        // drop them whole: the letters of "a1é" are "a".
        if (keep(static_cast<unsigned char>(*p))) out.append(p, n);
        p = n;
    }
    return out;
}

// Re-encodes each BMP code point through map when the mapping changes it; every other byte
// sequence is copied as it is.
template <typename Map>
std::string MapCase(const char* text, Map map)
{
    std::string out;
    out.reserve(std::strlen(text));
    for (const char* p = text; *p;) {
        const char* n = NextChar(p);
        uint32_t c = Utf8DecodeAt(p);
        if (c <= 0xFFFF) {
            int32_t m = map(static_cast<int32_t>(c));
            if (m >= 0 && m <= 0xFFFF && static_cast<uint32_t>(m) != c) {
                // Four bytes are enough, since a value up to 0xFFFF takes at most three in UTF-8.
                char buf[4];
                char* w = buf;
                Utf8PutChar(w, static_cast<uint32_t>(m));
                out.append(buf, w);
                p = n;
                continue;
            }
        }
        out.append(p, n);
        p = n;
    }
    return out;
}

// The characters before 1-based position pos (none for positions below 1,
// the smallest position included).
int64_t CharsBefore(int32_t pos)
{
    return pos > 1 ? int64_t{pos} - 1 : 0;
}

} // namespace

// Moves n characters on or stops at the terminator. Landing exactly on the terminator still counts
// as reached: in "abc", n = 3 is reached and n = 4 is not. A negative n stays at text and is
// reached.
const char* StrWalk(const char* text, int64_t n, bool* reached)
{
    const char* p = text;
    int64_t i = 0;
    for (; i < n && *p; ++i) p = NextChar(p);
    if (reached) *reached = i >= n;
    return p;
}

std::string StrCopy(const char* text, int32_t pos, int32_t count)
{
    bool reached;
    const char* p = StrWalk(text, CharsBefore(pos), &reached);
    if (!reached) return std::string();
    // A negative count becomes 0, and a count past the end stops at the terminator: "héllo" from 2
    // for 3 gives "éll".
    const char* e = StrWalk(p, std::max(count, 0));
    return std::string(p, e);
}

std::string StrCharAt(const char* text, int32_t pos)
{
    bool reached;
    const char* p = StrWalk(text, CharsBefore(pos), &reached);
    if (!reached) return std::string();
    return std::string(p, NextChar(p));
}

int64_t StrOrdAt(const char* text, int32_t pos)
{
    bool reached;
    const char* p = StrWalk(text, CharsBefore(pos), &reached);
    // Position length + 1 still counts as reached and decodes the terminator; only farther ones
    // give -1.
    if (!reached) return -1;
    return Utf8DecodeAt(p);
}

int32_t StrByteAt(const char* text, int32_t pos)
{
    const int64_t n = static_cast<int64_t>(std::strlen(text));
    if (n == 0) return 0;
    // Clamped into the text: for "abc", position 0 reads the first byte and position 10 the last.
    int64_t i = std::min<int64_t>(std::max<int64_t>(static_cast<int64_t>(pos) - 1, 0), n - 1);
    return static_cast<unsigned char>(text[i]);
}

std::string StrDelete(const char* text, int32_t pos, int32_t count)
{
    if (pos < 1 || count <= 0) return text;
    bool reached;
    const char* p = StrWalk(text, pos - 1, &reached);
    if (!reached) return text;
    // Stops at the end of the text if count is larger; "abcde" from 2 for 3 leaves "ae".
    const char* e = StrWalk(p, count);
    std::string out(text, p);
    out.append(e);
    return out;
}

std::string StrInsert(const char* inserted, const char* text, int32_t pos)
{
    // Positions up to 1 insert in front, and those past the end append, because the walk stops at
    // the terminator.
    const char* p = StrWalk(text, CharsBefore(pos));
    std::string out(text, p);
    out.append(inserted);
    out.append(p);
    return out;
}

bool StrRepeat(const char* text, int32_t count, std::string& out)
{
    out.clear();
    const size_t len = std::strlen(text);
    if (count <= 0 || len == 0) return true;
    // Multiplied in 64 bits, so the product cannot wrap before it is compared.
    if (static_cast<int64_t>(len) * count > kMaxStringBytes) return false;
    out.reserve(len * static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) out.append(text, len);
    return true;
}

int32_t StrPos(const char* needle, const char* text)
{
    return StrPosExt(needle, text, 1);
}

int32_t StrPosExt(const char* needle, const char* text, int32_t start)
{
    if (start < 0) return 0;
    const size_t L = std::strlen(text), l = std::strlen(needle);
    if (L < l) return 0;
    const int32_t k = std::max(start, 1);
    // An empty needle matches at the start position itself, even one past the end of the text.
    if (l == 0) return k;
    const char* end = text + L;
    const char* last = end - l;
    int32_t number = k;
    // Stopping at last keeps memcmp inside the text. number advances with p, so "l" in "héllo" is
    // found at 3, although it is the fourth byte.
    for (const char* p = StrWalk(text, k - 1); *p && p <= last; p = NextChar(p), ++number)
        if (std::memcmp(p, needle, l) == 0) return number;
    return 0;
}

int32_t StrLastPos(const char* needle, const char* text)
{
    const size_t L = std::strlen(text), l = std::strlen(needle);
    if (L < l || L == 0) return 0;
    const int32_t count = Utf8Length(text);
    if (l == 0) return count;
    const char* end = text + L;
    const char* p = PrevChar(text, end);
    // Walks back from the last character, so the first hit is the rightmost: "aa" in "aaa" fails
    // at 3 for lack of bytes and matches at 2.
    for (int32_t number = count; number >= 1; --number) {
        if (MatchAt(p, end, needle, l)) return number;
        if (p == text) break;
        p = PrevChar(text, p);
    }
    return 0;
}

int32_t StrLastPosExt(const char* needle, const char* text, int32_t start)
{
    if (start < 0) return 0;
    const size_t L = std::strlen(text), l = std::strlen(needle);
    if (L < l) return 0;
    bool reached;
    const char* p = StrWalk(text, static_cast<int64_t>(start) - 1, &reached);
    // A start past the end becomes length + 1, which matches p on the terminator: start 10 in
    // "abc" begins at 4.
    int32_t number = reached ? start : Utf8Length(text) + 1;
    const char* end = text + L;
    for (;;) {
        if (MatchAt(p, end, needle, l)) return number;
        if (p == text) return 0;
        p = PrevChar(text, p);
        --number;
    }
}

int32_t StrCount(const char* needle, const char* text)
{
    const size_t L = std::strlen(text), l = std::strlen(needle);
    const char* end = text + L;
    int32_t n = 0;
    // Advances one character even after a match, so overlaps count: "aa" occurs twice in "aaa". An
    // empty needle matches at every character.
    for (const char* p = text; *p; p = NextChar(p))
        if (MatchAt(p, end, needle, l)) ++n;
    return n;
}

bool StrStartsWith(const char* text, const char* prefix)
{
    const size_t L = std::strlen(text), l = std::strlen(prefix);
    return L >= l && std::memcmp(text, prefix, l) == 0;
}

bool StrEndsWith(const char* text, const char* suffix)
{
    const size_t L = std::strlen(text), l = std::strlen(suffix);
    return L >= l && std::memcmp(text + L - l, suffix, l) == 0;
}

std::string StrLower(const char* text) { return MapCase(text, utf8proc_tolower); }
std::string StrUpper(const char* text) { return MapCase(text, utf8proc_toupper); }

std::string StrLetters(const char* text) { return FilterChars(text, IsAsciiAlpha); }
std::string StrDigits(const char* text) { return FilterChars(text, IsAsciiDigit); }
std::string StrLettersDigits(const char* text)
{
    return FilterChars(text, [](unsigned char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); });
}

std::string StringReplace(const char* text, const char* needle, const char* replacement, bool all)
{
    const size_t l = std::strlen(needle);
    if (l == 0) return text;
    const size_t L = std::strlen(text);
    const char* end = text + L;
    const char first = needle[0];
    std::string out;
    const char* copied = text;
    const char* p = text;
    while (*p && *p != first) p = NextChar(p);
    while (*p) {
        if (MatchAt(p, end, needle, l)) {
            out.append(copied, p);
            out.append(replacement);
            // Skips the whole match, so neither it nor the replacement is searched again: "aaa"
            // with "aa" replaced by "b" gives "ba".
            p += l;
            copied = p;
            if (!all) break;
        } else {
            p = NextChar(p);
        }
        while (*p && *p != first) p = NextChar(p);
    }
    // A match moves copied forward by at least one byte, so equality means nothing was replaced.
    if (copied == text) return text;
    out.append(copied, end);
    return out;
}

std::string StrHashToNewline(const char* text)
{
    std::string out;
    bool afterBackslash = false;
    for (const char* p = text; *p; ++p) {
        if (*p == '#') {
            if (afterBackslash) {
                // The backslash is already in out, so it is overwritten and "\#" becomes a plain
                // "#". Walking by bytes works because neither character's byte occurs inside a
                // multi-byte UTF-8 sequence.
                out.back() = '#';
            } else {
                out += "\r\n";
            }
            afterBackslash = false;
        } else {
            afterBackslash = *p == '\\';
            out += *p;
        }
    }
    return out;
}

std::string StrTrimStart(const char* text)
{
    const char* p = text;
    while (*p && Utf8IsWhitespaceAt(p)) p = NextChar(p);
    return p;
}

std::string StrTrimEnd(const char* text)
{
    const char* keepEnd = text;
    for (const char* p = text; *p;) {
        const char* n = NextChar(p);
        // Remembers the end of the last character that is not whitespace, so inner spaces survive
        // and an all-blank text becomes empty.
        if (!Utf8IsWhitespaceAt(p)) keepEnd = n;
        p = n;
    }
    return std::string(text, keepEnd);
}

std::string StrTrim(const char* text)
{
    const char* p = text;
    while (*p && Utf8IsWhitespaceAt(p)) p = NextChar(p);
    return StrTrimEnd(p);
}

namespace {
// Index named by the placeholder "{<decimal>}" at p, or -1. The decimal is written the way
// "{%d}" writes an index (no sign, no leading zero), so at most one placeholder can match.
int64_t PlaceholderIndexAt(const char* p, const char* end, size_t count)
{
    if (*p != '{') return -1;
    const char* d = p + 1;
    int64_t index = 0;
    const char* digits = d;
    while (d < end && *d >= '0' && *d <= '9') {
        index = index * 10 + (*d - '0');
        // Leaving as soon as index reaches count also keeps a long run of digits from overflowing
        // it.
        if (index >= static_cast<int64_t>(count)) return -1;
        ++d;
    }
    const size_t n = static_cast<size_t>(d - digits);
    if (n == 0 || d >= end || *d != '}' || (n > 1 && *digits == '0')) return -1;
    return index;
}
} // namespace

std::string FormatPlaceholders(const char* format, const std::vector<std::string_view>& texts)
{
    if (texts.empty()) return format;
    const size_t L = std::strlen(format);
    const char* end = format + L;
    std::string out;
    const char* copied = format;
    const char* p = format;
    while (*p && *p != '{') p = NextChar(p);
    while (*p) {
        const int64_t index = PlaceholderIndexAt(p, end, texts.size());
        if (index >= 0) {
            out.append(copied, p);
            out.append(texts[static_cast<size_t>(index)]);
            // The closing brace was confirmed by PlaceholderIndexAt. Continuing behind it means
            // placeholders inside an inserted text are not expanded.
            p = std::strchr(p, '}') + 1;
            copied = p;
        } else {
            // A brace that names no text stays as it is: "{0}-{2}" with "a" and "b" gives "a-{2}".
            p = NextChar(p);
        }
        while (*p && *p != '{') p = NextChar(p);
    }
    out.append(copied, end);
    return out;
}

std::vector<std::string_view> StrSplit(const char* text, const std::vector<std::string_view>& delimiters,
                                       bool removeEmpty, double maxCuts)
{
    std::vector<std::string_view> pieces;
    const size_t L = std::strlen(text);
    const char* end = text + L;
    const char* pieceStart = text;
    double cuts = 0;
    const char* p = text;
    while (cuts < maxCuts) {
        bool anyFits = false, cut = false;
        for (std::string_view d : delimiters) {
            if (d.empty() || static_cast<size_t>(end - p) < d.size()) continue;
            anyFits = true;
            // Delimiters are tried in list order and the first match wins, so "a" listed before
            // "ab" hides it.
            if (std::memcmp(p, d.data(), d.size()) == 0) {
                if (!(removeEmpty && p == pieceStart)) pieces.emplace_back(pieceStart, static_cast<size_t>(p - pieceStart));
                p += d.size();
                pieceStart = p;
                // Cuts count even when their empty piece is dropped: ",,a,b" with a limit of 2 and
                // removeEmpty gives just "a,b".
                cuts += 1;
                cut = true;
                break;
            }
        }
        if (cut) continue;
        // Stops early once the rest is too short for every usable delimiter.
        if (!anyFits || !*p) break;
        p = NextChar(p);
    }
    if (!(removeEmpty && pieceStart == end)) pieces.emplace_back(pieceStart, static_cast<size_t>(end - pieceStart));
    return pieces;
}

std::string StrFormatNumber(double value, int32_t integerDigits, int32_t decimals)
{
    const int32_t I = std::clamp(integerDigits, 0, kMaxFormatDigits);
    const int32_t D = std::clamp(decimals, 0, kMaxFormatDigits);
    const size_t width = static_cast<size_t>(I + D + (D > 0 ? 1 : 0));
    // A finite double has at most 309 digits before the point, so 400 characters plus the decimals
    // leave room for the sign and point.
    std::string digits(400 + static_cast<size_t>(D), '\0');
    auto r = std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, D);
    digits.resize(static_cast<size_t>(r.ptr - digits.data()));
    // Pads on the left and never cuts: with 3 and 2 the width is 6, so -3.14 gets one space.
    if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
    return digits;
}

std::string StrFromCodePoint(uint32_t c)
{
    // Code point 0 would be the terminator, so it gives an empty text.
    if (c == 0) return std::string();
    char buf[4];
    char* w = buf;
    Utf8PutChar(w, c);
    return std::string(buf, w);
}
