// Bindings of the numbered binary and text files, the directory search,
// archive extraction and CSV loading. Every built-in fetches all of its
// arguments before it checks anything.
#include "lib/file_builtins.h"

#include <cstdint>

#include "core/debug_console.h"
#include "data/csv_load.h"
#include "lib/builtin_support.h"
#include "lib/file_find.h"
#include "lib/file_slots.h"
#include "lib/file_system.h"
#include "lib/file_text_io.h"
#include "value/arg_fetchers.h"
#include "value/runtime_error.h"

namespace {

// Messages shared by several built-ins; the ones used once stand at their call.
constexpr const char* kNoFreeHandle = "Cannot open another file (maximum exceeded).";
constexpr const char* kNotOpened = "File is not opened.";
constexpr const char* kNotForReading = "File is not opened for reading.";
constexpr const char* kNotForWriting = "File not opened for writing.";

// The open binary file of a handle, or null after raising the error.
BinaryFileSlot* BinarySlot(int32_t handle, const char* error)
{
    BinaryFileSlot* slot = FileBin_Slot(handle);
    // The message is passed as data for "%s", so a percent sign in it would not be read as a
    // format.
    if (slot == nullptr) RaiseRuntimeError("%s", error);
    return slot;
}

// The in-memory file of a text handle in the state, or null after raising the error.
LoadSaveFile* TextFile(int32_t handle, int32_t state)
{
    // The slot must be open in exactly the requested state: a handle open for writing fails a read
    // with the "not opened for reading" message.
    TextFileSlot* slot = FileText_Slot(handle, state);
    if (slot == nullptr) {
        RaiseRuntimeError("%s", state == TEXT_FILE_READING ? kNotForReading : kNotForWriting);
        return nullptr;
    }
    return slot->file;
}

// A number truncated towards zero; NaN gives 0 and values beyond the range its ends.
int32_t TruncateToInt32(double d)
{
    // NaN is the one value that differs from itself.
    if (!(d == d)) return 0;
    // The ends are handled before the cast, because converting a double outside the range is
    // undefined. 3e9 gives 2147483647 and -2.7 gives -2.
    if (d <= double(INT32_MIN)) return INT32_MIN;
    if (d >= double(INT32_MAX)) return INT32_MAX;
    return int32_t(d);
}

// Result -1, then the lowest free handle, or -1 after raising the error.
int32_t FreeHandle(RValue& result, int32_t handle)
{
    // Written before the error is raised, so a failed open leaves -1 in the result; callers
    // overwrite it once they have a handle.
    SetResultReal(result, -1);
    if (handle < 0) RaiseRuntimeError("%s", kNoFreeHandle);
    return handle;
}

} // namespace

// ---- Binary files ----

ZK_BUILTIN(file_bin_open)
{
    const char* name = HVGetString(args, 0);
    const int32_t mode = HVGetInt32(args, 1);
    // The name and mode are fetched first, so they are converted even when no handle is free.
    const int32_t handle = FreeHandle(result, FileBin_FreeHandle());
    if (handle < 0) return;
    SetResultReal(result, FileBin_Open(handle, name, mode));
}

ZK_BUILTIN(file_bin_rewrite)
{
    // BinarySlot has already raised the error when it returns null, so here and in the functions
    // below nothing more is done in that case.
    if (BinaryFileSlot* slot = BinarySlot(HVGetInt32(args, 0), "Trying to rewrite unopened file."))
        FileBin_Rewrite(*slot);
}

ZK_BUILTIN(file_bin_close)
{
    if (BinaryFileSlot* slot = BinarySlot(HVGetInt32(args, 0), "Trying to close unopened file.")) FileBin_Close(*slot);
}

ZK_BUILTIN(file_bin_position)
{
    // Sizes and positions reach the script as doubles, which are exact up to 2^53. After an error
    // the result is not written.
    if (BinaryFileSlot* slot = BinarySlot(HVGetInt32(args, 0), kNotOpened))
        SetResultReal(result, double(FileBin_Position(*slot)));
}

ZK_BUILTIN(file_bin_size)
{
    if (BinaryFileSlot* slot = BinarySlot(HVGetInt32(args, 0), kNotOpened))
        SetResultReal(result, double(FileBin_Size(*slot)));
}

ZK_BUILTIN(file_bin_seek)
{
    // Fetched in separate statements and before the slot is looked up, so both arguments are
    // converted in order even when the file is not open.
    const int32_t handle = HVGetInt32(args, 0);
    const int32_t position = HVGetInt32(args, 1);
    if (BinaryFileSlot* slot = BinarySlot(handle, kNotOpened)) FileBin_Seek(*slot, position);
}

ZK_BUILTIN(file_bin_read_byte)
{
    BinaryFileSlot* slot = BinarySlot(HVGetInt32(args, 0), kNotOpened);
    if (slot == nullptr) return;
    int32_t byte = 0;
    // A failed read leaves 0 as the result next to the error.
    SetResultReal(result, 0);
    if (!FileBin_ReadByte(*slot, &byte)) {
        RaiseRuntimeError("Error reading byte.");
        return;
    }
    SetResultReal(result, byte);
}

ZK_BUILTIN(file_bin_write_byte)
{
    const int32_t handle = HVGetInt32(args, 0);
    const int32_t value = HVGetInt32(args, 1);
    if (BinaryFileSlot* slot = BinarySlot(handle, kNotOpened)) FileBin_WriteByte(*slot, value);
}

// ---- Text files ----

