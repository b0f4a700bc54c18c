// Text operations behind the string built-ins, on zero-terminated UTF-8.
// Positions count characters (code points) from 1, byte positions bytes from 1; every
// walk stops at the terminator, so out-of-range positions and counts are clamped, never
// read past the text. No function here touches the process locale.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Largest text a string value can hold (its length is a signed 32-bit count).
constexpr int64_t kMaxStringBytes = 0x7FFFFFFF;

// Pointer to the character reached after walking n characters (stops at the terminator);
// reached is set to whether all n steps were taken.
const char* StrWalk(const char* text, int64_t n, bool* reached = nullptr);

std::string StrCopy(const char* text, int32_t pos, int32_t count);
std::string StrCharAt(const char* text, int32_t pos);
int64_t StrOrdAt(const char* text, int32_t pos);
int32_t StrByteAt(const char* text, int32_t pos);
std::string StrDelete(const char* text, int32_t pos, int32_t count);
std::string StrInsert(const char* inserted, const char* text, int32_t pos);
// False (and nothing written) when the result would exceed kMaxStringBytes.
bool StrRepeat(const char* text, int32_t count, std::string& out);

int32_t StrPos(const char* needle, const char* text);
int32_t StrPosExt(const char* needle, const char* text, int32_t start);
int32_t StrLastPos(const char* needle, const char* text);
int32_t StrLastPosExt(const char* needle, const char* text, int32_t start);
int32_t StrCount(const char* needle, const char* text);
bool StrStartsWith(const char* text, const char* prefix);
bool StrEndsWith(const char* text, const char* suffix);

std::string StrLower(const char* text);
std::string StrUpper(const char* text);
std::string StrLetters(const char* text);
std::string StrDigits(const char* text);
std::string StrLettersDigits(const char* text);
std::string StringReplace(const char* text, const char* needle, const char* replacement, bool all);
std::string StrHashToNewline(const char* text);
std::string StrTrimStart(const char* text);
std::string StrTrimEnd(const char* text);
std::string StrTrim(const char* text);

// Replaces the placeholders "{0}", "{1}", ... in the format by the given texts (inserted
// texts are not scanned again; other braces and placeholders beyond the texts stay).
std::string FormatPlaceholders(const char* format, const std::vector<std::string_view>& texts);

// Splits at any of the delimiters (tried in order at each character start; empty ones never
// match). Stops cutting after maxCuts cuts. The pieces are views into text.
std::vector<std::string_view> StrSplit(const char* text, const std::vector<std::string_view>& delimiters,
                                       bool removeEmpty, double maxCuts);

// Fixed-point text of value, right-aligned in integerDigits + decimals (+1 for the point)
// characters, like printf "%W.Df" in the "C" locale. Negative counts become 0; counts are
// capped at kMaxFormatDigits so a script cannot ask for an unbounded text.
constexpr int32_t kMaxFormatDigits = 1024;
std::string StrFormatNumber(double value, int32_t integerDigits, int32_t decimals);

// UTF-8 encoding of one code point (empty for 0).
std::string StrFromCodePoint(uint32_t c);
