// Bindings of the ini built-ins. All arguments are fetched before the current
// document is looked at.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "lib/builtin_support.h"
#include "lib/file_builtins.h"
#include "lib/file_ini.h"
#include "value/arg_fetchers.h"
#include "value/runtime_error.h"

namespace {

constexpr const char* kReadUndefined = "Trying to read from undefined INI file";

// The current document, or null after raising the error.
IniFile* CurrentOr(const char* error)
{
    // Raising the error does not replace the null check in the callers: each of them tests the
    // returned pointer before using it.
    IniFile* ini = Ini_Current();
    if (ini == nullptr) RaiseRuntimeError("%s", error);
    return ini;
}

// A section, key or value holding a line break would end its line early when
// the file is read back (a value could start a section of its own), so such
// a write is refused with an error and stores nothing.
bool WritableTexts(const char* builtin, const char* section, const char* key, const char* value)
{
    for (const char* text : {section, key, value}) {
        // Either character alone is enough to refuse the write, and the first offending text ends
        // the loop, so one call raises at most one error.
        if (std::strpbrk(text, "\r\n") == nullptr) continue;
        RaiseRuntimeError("%s :: an ini section, key or value cannot hold a line break", builtin);
        return false;
    }
    return true;
}

} // namespace

ZK_BUILTIN(ini_open_from_string) { Ini_OpenFromString(HVGetString(args, 0)); }

ZK_BUILTIN(ini_open) { Ini_Open(HVGetString(args, 0)); }

// Closing hands the text returned by Ini_Close to the script as the result.
ZK_BUILTIN(ini_close) { SetResultString(result, Ini_Close()); }

ZK_BUILTIN(ini_read_string)
{
    const char* section = HVGetString(args, 0);
    const char* key = HVGetString(args, 1);
    const std::string fallback = HVGetString(args, 2);
    IniFile* ini = CurrentOr(kReadUndefined);
    if (ini == nullptr) return;
    // A missing section and a missing key look the same here: both give the fallback. A key that
    // is present but empty gives its empty value.
    const IniKey* found = ini->FindKey(section, key);
    SetResultString(result, found ? found->value : fallback);
}

ZK_BUILTIN(ini_read_real)
{
    const char* section = HVGetString(args, 0);
    const char* key = HVGetString(args, 1);
    const double fallback = HVGetReal(args, 2);
    // Set before the document is looked up, so the result is the fallback both when no document is
    // open and when the key is missing.
    SetResultReal(result, fallback);
    IniFile* ini = CurrentOr(kReadUndefined);
    if (ini == nullptr) return;
    // The fallback does not cover text that is no number: strtod reads "12abc" as 12 and "abc" as
    // 0, and that replaces the fallback.
    if (const IniKey* found = ini->FindKey(section, key))
        SetResultReal(result, std::strtod(found->value.c_str(), nullptr));
}

ZK_BUILTIN(ini_write_string)
{
    const char* section = HVGetString(args, 0);
    const char* key = HVGetString(args, 1);
    const char* value = HVGetString(args, 2);
    IniFile* ini = CurrentOr("Trying to write to undefined INI file");
    // The document is checked first, so a write without one raises only that error and the texts
    // are not examined.
    if (ini != nullptr && WritableTexts("ini_write_string", section, key, value)) ini->WriteString(section, key, value);
}

ZK_BUILTIN(ini_write_real)
{
    const char* section = HVGetString(args, 0);
    const char* key = HVGetString(args, 1);
    // The number is stored as text, so it takes the same path as a string and ini_read_real parses
    // it back.
    const std::string value = Ini_RealText(HVGetReal(args, 2));
    IniFile* ini = CurrentOr("Trying to write to undefined INI file");
    if (ini != nullptr && WritableTexts("ini_write_real", section, key, value.c_str()))
        ini->WriteString(section, key, value.c_str());
}

ZK_BUILTIN(ini_key_exists)
{
    const char* section = HVGetString(args, 0);
    const char* key = HVGetString(args, 1);
    // With no open document the error is raised and the result is left as it was, not set to 0.
    if (IniFile* ini = CurrentOr(kReadUndefined)) SetResultReal(result, ini->FindKey(section, key) ? 1 : 0);
}

ZK_BUILTIN(ini_section_exists)
{
    const char* section = HVGetString(args, 0);
    if (IniFile* ini = CurrentOr(kReadUndefined)) SetResultReal(result, ini->FindSection(section) ? 1 : 0);
}

ZK_BUILTIN(ini_key_delete)
{
    const char* section = HVGetString(args, 0);
    const char* key = HVGetString(args, 1);
    // Sets no result, so a script cannot tell from this call whether the key was there;
    // ini_key_exists answers that.
    if (IniFile* ini = CurrentOr("Trying to change undefined INI file")) ini->DeleteKey(section, key);
}

ZK_BUILTIN(ini_section_delete)
{
    const char* section = HVGetString(args, 0);
    if (IniFile* ini = CurrentOr("Trying to change undefined INI file")) ini->DeleteSection(section);
}
