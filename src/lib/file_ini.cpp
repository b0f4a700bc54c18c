/*
 * Owns the current ini document: both ways of opening go through the same close step first, so at
 * most one document exists at a time.
 */
#include "lib/file_ini.h"

#include <cstdio>

#include "core/debug_console.h"

namespace {

IniFile* g_current = nullptr;

std::string CloseCurrent()
{
    if (g_current == nullptr) return {};
    std::string text = g_current->Flush();
    // A document still dirty after Flush counts as a failed write, unless it has no file to write
    // to.
    if (g_current->IsDirty() && !g_current->FileName().empty())
        MainConsole->Output("Error writing file %s\n", g_current->FileName().c_str());
    delete g_current;
    g_current = nullptr;
    return text;
}

} // namespace

IniFile* Ini_Current() { return g_current; }

void Ini_Open(const char* name)
{
    if (name == nullptr || *name == '\0') return;
    CloseCurrent();
    g_current = new IniFile(name);
}

void Ini_OpenFromString(const char* text)
{
    CloseCurrent();
    g_current = IniFile::FromText(text);
}

std::string Ini_Close() { return CloseCurrent(); }

std::string Ini_RealText(double value)
{
    // The first call only measures: 1.5 needs 8 characters, "1.500000".
    const int length = std::snprintf(nullptr, 0, "%f", value);
    std::string text(size_t(length > 0 ? length : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, "%f", value);
    return text;
}
