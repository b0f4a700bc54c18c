/*
 * Unpacks an archive entry by entry through libzip, whose functions are bound at run time.
 * Run_Unzip binds them, opens the archive and passes each index to ExtractEntry, which checks the
 * name and size, reads the entry into memory and hands it to the save layer. An entry that is
 * skipped or fails does not stop the ones after it.
 */
#include "core/run_unzip.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "core/debug_console.h"
#include "core/load_save_file.h"
#include "platform/library/lazy_library.h"

namespace {

// libzip (and the OpenSSL it links) loads with the first archive opened.
#define ZK_ZIP_FUNCTIONS(X) \
    X(zip_open)             \
    X(zip_get_num_entries)  \
    X(zip_get_name)         \
    X(zip_stat_init)        \
    X(zip_stat)             \
    X(zip_fopen)            \
    X(zip_fread)            \
    X(zip_fclose)           \
    X(zip_close)

// Expanded from the same list as the table in BindZip, so a libzip function added to the list
// appears in both. The slots may be called only after BindZip has succeeded.
struct ZipCalls {
    ZK_ZIP_FUNCTIONS(ZK_LAZY_SLOT)
} calls;

bool BindZip()
{
    static const char* const files[] = {ZK_LAZY_FILE("zip", 4)};
    static LazyFunction functions[] = {ZK_ZIP_FUNCTIONS(ZK_LAZY_ROW)};
    return LazyLibrary_Bind({files, 1, functions, std::size(functions)}, nullptr);
}

// Longest destination path of an entry (the engine's fixed buffer).
constexpr size_t kMaxPath = 1022;

// True when the entry name stays inside the folder it is extracted to.
bool IsContainedName(const char* name)
{
    if (name[0] == '/' || name[0] == '\\') return false;
    if (name[0] != '\0' && name[1] == ':') return false;
    const char* part = name;
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            // Only a part that is exactly two dots is refused, so "..a" passes, while "a/../b" is
            // refused even though it would end inside the folder.
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
            if (*p == '\0') return true;
            part = p + 1;
        }
    }
}

// Reads the whole entry of `size` bytes; false when it ends early. The data
// grows with the bytes that arrive, so an entry stating a size its archive
// does not hold never reserves that size.
bool ReadEntry(zip_file_t* file, size_t size, std::vector<uint8_t>& data)
{
    constexpr size_t kStep = 64 * 1024;
    size_t have = 0;
    while (have < size) {
        // Grows by 64 KiB at first and then doubles, capped at the stated size: with full reads, a
        // 300 KiB entry goes through 64, 128, 256 and 300 KiB.
        data.resize(std::min(size, std::max(have + kStep, have * 2)));
        const zip_int64_t got = calls.zip_fread(file, data.data() + have, data.size() - have);
        if (got <= 0) break;
        // A short read is only reported; the loop goes on from where it stopped.
        if (static_cast<size_t>(got) < data.size() - have) std::printf("read underflow detected\n");
        have += static_cast<size_t>(got);
    }
    data.resize(have);
    return have == size;
}

void ExtractEntry(zip_t* archive, zip_uint64_t index, const char* destination)
{
    const char* name = calls.zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
    if (!name) return;
    zip_stat_t stat;
    calls.zip_stat_init(&stat);
    // The size counts only when libzip flags it as valid. This test comes before the name check,
    // so empty and folder entries are passed over without a message.
    if (calls.zip_stat(archive, name, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || stat.size == 0) return;
    if (!IsContainedName(name)) {
        MainConsole->Output("UNZIP: Refused entry outside the destination: %s\n", name);
        return;
    }
    const std::string path = std::string(destination) + "/" + name;
    // The size limit also keeps the int32_t cast below in range, as 256 MiB is 268435456 bytes.
    if (stat.size > kUnzipMaxEntryBytes || path.size() > kMaxPath) {
        MainConsole->Output("UNZIP: Failed to write compressed file entry :o\n");
        return;
    }
    zip_file_t* file = calls.zip_fopen(archive, name, 0);
    if (!file) return;
    std::vector<uint8_t> data;
    const bool complete = ReadEntry(file, static_cast<size_t>(stat.size), data);
    calls.zip_fclose(file);
    if (!complete || !LoadSave_WriteFile(path.c_str(), data.data(), static_cast<int32_t>(data.size())))
        MainConsole->Output("UNZIP: Failed to write compressed file entry :o\n");
}

} // namespace

int32_t Run_Unzip(const char* archivePath, const char* destination)
{
    int error = 0;
    // A null path is caught before the library is loaded.
    zip_t* archive = archivePath && BindZip() ? calls.zip_open(archivePath, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        MainConsole->Output("Unable to open %s for decompression\n", archivePath ? archivePath : "");
        return 0;
    }
    const zip_int64_t count = calls.zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) ExtractEntry(archive, static_cast<zip_uint64_t>(i), destination ? destination : "");
    calls.zip_close(archive);
    // Counts refused and failed entries too, so it does not tell how many files were written.
    return static_cast<int32_t>(count);
}
