/*
 * Turns texts, byte ranges and files into base64 or hexadecimal digest strings. The digest
 * functions share one small class that hides which algorithm runs: it is constructed with a kind,
 * fed through Update and read once through Text. The 16-bit form is first built as a byte vector
 * and then digested like other bytes. Failures show as an empty string.
 */
#include "resource/text_digest.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "core/base64.h"
#include "core/load_save.h"
#include "core/load_save_file.h"
#include "core/md5.h"
#include "core/sha1.h"
#include "lib/utf8.h"

namespace {

// Largest text the base64 coders take: the encoding of its bytes must fit an int32 buffer.
constexpr size_t kBase64MaxInput = (INT32_MAX - 8) / 4 * 3;
// The file digests read in pieces of this size.
constexpr size_t kFileChunk = 2048;
// The digest contexts take at most this many bytes per update.
constexpr size_t kUpdateChunk = 1u << 30;

// One running digest of either kind.
class Digest {
public:
    explicit Digest(DigestKind kind) : kind_(kind)
    {
        if (kind_ == DigestKind::Md5) MD5_Init(&md5_);
        else SHA1_Reset(&sha1_);
    }

    // Splits the input because the contexts take a 32-bit count. A count of 0 never touches the
    // pointer, so an empty vector's data may be passed.
    void Update(const void* bytes, size_t count)
    {
        const uint8_t* p = static_cast<const uint8_t*>(bytes);
        while (count > 0) {
            const uint32_t n = static_cast<uint32_t>(count < kUpdateChunk ? count : kUpdateChunk);
            if (kind_ == DigestKind::Md5) MD5_Update(&md5_, p, n);
            else SHA1_Input(&sha1_, p, n);
            p += n;
            count -= n;
        }
    }

    // Finishes the context, so call it once, after the last Update. The buffer holds SHA-1's 40
    // digits and a terminator; MD5 uses 33 bytes of it.
    std::string Text()
    {
        char text[41];
        if (kind_ == DigestKind::Md5) {
            MD5_Final(&md5_);
            // Each call writes two digits and a terminator, which the next call overwrites; the
            // last one ends the string.
            for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", md5_.digest[i]);
        } else {
            // A corrupted context keeps its words as they stand.
            uint8_t unused[20];
            SHA1_Result(&sha1_, unused);
            for (int i = 0; i < 5; ++i)
                std::snprintf(text + 8 * i, 9, "%08x", static_cast<unsigned>(sha1_.intermediateHash[i]));
        }
        return text;
    }

private:
    DigestKind kind_;
    MD5Context md5_{};
    SHA1Context sha1_{};
};

// The code point of the sequence at p and its byte count; 0 bytes when the
// sequence runs into the text's terminator.
uint32_t DecodeCodePoint(const unsigned char* p, int* bytes)
{
    const unsigned char b0 = p[0];
    const int n = Utf8SequenceLength(b0);
    for (int i = 1; i < n; ++i)
        if (p[i] == 0) {
            *bytes = 0;
            return 0;
        }
    *bytes = n;
    // The lead byte gives its low bits and each following byte six more: E2 82 AC gives 0x2000 |
    // 0x80 | 0x2C = 0x20AC.
    switch (n) {
    case 1: return b0;
    case 4: return (b0 & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    case 3: return (b0 & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    default: return (b0 & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    }
}

void PutUnit(std::vector<uint8_t>& out, uint32_t unit)
{
    out.push_back(static_cast<uint8_t>(unit & 0xFF));
    out.push_back(static_cast<uint8_t>((unit >> 8) & 0xFF));
}

}  // namespace

std::string Base64_EncodeText(const char* text)
{
    const size_t n = std::strlen(text);
    if (n > kBase64MaxInput) return {};
    // Room for the padded encoding and a terminator: 4 bytes encode to 8 characters, and 16 / 3 +
    // 4 gives 9. The zero fill ends the returned string.
    std::vector<char> out(4 * n / 3 + 4, '\0');
    Base64Encode(text, static_cast<int32_t>(n), out.data(), static_cast<int32_t>(out.size()));
    return out.data();
}

std::string Base64_DecodeText(const char* text)
{
    const size_t n = std::strlen(text);
    if (n > static_cast<size_t>(INT32_MAX - 8)) return {};
    std::vector<uint8_t> out(3 * n / 4 + 4, 0);
    Base64Decode(text, static_cast<int32_t>(out.size()), out.data(), true);
    return reinterpret_cast<const char*>(out.data());
}

std::vector<uint8_t> Text_UnitForm(const char* text)
{
    std::vector<uint8_t> out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        int bytes = 0;
        const uint32_t c = DecodeCodePoint(p, &bytes);
        if (bytes == 0 || c == 0) break;
        p += bytes;
        // Code point 0x1F600 gives the units 0xF600 and 0x0001, stored as 00 F6 01 00.
        PutUnit(out, c & 0xFFFF);
        if (c > 0xFFFF) PutUnit(out, c >> 16);
    }
    return out;
}

std::string Digest_Bytes(DigestKind kind, const void* bytes, size_t count)
{
    Digest digest(kind);
    digest.Update(bytes, count);
    return digest.Text();
}

std::string Digest_UnitForm(DigestKind kind, const char* text)
{
    const std::vector<uint8_t> units = Text_UnitForm(text);
    return Digest_Bytes(kind, units.data(), units.size());
}

std::string Digest_File(DigestKind kind, const char* name)
{
    char readPath[LOADSAVE_PATH_MAX] = {};
    char savePath[LOADSAVE_PATH_MAX] = {};
    LoadSave_ResolveReadPath(readPath, name);
    const bool atReadLocation = LoadSave_Exists(readPath);
    LoadSave_ResolveSavePath(savePath, name);
    const bool inSaveArea = LoadSave_Exists(savePath);
    if (!atReadLocation && !inSaveArea) return {};

    // Both places were tested above, so the save area wins when the file exists in both.
    std::FILE* file = fopen_utf8(inSaveArea ? savePath : readPath, "rb");
    if (file == nullptr) return {};
    // A folder opens for reading here but holds no bytes to digest.
    struct stat info {};
    // Testing the open handle checks the very file that is read below. An empty regular file
    // passes and gives the digest of zero bytes, not an empty string.
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        return {};
    }
    Digest digest(kind);
    uint8_t chunk[kFileChunk];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) digest.Update(chunk, got);
    std::fclose(file);
    return digest.Text();
}
