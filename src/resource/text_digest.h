// The texts behind the hash and encoding built-ins: base64 of a text's
// bytes, MD5 and SHA-1 digests of a text's UTF-8 bytes, of its 16-bit unit
// form and of a file, as lowercase hexadecimal without separators (MD5: the
// 16 digest bytes; SHA-1: the five 32-bit words of the context in order).
//
// The 16-bit unit form decodes the UTF-8 text into code points and writes
// each as little-endian 16-bit units: one unit up to 0xFFFF, else the low 16
// bits followed by the value shifted right by 16 (not a surrogate pair:
// stored digests of such texts depend on this form). Continuation bytes are
// not validated; a code point of 0, or a sequence cut short by the end of
// the text, ends the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class DigestKind { Md5, Sha1 };

std::string Base64_EncodeText(const char* text);
// The decoded bytes up to the first zero byte; decoding stops at the first
// '=' or character outside the alphabet.
std::string Base64_DecodeText(const char* text);

std::vector<uint8_t> Text_UnitForm(const char* text);

std::string Digest_Bytes(DigestKind kind, const void* bytes, size_t count);
std::string Digest_UnitForm(DigestKind kind, const char* text);
// The digest of the named file: the save-area file when it exists there,
// else the file at the read location; empty when neither holds a regular
// file that opens.
std::string Digest_File(DigestKind kind, const char* name);
