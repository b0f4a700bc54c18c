/*
 * Keeps the open files of the file built-ins in two fixed tables, where a handle is simply the
 * index of its slot. Opening resolves the name, loads the file through LoadSave_fopen and fills
 * the slot; reads and writes then work on the copy in memory, and closing hands it back to
 * LoadSave_fclose and resets the slot. The slots hold plain pointers, so a file must be closed or
 * discarded before its slot is overwritten, or it would leak. A failed open leaves the slot free.
 */
#include "lib/file_slots.h"

#include <algorithm>
#include <cstring>

#include "core/create_directory_for_file.h"
#include "core/debug_console.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "lib/file_system.h"

namespace {

BinaryFileSlot g_binaryFiles[kFileSlotCount];
TextFileSlot g_textFiles[kFileSlotCount];

constexpr const char* kFromStringName = "FileFromString";

// Slot 0 exists in both tables but is refused here, so that 0 can't pass for an open file.
bool InHandleRange(int32_t handle) { return handle >= 1 && handle < kFileSlotCount; }

// Closes a file, writing it back when it was opened for writing; a failed
// write-back is reported on the console.
void CloseFile(LoadSaveFile* file, const std::string& name)
{
    if (file == nullptr) return;
    // The flag is read before the close, because the file must not be touched afterwards. A failed
    // close of a file opened for reading stays silent.
    const bool writes = file->writeBack;
    if (!LoadSave_fclose(file) && writes) MainConsole->Output("Error writing file %s\n", name.c_str());
}

// Frees a file without writing it.
void DiscardFile(LoadSaveFile* file)
{
    if (file == nullptr) return;
    // Clearing the flag turns the close below into a plain release.
    file->writeBack = false;
    LoadSave_fclose(file);
}

int32_t TextOpenFailed(const char* shown)
{
    MainConsole->Output("ERROR!!! :: Failed to open file: %s\n", shown);
    return -1;
}

int32_t TextOpened(int32_t handle, const std::string& name, LoadSaveFile* file, int32_t state)
{
    TextFileSlot& slot = g_textFiles[handle];
    slot.name = name;
    slot.file = file;
    slot.state = state;
    return handle;
}

// Opens a save-area path for writing with the letters given, creating its folders.
int32_t TextOpenForWriting(int32_t handle, const std::string& path, const char* letters)
{
    // An empty path means the name was refused, so no folder is created for it.
    if (path.empty()) return TextOpenFailed(path.c_str());
    CreateDirectoryForFile(path.c_str());
    LoadSaveFile* file = LoadSave_fopen(path.c_str(), letters);
    if (file == nullptr) return TextOpenFailed(path.c_str());
    return TextOpened(handle, path, file, TEXT_FILE_WRITING);
}

} // namespace

void FileTables_Reset()
{
    for (BinaryFileSlot& slot : g_binaryFiles) {
        DiscardFile(slot.file);
        slot = BinaryFileSlot{};
    }
    for (TextFileSlot& slot : g_textFiles) {
        DiscardFile(slot.file);
        slot = TextFileSlot{};
    }
}

// ---- Binary files ----

int32_t FileBin_FreeHandle()
{
    for (int32_t h = 1; h < kFileSlotCount; ++h)
        if (!g_binaryFiles[h].inUse) return h;
    return -1;
}

int32_t FileBin_Open(int32_t handle, const char* name, int32_t mode)
{
    if (!InHandleRange(handle) || g_binaryFiles[handle].inUse) return -1;
    // With true, a name found nowhere still gives its save path, so a writing mode has a place to
    // create the file.
    const std::string path = File_SourcePath(name, true);
    LoadSaveFile* file = nullptr;
    // A refused name never opens, in any mode.
    if (!path.empty()) {
        if (mode != 0) CreateDirectoryForFile(path.c_str());
        file = LoadSave_fopen(path.c_str(), mode == 0 ? "rb" : mode == 1 ? "wb" : "rw");
    }
    if (file == nullptr) {
        MainConsole->Output("Error opening binary file %s\n", name);
        return -1;
    }
    BinaryFileSlot& slot = g_binaryFiles[handle];
    slot.name = path;
    // The script's number is kept unchanged. A mode such as 3 opens like mode 2, but the byte
    // functions below then neither read nor write, as they accept only the modes they name.
    slot.mode = mode;
    slot.file = file;
    slot.inUse = true;
    return handle;
}

BinaryFileSlot* FileBin_Slot(int32_t handle)
{
    return InHandleRange(handle) && g_binaryFiles[handle].inUse ? &g_binaryFiles[handle] : nullptr;
}

void FileBin_Rewrite(BinaryFileSlot& slot)
{
    CloseFile(slot.file, slot.name);
    // The reopen can fail and leave a null file in a slot that is still in use. That is why the
    // functions below test the file pointer as well; position and size then give 0.
    slot.file = LoadSave_fopen(slot.name.c_str(), "wb+");
    if (slot.file) slot.file->position = 0;
    slot.mode = 1;
}