ZK_BUILTIN(file_text_open_from_string)
{
    // The type is tested before any fetching, so a number is not turned into text and used as the
    // file's contents.
    const bool isString = KindOf(args[0]) == VALUE_STRING;
    const char* text = isString ? HVGetString(args, 0) : nullptr;
    const int32_t handle = FreeHandle(result, FileText_FreeHandle());
    if (handle < 0) return;
    // A wrong type raises no script error: it writes a console line and leaves the -1 set by
    // FreeHandle. A shortage of handles is noticed first and does raise.
    if (!isString) {
        MainConsole->Output("ERROR!!! :: wrong type for filename\n");
        return;
    }
    SetResultReal(result, FileText_OpenFromString(handle, text));
}

ZK_BUILTIN(file_text_open_read)
{
    const char* name = HVGetString(args, 0);
    const int32_t handle = FreeHandle(result, FileText_FreeHandle());
    // What FileText_OpenRead returns replaces the -1, so the script sees that call's own outcome.
    if (handle >= 0) SetResultReal(result, FileText_OpenRead(handle, name));
}

ZK_BUILTIN(file_text_open_write)
{
    const char* name = HVGetString(args, 0);
    const int32_t handle = FreeHandle(result, FileText_FreeHandle());
    if (handle >= 0) SetResultReal(result, FileText_OpenWrite(handle, name));
}

ZK_BUILTIN(file_text_open_append)
{
    const char* name = HVGetString(args, 0);
    const int32_t handle = FreeHandle(result, FileText_FreeHandle());
    if (handle >= 0) SetResultReal(result, FileText_OpenAppend(handle, name));
}

ZK_BUILTIN(file_text_close)
{
    // Closing reports through its return value, so no state is passed and a file open for reading
    // or for writing is closed the same way.
    if (!FileText_Close(HVGetInt32(args, 0))) RaiseRuntimeError("Trying to close text file that has not been opened.");
}

ZK_BUILTIN(file_text_read_string)
{
    // The returned text is copied into the result by SetResultString, which ends it at the first
    // zero byte.
    if (LoadSaveFile* file = TextFile(HVGetInt32(args, 0), TEXT_FILE_READING))
        SetResultString(result, TextFile_ReadString(*file));
}

ZK_BUILTIN(file_text_read_real)
{
    if (LoadSaveFile* file = TextFile(HVGetInt32(args, 0), TEXT_FILE_READING))
        SetResultReal(result, TextFile_ReadReal(*file));
}

ZK_BUILTIN(file_text_readln)
{
    // Gives the text of the line to the script as well as moving on.
    if (LoadSaveFile* file = TextFile(HVGetInt32(args, 0), TEXT_FILE_READING))
        SetResultString(result, TextFile_ReadLine(*file));
}

ZK_BUILTIN(file_text_eof)
{
    // The answer is the number 1 or 0. A handle that is not open for reading raises the error and
    // writes no result, so a loop that waits for 1 gets none from it.
    if (LoadSaveFile* file = TextFile(HVGetInt32(args, 0), TEXT_FILE_READING))
        SetResultReal(result, TextFile_Eof(*file) ? 1 : 0);
}

ZK_BUILTIN(file_text_eoln)
{
    if (LoadSaveFile* file = TextFile(HVGetInt32(args, 0), TEXT_FILE_READING))
        SetResultReal(result, TextFile_Eoln(*file) ? 1 : 0);
}

ZK_BUILTIN(file_text_write_string)
{
    // Handle and value are both fetched before the state check, which asks for writing here.
    const int32_t handle = HVGetInt32(args, 0);
    const char* text = HVGetString(args, 1);
    if (LoadSaveFile* file = TextFile(handle, TEXT_FILE_WRITING)) TextFile_WriteString(*file, text);
}

ZK_BUILTIN(file_text_write_real)
{
    const int32_t handle = HVGetInt32(args, 0);
    const double value = HVGetReal(args, 1);
    if (LoadSaveFile* file = TextFile(handle, TEXT_FILE_WRITING)) TextFile_WriteReal(*file, value);
}

ZK_BUILTIN(file_text_writeln)
{
    // A line end is plain text to the writer: one "\n" through the same call as
    // file_text_write_string.
    if (LoadSaveFile* file = TextFile(HVGetInt32(args, 0), TEXT_FILE_WRITING)) TextFile_WriteString(*file, "\n");
}

// ---- Directory search ----

ZK_BUILTIN(file_find_first)
{
    const char* mask = HVGetString(args, 0);
    // The attributes arrive as a real and are clamped rather than cast: 16.9 gives 16, NaN gives
    // 0.
    const int32_t attributes = TruncateToInt32(HVGetReal(args, 1));
    SetResultString(result, FileFind_First(mask, attributes));
}

// Takes no handle, so it continues the search that file_find_first began.
ZK_BUILTIN(file_find_next) { SetResultString(result, FileFind_Next()); }

ZK_BUILTIN(file_find_close) { FileFind_Close(); }

// ---- Archives and CSV ----

ZK_BUILTIN(zip_unzip)
{
    const char* archive = HVGetString(args, 0);
    const char* directory = HVGetString(args, 1);
    // The number returned by File_ZipUnzip is the script's result as it stands; no error is raised
    // here.
    SetResultReal(result, File_ZipUnzip(archive, directory));
}

ZK_BUILTIN(load_csv)
{
    // Set before the type check, so a wrong argument leaves -1 behind the error.
    SetResultReal(result, -1);
    if (KindOf(args[0]) != VALUE_STRING) {
        RaiseRuntimeError("load_csv - parameter should be a filename");
        return;
    }
    // Reached with a real string only, so no number is converted into a file name.
    SetResultReal(result, LoadCSV(HVGetString(args, 0)));
}
