// Feeds arbitrary bytes as a ZIP archive that a game extracts into its save
// area, as zip_unzip does: the archive is stored in a scratch save area and
// unzipped into a folder there, which is emptied after each input. Every
// entry must be written inside that folder or refused; no archive may
// crash the extraction or make it reserve the size an entry states without
// the bytes to fill it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/load_save.h"
#include "core/load_save_file.h"
#include "fuzz_guard.h"
#include "lib/file_system.h"

namespace {

std::filesystem::path OpenSaveArea()
{
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("zip_archive_fuzz." + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    LoadSave_SetGameName("archive", false);
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::filesystem::path root = OpenSaveArea();
    if (!LoadSave_WriteFile("input.zip", data, int32_t(size))) std::abort();
    FuzzGuarded([] { File_ZipUnzip("input.zip", "out"); });
    std::error_code ignored;
    std::filesystem::remove_all(SavePrePend() + "out", ignored);
    return 0;
}
