#include "platform/gpu/gpu_program_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files/file_replace.h"

namespace {

// The folder of the entries, with a trailing '/'; empty when the user has no
// absolute cache or home folder.
std::string Folder()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string base;
    if (cache != nullptr && cache[0] == '/') {
        base = cache;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') return {};
        base = std::string(home) + "/.cache";
    }
    return base + "/zandrik/programs/";
}

// Each missing folder of `folder` (which ends with '/'), parents first.
bool MakeFolders(const std::string& folder)
{
    for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1)) {
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// The entry's file name: the key's 64-bit FNV-1a hash in hexadecimal.
std::string FileName(const std::string& key)
{
    uint64_t hash = 14695981039346656037ull;
    for (const char c : key) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 1099511628211ull;
    }
    char name[24];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    return name;
}

// An entry is the key's length (4 bytes), the key, the format (4 bytes) and
// the binary, numbers in the machine's byte order.
void PutNumber(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    out.insert(out.end(), bytes, bytes + 4);
}

bool TakeNumber(const std::vector<uint8_t>& in, size_t* at, uint32_t* value)
{
    if (in.size() - *at < 4) return false;
    std::memcpy(value, in.data() + *at, 4);
    *at += 4;
    return true;
}

} // namespace

bool GpuProgramStore_Read(const std::string& key, uint32_t* format, std::vector<uint8_t>* binary)
{
    const std::string folder = Folder();
    if (folder.empty()) return false;
    FILE* file = std::fopen((folder + FileName(key)).c_str(), "rb");
    if (file == nullptr) return false;
    std::vector<uint8_t> entry;
    uint8_t block[16384];
    for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
        entry.insert(entry.end(), block, block + got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    size_t at = 0;
    uint32_t keyLength = 0;
    if (failed || !TakeNumber(entry, &at, &keyLength) || keyLength != key.size() || entry.size() - at < keyLength ||
        std::memcmp(entry.data() + at, key.data(), key.size()) != 0)
        return false;
    at += keyLength;
    if (!TakeNumber(entry, &at, format) || at == entry.size()) return false;
    binary->assign(entry.begin() + static_cast<std::ptrdiff_t>(at), entry.end());
    return true;
}

void GpuProgramStore_Write(const std::string& key, uint32_t format, const std::vector<uint8_t>& binary)
{
    const std::string folder = Folder();
    if (folder.empty() || binary.empty() || !MakeFolders(folder)) return;
    // Writes that were cut short left their temporaries here.
    PlatformFile_RemoveStaleTemporaries(folder.c_str());
    std::vector<uint8_t> entry;
    entry.reserve(8 + key.size() + binary.size());
    PutNumber(entry, static_cast<uint32_t>(key.size()));
    entry.insert(entry.end(), key.begin(), key.end());
    PutNumber(entry, format);
    entry.insert(entry.end(), binary.begin(), binary.end());
    PlatformFile_Replace((folder + FileName(key)).c_str(), entry.data(), entry.size());
}
