// Path texts: cutting a UTF-8 path into its directory and its extension.
// Both '\' and '/' count as separators. Searches run from the end; multi-byte
// characters are never split because separators and '.' are ASCII and never
// occur inside a UTF-8 sequence.
#pragma once

#include <string>
#include <string_view>

// The path up to its last separator, with that separator when `withSeparator`;
// empty when the path has no separator or the result would be empty.
std::string ExtractFilePath(std::string_view path, bool withSeparator);

// From the last '.' (included) to the end; empty when there is no '.'.
std::string ExtractFileExt(std::string_view name);
