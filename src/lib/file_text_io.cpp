/*
 * Reads and writes text and numbers in a LoadSaveFile held in memory. The read functions share
 * `position` as their cursor and compare it with `used` before touching `bytes`, while the write
 * functions format their text and pass it to LoadSave_fputs. TextFile_ReadString stops in front of
 * a line end, so a caller going line by line must follow it with TextFile_ReadLine to get past
 * that end.
 */
#include "lib/file_text_io.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kEndMarker = 0xFF;
constexpr size_t kLineStartCapacity = 1024;

// The byte at the position (the position advances), or the end marker with
// the position moved one past where it was.
int NextByte(LoadSaveFile& file)
{
    if (file.position < file.used) return file.bytes[file.position++];
    ++file.position;
    return kEndMarker;
}

bool IsCSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Bytes that strtod may consume after leading white space: signs, digits,
// the point, exponents, hexadecimal digits and "inf"/"nan(...)" spellings.
bool MayBeNumberByte(int c)
{
    // This set may be wider than the number itself, because strtod decides where the number really
    // stops.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' ||
           c == '-' || c == '(' || c == ')' || c == '_';
}

} // namespace

bool TextFile_Eof(const LoadSaveFile& file) { return file.position >= file.used; }

bool TextFile_Eoln(const LoadSaveFile& file)
{
    if (file.position >= file.used) return true;
    const uint8_t c = file.bytes[file.position];
    return c == '\r' || c == '\n';
}

std::string TextFile_ReadString(LoadSaveFile& file)
{
    std::string text;
    text.reserve(kLineStartCapacity);
    for (;;) {
        const int c = NextByte(file);
        if (c == '\n' || c == '\r') {
            // Puts the line end back. Reading "ab\r\n" gives "ab" with the position on the CR, and
            // a second call gives "" without moving.
            --file.position;
            break;
        }
        // A real byte 0xFF looks the same as the end marker, which is why it is left out of the
        // text.
        if (c != kEndMarker) text += char(c);
        if (file.position >= file.used) break;
    }
    return text;
}

std::string TextFile_ReadLine(LoadSaveFile& file)
{
    std::string text;
    if (file.position >= file.used) {
        ++file.position;
        return text;
    }
    for (;;) {
        const int c = NextByte(file);
        text += char(c);
        // A CR does not end the line here, unlike in TextFile_ReadString: "a\rb\n" comes back
        // whole.
        if (file.position >= file.used || c == '\n') break;
    }
    return text;
}

double TextFile_ReadReal(LoadSaveFile& file)
{
    while (file.position < file.used && IsCSpace(file.bytes[file.position])) ++file.position;
    size_t end = file.position;
    while (end < file.used && MayBeNumberByte(file.bytes[end])) ++end;
    if (end == file.position) return 0.0;
    // The copy gives strtod a terminated string, so it cannot run past the used bytes.
    const std::string window(reinterpret_cast<const char*>(file.bytes.data() + file.position), end - file.position);
    char* stop = nullptr;
    const double value = std::strtod(window.c_str(), &stop);
    // Advances by what strtod accepted: "12abc" moves two bytes, and "abc" moves none and gives 0.
    file.position += size_t(stop - window.c_str());
    return value;
}

void TextFile_WriteString(LoadSaveFile& file, const char* text) { LoadSave_fputs(&file, text); }

void TextFile_WriteReal(LoadSaveFile& file, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g ", value);
    LoadSave_fputs(&file, text);
}