void FileBin_Close(BinaryFileSlot& slot)
{
    CloseFile(slot.file, slot.name);
    slot = BinaryFileSlot{};
}

void FileBin_Seek(BinaryFileSlot& slot, int64_t position)
{
    if (slot.file) slot.file->position = size_t(std::max<int64_t>(position, 0));
}

int64_t FileBin_Position(const BinaryFileSlot& slot) { return slot.file ? int64_t(slot.file->position) : 0; }

int64_t FileBin_Size(const BinaryFileSlot& slot) { return slot.file ? int64_t(slot.file->used) : 0; }

bool FileBin_ReadByte(BinaryFileSlot& slot, int32_t* byte)
{
    LoadSaveFile* file = slot.file;
    if ((slot.mode != 0 && slot.mode != 2) || file == nullptr || slot.name.empty()) return false;
    // After a seek beyond the end the position is larger than used, so this must not be a test for
    // equality. The position stays where it is on failure.
    if (file->position >= file->used) return false;
    *byte = file->bytes[file->position++];
    return true;
}

void FileBin_WriteByte(BinaryFileSlot& slot, int32_t value)
{
    if ((slot.mode != 1 && slot.mode != 2) || slot.file == nullptr) return;
    // Values wrap to one byte: 300 is stored as 44 and -1 as 255.
    const uint8_t byte = uint8_t(value);
    LoadSave_fwrite(slot.file, &byte, 1);
}

void CloseAllBinaryFiles()
{
    // Free slots pass through harmlessly: a null file is skipped and the slot is reset to the
    // defaults it already has.
    for (BinaryFileSlot& slot : g_binaryFiles) FileBin_Close(slot);
}

// ---- Text files ----

int32_t FileText_FreeHandle()
{
    for (int32_t h = 1; h < kFileSlotCount; ++h)
        if (g_textFiles[h].state == TEXT_FILE_CLOSED) return h;
    return -1;
}

int32_t FileText_OpenFromString(int32_t handle, const char* text)
{
    if (!InHandleRange(handle) || g_textFiles[handle].state != TEXT_FILE_CLOSED) return -1;
    auto* file = new LoadSaveFile;
    const size_t length = std::strlen(text);
    // The bytes are copied without the terminating zero, so the caller's text need not outlive
    // this call and the file ends at its last character.
    file->bytes.assign(text, text + length);
    file->used = length;
    return TextOpened(handle, kFromStringName, file, TEXT_FILE_READING);
}

int32_t FileText_OpenRead(int32_t handle, const char* name)
{
    if (!InHandleRange(handle) || g_textFiles[handle].state != TEXT_FILE_CLOSED) return -1;
    const std::string path = File_SourcePath(name, false);
    if (path.empty()) return TextOpenFailed(name);
    LoadSaveFile* file = LoadSave_fopen(path.c_str(), "rt");
    if (file == nullptr) return TextOpenFailed(path.c_str());
    return TextOpened(handle, path, file, TEXT_FILE_READING);
}

int32_t FileText_OpenWrite(int32_t handle, const char* name)
{
    if (!InHandleRange(handle) || g_textFiles[handle].state != TEXT_FILE_CLOSED) return -1;
    return TextOpenForWriting(handle, LoadSave_SavePath(name), "w");
}

int32_t FileText_OpenAppend(int32_t handle, const char* name)
{
    if (!InHandleRange(handle) || g_textFiles[handle].state != TEXT_FILE_CLOSED) return -1;
    const std::string path = LoadSave_SavePath(name);
    // The shipped file is copied only while the save area has none; otherwise each append would
    // throw away what the game wrote before. When there is no shipped file either, nothing is
    // copied and the open below starts a new one.
    if (!path.empty() && !LoadSave_Exists(path.c_str())) {
        const std::string shipped = LoadSave_ReadPath(name);
        int32_t size = 0;
        if (uint8_t* data = LoadSave_ReadFile(shipped.c_str(), &size)) {
            LoadSave_WriteFile(path.c_str(), data, size);
            MemoryManager::Free(data);
        }
    }
    return TextOpenForWriting(handle, path, "a+");
}

TextFileSlot* FileText_Slot(int32_t handle, int32_t state)
{
    // Asking for the state as well keeps a read from reaching a file opened for writing, and the
    // other way round.
    if (!InHandleRange(handle) || g_textFiles[handle].state != state || g_textFiles[handle].file == nullptr)
        return nullptr;
    return &g_textFiles[handle];
}

bool FileText_Close(int32_t handle)
{
    if (!InHandleRange(handle)) return false;
    TextFileSlot& slot = g_textFiles[handle];
    if (slot.state == TEXT_FILE_READING || slot.state == TEXT_FILE_WRITING) CloseFile(slot.file, slot.name);
    slot = TextFileSlot{};
    return true;
}
