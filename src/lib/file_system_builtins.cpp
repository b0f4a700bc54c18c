// Bindings of the whole-file, directory, file-name and environment built-ins.
#include "lib/file_builtins.h"

#include "lib/builtin_support.h"
#include "lib/file_names.h"
#include "lib/file_system.h"
#include "value/arg_fetchers.h"

// Connects the script-level file, directory, file-name and environment built-ins to the library
// functions that do the work. A call reads its arguments by index, hands them to one library
// function and, except in directory_destroy, stores the answer in `result`, with true and false
// turned into 1 and 0. Path rules and disk access stay in the called functions.
ZK_BUILTIN(file_exists) { SetResultReal(result, File_Exists(HVGetString(args, 0)) ? 1 : 0); }

ZK_BUILTIN(file_delete) { SetResultReal(result, File_Delete(HVGetString(args, 0)) ? 1 : 0); }

ZK_BUILTIN(file_rename)
{
    const char* from = HVGetString(args, 0);
    const char* to = HVGetString(args, 1);
    SetResultReal(result, File_Rename(from, to) ? 1 : 0);
}

ZK_BUILTIN(file_copy)
{
    const char* from = HVGetString(args, 0);
    const char* to = HVGetString(args, 1);
    // The code 0 or -1 passes through unchanged, so success is 0 here while it is 1 for
    // file_rename and file_delete.
    SetResultReal(result, File_Copy(from, to));
}

ZK_BUILTIN(directory_exists) { SetResultReal(result, Directory_Exists(HVGetString(args, 0)) ? 1 : 0); }

ZK_BUILTIN(directory_create) { SetResultReal(result, Directory_Create(HVGetString(args, 0)) ? 1 : 0); }

// Does not write `result`; a script can call directory_exists afterwards to see whether the
// directory is gone.
ZK_BUILTIN(directory_destroy) { Directory_Destroy(HVGetString(args, 0)); }

ZK_BUILTIN(file_attributes)
{
    const char* name = HVGetString(args, 0);
    const int32_t attributes = HVGetInt32(args, 1);
    // A result of 0 does not tell a missing entry from one without the requested bits: asking 0x10
    // of a plain file gives 0 too.
    SetResultReal(result, File_Attributes(name, attributes));
}

ZK_BUILTIN(filename_name) { SetResultString(result, FileName_Name(HVGetString(args, 0))); }

ZK_BUILTIN(filename_path) { SetResultString(result, FileName_Path(HVGetString(args, 0))); }

ZK_BUILTIN(filename_dir) { SetResultString(result, FileName_Dir(HVGetString(args, 0))); }

ZK_BUILTIN(filename_drive) { SetResultString(result, FileName_Drive(HVGetString(args, 0))); }

ZK_BUILTIN(filename_ext) { SetResultString(result, FileName_Ext(HVGetString(args, 0))); }

ZK_BUILTIN(filename_change_ext)
{
    const char* path = HVGetString(args, 0);
    const char* ext = HVGetString(args, 1);
    SetResultString(result, FileName_ChangeExt(path, ext));
}

ZK_BUILTIN(environment_get_variable) { SetResultString(result, Environment_GetVariable(HVGetString(args, 0))); }
