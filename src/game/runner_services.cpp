/*
 * Builds the numbered table of pointers through which native extension libraries call the runner.
 * Most slots hold Guarded<F>::Call, which keeps exceptions out of the library: a script error is
 * held by the extension boundary, anything else is logged. The adapters before the table check
 * pointers, reorder arguments or turn script values into plain C types, then call the engine.
 * Buffer and sprite services go through g_hooks, so RunnerServices_SetHooks has to run before a
 * library uses them. RunnerServices_Fill ties each service to its slot number, which libraries
 * rely on.
 */
#include "game/runner_services.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>

#include "core/base64.h"
#include "core/debug_console.h"
#include "core/directories.h"
#include "core/load_save.h"
#include "core/load_save_file.h"
#include "core/memory_manager.h"
#include "core/timing.h"
#include "data/ds_async_maps.h"
#include "data/ds_common.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "data/http_request.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/element_ref.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/scratch_string.h"
#include "value/script_object.h"
#include "value/value_conversions.h"
#include "value/variable_names.h"
#include "vm/extension_boundary.h"
#include "vm/extension_package.h"
#include "vm/script.h"

namespace {

// Replaced as a whole by RunnerServices_SetHooks: a member left out of the new set becomes null,
// and its service then answers with its failure value.
RunnerServiceHooks g_hooks;
bool g_headerFlag = false;
// Slot 54: an integer of the runner's that nothing reads or writes.
int32_t g_unusedExtensionWord = 0;

// Every service runs inside this guard: a script error it raises is held
// for the runner instead of unwinding into the library's frames.
template <auto F>
struct Guarded;

// Takes the return and parameter types from the function itself, so Call has the very signature of
// the service it wraps. For Ext_BufferTell that is int32_t Call(void*).
template <typename R, typename... A, R (*F)(A...)>
struct Guarded<F> {
    static R Call(A... args)
    {
        try {
            return F(args...);
        } catch (const HVQESException& error) {
            // The error is only stored here. The library goes on running with the default result
            // from below until it returns to the runner.
            ExtensionBoundary_Hold(error);
        } catch (...) {
            // Anything but a script error ends here: it is logged and not held, so nothing is
            // raised after the library call.
            MainConsole->Output("Unexpected failure in a runner service called by an extension\n");
        }
        // Reached when an exception was caught or a void service finished. The library then sees
        // zero, false or null as the result.
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

// Each function gets its own instance of the guard, a static function without captured state, so
// its plain address fits a slot.
template <auto F>
void* Slot()
{
    return reinterpret_cast<void*>(&Guarded<F>::Call);
}

// ---- Logging and errors ----

void Ext_DebugPrintLong(const char* format, ...)
{
    if (format == nullptr) return;
    va_list args;
    va_start(args, format);
    // Formatting consumes an argument list, so the measuring pass works on a copy and leaves args
    // fresh for the real pass.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A negative length means the format could not be processed: nothing is printed, but va_end
    // below still runs.
    if (length >= 0) {
        // The measured length leaves out the terminator, hence the extra byte.
        auto* text = static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(length) + 1));
        std::vsnprintf(text, static_cast<size_t>(length) + 1, format, args);
        // One write per 4000 bytes: the console cuts longer lines.
        for (int at = 0; at < length; at += 4000) {
            // A text of 9000 bytes goes out as pieces of 4000, 4000 and 1000.
            const int piece = std::min(4000, length - at);
            // The precision ends each piece, as there is no terminator inside the text. Passing
            // the text as an argument keeps its percent signs from being read as a format.
            OutputConsole->Output("%.*s", piece, text + at);
        }
        MemoryManager::Free(text);
    }
    va_end(args);
}

// Being variadic, this cannot go through Guarded and guards its own raise instead. The fixed
// buffer cuts messages after 1023 characters, and a null format gives an empty message.
void Ext_RaiseRuntimeError(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format ? format : "", args);
    va_end(args);
    // The text is already formatted, so it is passed through "%s"; percent signs left in it would
    // otherwise be taken for conversions.
    ExtensionBoundary_Guard([&] { RaiseRuntimeError("%s", text); });
}

// ---- Memory and values ----

void* MemAlloc(uint64_t size) { return MemoryManager::Alloc(size); }
void* MemRealloc(void* block, uint64_t size) { return MemoryManager::Realloc(block, size); }
void MemFree(void* block) { MemoryManager::Free(block); }
void AssignValue(RValue* destination, const RValue* source) { AssignRValue(destination, source); }
uint32_t ValueKind(const RValue* value) { return GetRValueKind(value); }

void Ext_FreeValue(RValue* value)
{
    if (value == nullptr) return;
    FreeRValue(value);
    // Without this reset the library would keep a value that still refers to what was just
    // released, and freeing it twice would release it twice.
    InitUndefined(*value);
}

void Ext_CreateArrayOfReals(RValue* value, int32_t count, const double* numbers)
{
    if (value == nullptr) return;
    RefArray* array = CreateRefArray();
    CreateArrayRValue(value, array);
    // A count of zero or less, or a null list of numbers, pushes nothing, but the value still
    // receives an array.
    for (int32_t i = 0; i < count && numbers != nullptr; ++i) {
        RValue element;
        InitReal(element, numbers[i]);
        array->Push(&element);
    }
}

// An extension takes an element by reference as the element's address, which
// it uses before the array can change.
bool GetElement(RValue* out, RValue* value, CInstance* self, int32_t index, bool referenceMode, bool grow)
{
    const bool ok = GetArrayElement(out, value, self, index, referenceMode, grow);
    // Only a successful fetch that yielded an element reference is rewritten as a pointer; other
    // results go out as GetArrayElement left them.
    if (ok && IsElementRef(*out)) InitPtr(*out, ElementOfRef(*out));
    return ok;
}

// ---- HTTP and asynchronous events ----

void HttpGet(const char* url, int32_t, AsyncProcessFn process, AsyncReleaseFn release, void* user)
{
    // The unnamed integer parameter belongs to the slot's signature and does not influence the
    // request.
    Http_Get(url, process, release, user);
}

void HttpPost(const char* url, const char* body, AsyncProcessFn process, AsyncReleaseFn release, void* user)
{
    Http_Post(url, body, process, release, user);
}

// The library passes bodySize last while Http_Request takes it right after the body, so the order
// of arguments changes here.
void Ext_HttpRequest(const char* url, const char* method, const char* headers, const void* body,
                     AsyncProcessFn process, AsyncReleaseFn release, void* user, int32_t bodySize)
{
    Http_Request(url, method, headers, body, bodySize, process, release, user);
}

void PostMapEvent(int32_t map, int32_t subtype) { PostAsyncMapEvent(map, subtype); }
void PostMapBufferEvent(int32_t map, int32_t buffer, int32_t subtype)
{
    PostAsyncMapBufferEvent(map, buffer, subtype);
}

// ---- Sprites ----

int32_t SpriteAddAsyncResult(AsyncRequestContext* context, void* user, int32_t* mapIndex)
{
    // Without a hook the result is 0 and mapIndex is not written.
    return g_hooks.spriteAsyncResult ? g_hooks.spriteAsyncResult(context, user, mapIndex) : 0;
}

void SpriteAddAsyncFree(AsyncRequestContext* context)
{
    if (g_hooks.spriteAsyncFree) g_hooks.spriteAsyncFree(context);
}

// Reserves the sprite index at once and packs the request into five int32 values, 20 bytes in all.
// Their order is sprite, image count, x origin, y origin, flags, which differs from the
// parameters, so readers of the record must go by these positions. Without a hook the sprite is -1
// and the record is still made.
void* Ext_CreateSpriteAsyncRecord(int32_t* spriteOut, int32_t xOrigin, int32_t yOrigin, int32_t imageCount,
                                  int32_t flags)
{
    const int32_t sprite = g_hooks.spriteAddNew ? g_hooks.spriteAddNew() : -1;
    if (spriteOut) *spriteOut = sprite;
    auto* record = static_cast<int32_t*>(MemoryManager::Alloc(5 * sizeof(int32_t)));
    record[0] = sprite;
    record[1] = imageCount;
    record[2] = xOrigin;
    record[3] = yOrigin;
    record[4] = flags;
    return record;
}

// ---- Extension mutexes ----

struct ExtensionMutex {
    // Held by pointer because the struct lives in a raw memory-manager block, where no constructor
    // runs.
    std::recursive_mutex* lock;
};

void* Ext_MutexCreate()
{
    auto* mutex = static_cast<ExtensionMutex*>(MemoryManager::Alloc(sizeof(ExtensionMutex)));
    mutex->lock = new std::recursive_mutex;
    return mutex;
}

// The lock is deleted before the block that holds its pointer. No thread may still hold the mutex
// or be waiting for it, since destroying a locked std::recursive_mutex is undefined behaviour.
void Ext_MutexDestroy(void* mutex)
{
    if (mutex == nullptr) return;
    delete static_cast<ExtensionMutex*>(mutex)->lock;
    MemoryManager::Free(mutex);
}

// The thread that owns the lock may take it again and must then unlock it as many times. Null is
// ignored.
void Ext_MutexLock(void* mutex)
{
    if (mutex) static_cast<ExtensionMutex*>(mutex)->lock->lock();
}

// Has to be called on the thread that took the lock, as std::recursive_mutex demands. Null is
// ignored.
void Ext_MutexUnlock(void* mutex)
{
    if (mutex) static_cast<ExtensionMutex*>(mutex)->lock->unlock();
}

// ---- Maps ----

// Adds key -> value under the data-structure lock when the map exists.
bool AddToMap(int32_t map, const char* key, const RValue& value)
{
    if (key == nullptr) return false;
    // Held from the lookup until the function returns, so that Ext_DsMapDestroy, which takes the
    // same lock, cannot remove the map between finding it and adding to it.
    DsLockGuard hold;
    DsMap* target = DsMap_Get(map);
    if (target == nullptr) return false;
    RValue keyValue;
    InitUndefined(keyValue);
    CreateStringRValue(&keyValue, key);
    const bool added = target->Add(&keyValue, &value);
    // The key value was built for this call alone, so it is released whether or not the map
    // accepted the entry.
    FreeRValue(&keyValue);
    return added;
}

// False covers three cases: a null key, a map that does not exist and an add that the map turned
// down.
bool Ext_DsMapAddInt64(int32_t map, const char* key, int64_t number)
{
    RValue value;
    InitInt64(value, number);
    return AddToMap(map, key, value);
}

void Ext_DsMapAddBool(int32_t map, const char* key, bool flag)
{
    RValue value;
    InitBool(value, flag);
    AddToMap(map, key, value);
}

void Ext_DsMapAddValue(int32_t map, const char* key, const RValue* value)
{
    if (value != nullptr) AddToMap(map, key, *value);
}

void Ext_DsMapDestroy(int32_t map)
{
    DsLockGuard hold;
    DsMap_Destroy(map);
}

// ---- Buffers ----

bool Ext_BufferGetContent(int32_t buffer, void** data, int32_t* size)
{
    // The outputs are cleared before the checks, so the early failure return leaves null and 0
    // instead of whatever the caller had there.
    if (data) *data = nullptr;
    if (size) *size = 0;
    if (!g_hooks.bufferGetContent || data == nullptr || size == nullptr) return false;
    return g_hooks.bufferGetContent(buffer, data, size);
}

// Answers -1 without asking the hook when there is no data or the size is negative. Null data is
// refused even with a size of 0.
int32_t Ext_BufferSetContent(int32_t buffer, int32_t offset, const void* data, int32_t size, bool grow, bool wrap)
{
    if (!g_hooks.bufferSetContent || data == nullptr || size < 0) return -1;
    return g_hooks.bufferSetContent(buffer, offset, data, size, grow, wrap);
}

int32_t CreateBuffer(int32_t size, int32_t kind, int32_t alignment)
{
    return g_hooks.createBuffer ? g_hooks.createBuffer(size, kind, alignment) : -1;
}

// Turns a buffer index into the pointer that Ext_BufferTell and Ext_BufferData expect; those two
// do not take an index.
void* Ext_GetBuffer(int32_t buffer) { return g_hooks.getBuffer ? g_hooks.getBuffer(buffer) : nullptr; }

// Null is accepted and gives -1, so the result of a failed Ext_GetBuffer can be passed straight
// in.
int32_t Ext_BufferTell(void* buffer)
{
    return (buffer != nullptr && g_hooks.bufferTell) ? g_hooks.bufferTell(buffer) : -1;
}

void* Ext_BufferData(void* buffer)
{
    return (buffer != nullptr && g_hooks.bufferData) ? g_hooks.bufferData(buffer) : nullptr;
}

// ---- Files ----

// The caller's path buffer holds at least this many bytes.
constexpr size_t kExtensionPathSize = 1024;

// The result only says whether there was a buffer to write to. A path that is too long also
// returns true, with an empty string in out, so callers must look at the text as well.
bool CopyPath(char* out, const std::string& path)
{
    if (out == nullptr) return false;
    // A path that does not fit is refused like one the sandbox refuses.
    const size_t n = path.size() < kExtensionPathSize ? path.size() : 0;
    // At most 1023 bytes are copied, which leaves room for the terminator: a path of 1023 bytes
    // arrives whole, one of 1024 arrives empty.
    std::memcpy(out, path.data(), n);
    out[n] = '\0';
    return true;
}

bool Ext_ResolveReadPath(char* out, int32_t, const char* name)
{
    if (name == nullptr) return false;
    return CopyPath(out, LoadSave_ReadPath(name));
}

bool Ext_ResolveSavePath(char* out, int32_t, const char* name)
{
    if (name == nullptr) return false;
    return CopyPath(out, LoadSave_SavePath(name));
}

// Checks the room before encoding. Each started group of 3 input bytes becomes 4 characters, and
// one more group of 4 is kept in reserve. For 10 bytes there are 4 groups: a buffer of 20 passes,
// as 20 / 4 - 1 is 4, while one of 19 gives 3 and is refused.
bool Ext_Base64Encode(const void* data, int32_t size, char* buffer, int32_t bufferSize)
{
    if (bufferSize < 4 || size < 0 || buffer == nullptr) return false;
    // Widened first, because adding 2 to a size near the int32_t maximum would overflow.
    const int64_t groups = (static_cast<int64_t>(size) + 2) / 3;
    if (bufferSize / 4 - 1 < groups) return false;
    return Base64Encode(data, size, buffer, bufferSize);
}

bool ListCovers(const AllowedLocation* head, const char* path, bool directoriesOnly)
{
    // The null test must come first, as it keeps a null path from being expanded. The list is then
    // asked about the full path, not the spelling the library used.
    return path != nullptr && LoadSave_ListCovers(head, LoadSave_FullPath(path), directoriesOnly);
}

// Adds an entry only when the list does not cover the path yet, so asking again for a covered
// place does not lengthen the list. The three functions that follow work alike.
void Ext_AllowReadDirectory(const char* path)
{
    if (!ListCovers(LoadSave_ReadableLocations(), path, true)) LoadSave_AddReadableLocation(path, true);
}

void Ext_AllowReadFile(const char* path)
{
    if (!ListCovers(LoadSave_ReadableLocations(), path, false)) LoadSave_AddReadableLocation(path, false);
}

void Ext_AllowWriteDirectory(const char* path)
{
    if (!ListCovers(LoadSave_WritableLocations(), path, true)) LoadSave_AddWritableLocation(path, true);
}

void Ext_AllowWriteFile(const char* path)
{
    if (!ListCovers(LoadSave_WritableLocations(), path, false)) LoadSave_AddWritableLocation(path, false);
}

bool Ext_IsInReadDirectories(const char* path) { return ListCovers(LoadSave_ReadableLocations(), path, true); }
bool Ext_IsWriteAllowed(const char* path) { return ListCovers(LoadSave_WritableLocations(), path, false); }
void Ext_AddReadLocation(const char* path, bool isDirectory) { LoadSave_AddReadableLocation(path, isDirectory); }
bool DirectoryExistsService(const char* path) { return path != nullptr && DirectoryExists(path); }
const char* SavePrePendService() { return SavePrePend().c_str(); }

// ---- Structs ----

ScriptObject* StructOf(const RValue* value)
{
    // The kind is tested before pObj is read, as the field means an object only for that kind. The
    // adders below do nothing when this gives null.
    return (value != nullptr && KindOf(*value) == VALUE_OBJECT) ? value->pObj : nullptr;
}

void Ext_StructAddBool(RValue* value, const char* name, bool flag)
{
    if (ScriptObject* s = StructOf(value)) s->AddBool(name, flag);
}

void Ext_StructAddReal(RValue* value, const char* name, double number)
{
    if (ScriptObject* s = StructOf(value)) s->AddReal(name, number);
}

void Ext_StructAddInt32(RValue* value, const char* name, int32_t number)
{
    if (ScriptObject* s = StructOf(value)) s->AddInt(name, number, 0);
}

void Ext_StructAddInt64(RValue* value, const char* name, int64_t number)
{
    if (ScriptObject* s = StructOf(value)) s->AddInt64(name, number);
}

void Ext_StructAddValue(RValue* value, const char* name, const RValue* member)
{
    if (ScriptObject* s = StructOf(value); s && member) s->AddRValue(name, member, 0);
}

void Ext_StructAddString(RValue* value, const char* name, const char* text)
{
    if (ScriptObject* s = StructOf(value)) s->AddString(name, text);
}

// Null means that the value is no struct or that the name is not in the variable-name table.
// Otherwise the caller gets the pointer from GetOrCreateProperty, not a copy, so writing through
// it writes to that property.
RValue* Ext_StructGetMember(RValue* value, const char* name)
{
    ScriptObject* s = StructOf(value);
    VariableNameEntry entry{};
    if (s == nullptr || name == nullptr || !Variable_FindName(name, &entry)) return nullptr;
    return s->GetOrCreateProperty(entry.id);
}

// On entry *count is the capacity of names, on return the number written; the result is the number
// of members found. A struct with 5 members and room for 3 gives three names, a *count of 3 and
// the result 5. Null names can be passed to learn the total, but that sets *count to 0, so it must
// be set again before the next call.
int32_t Ext_StructGetKeys(RValue* value, const char** names, int32_t* count)
{
    ScriptObject* s = StructOf(value);
    const int32_t room = (count != nullptr && names != nullptr) ? *count : 0;
    int32_t total = 0;
    int32_t written = 0;
    auto visit = [&](int32_t id) {
        // The total keeps growing after the room has run out, which is how the caller learns that
        // names are missing.
        if (written < room) names[written++] = Variable_GetName(id);
        ++total;
    };
    if (s != nullptr) {
        // Members live in two places: the slot array, where the index is the name id, and the
        // property map, where the key is. Unset entries can occur in both and are not members.
        for (uint32_t i = 0; s->slots != nullptr && i < s->slotCount; ++i)
            if (KindOf(s->slots[i]) != VALUE_UNSET) visit(static_cast<int32_t>(i));
        if (s->propertyMap != nullptr) {
            int32_t cursor = 0;
            while (auto* slot = s->propertyMap->Next(cursor))
                if (KindOf(*slot->value) != VALUE_UNSET) visit(static_cast<int32_t>(slot->key));
        }
    }
    if (count != nullptr) *count = written;
    return total;
}

// The index counts from 0, the message from 1. The raised error is caught by the slot's guard, so
// the library receives null and must test for it.
RValue* Ext_GetStructArg(RValue* args, int32_t index)
{
    RValue* arg = &args[index];
    if (KindOf(*arg) == VALUE_OBJECT) return arg;
    RaiseRuntimeError("%s argument %d incorrect type (%s) expecting a struct (object)", CurrentBuiltinName,
                      index + 1, ValueKindName(arg));
    return nullptr;
}

// ---- Options and the header ----

const char* Ext_GetOptionString(const char* package, const char* option)
{
    RValue value;
    InitUndefined(value);
    Extension_GetOptionValueByName(&value, package, option);
    const char* text = KindOf(value) == VALUE_UNDEFINED ? "" : HVGetString(&value, 0);
    const size_t length = std::strlen(text);
    // The copy lives in the scratch arena until the next frame starts.
    auto* copy = static_cast<char*>(ScratchString_Alloc(length + 1));
    // Copied before the value is freed, since the text may belong to the value's own string. The
    // extra byte carries the terminator along.
    std::memcpy(copy, text, length + 1);
    FreeRValue(&value);
    return copy;
}

double Ext_GetOptionReal(const char* package, const char* option)
{
    RValue value;
    InitUndefined(value);
    Extension_GetOptionValueByName(&value, package, option);
    const uint32_t kind = KindOf(value);
    // Nothing is converted: an option stored as text, even one made of digits, gives 0.0 just like
    // a missing one.
    const double number = (kind == VALUE_REAL || kind == VALUE_BOOL) ? value.val : 0.0;
    FreeRValue(&value);
    return number;
}

bool Ext_GetHeaderFlag() { return g_headerFlag; }

// An empty array gives 0, so -1 always means that the value holds no array.
int32_t Ext_ArrayLength(const RValue* value)
{
    if (value == nullptr || KindOf(*value) != VALUE_ARRAY || value->pRefArray == nullptr) return -1;
    return value->pRefArray->length;
}

} // namespace

// The services read g_hooks at each call, so tables already handed out use the new hooks too.
void RunnerServices_SetHooks(const RunnerServiceHooks& hooks) { g_hooks = hooks; }

// Start-up sets this right before loading the extension libraries, so a library that asks at once
// gets the header's value.
void RunnerServices_SetHeaderFlag(bool set) { g_headerFlag = set; }

// A slot's number is its meaning to the library, so entries must not be moved or renumbered.
// Functions entered by a plain cast instead of Slot run without the guard.
void RunnerServices_Fill(HVRunnerInterface* table)
{
    void** s = table->slots;
    s[0] = reinterpret_cast<void*>(&DebugPrint);
    // Guarded matches only fixed parameter lists, so this variadic function is entered directly.
    s[1] = reinterpret_cast<void*>(&Ext_DebugPrintLong);
    s[2] = Slot<ShowMessageBox>();
    s[3] = reinterpret_cast<void*>(&Ext_RaiseRuntimeError);
    s[4] = Slot<MemAlloc>();
    s[5] = Slot<MemRealloc>();
    s[6] = Slot<MemFree>();
    s[7] = Slot<StrDup>();
    s[8] = Slot<HVGetBool>();
    s[9] = Slot<HVGetFloat>();
    s[10] = Slot<HVGetReal>();
    s[11] = Slot<HVGetInt32>();
    s[12] = Slot<HVGetUint32>();
    s[13] = Slot<HVGetInt64>();
    s[14] = Slot<HVGetPtr>();
    s[15] = Slot<HVGetPtrOrInt>();
    s[16] = Slot<HVGetString>();
    s[17] = Slot<RValueToBool>();
    s[18] = Slot<RValueToReal>();
    s[19] = Slot<RValueToPtr>();
    s[20] = Slot<RValueToInt64>();
    s[21] = Slot<RValueToInt32>();
    s[22] = Slot<RValueToHash>();
    s[23] = Slot<SetArrayElement>();
    s[24] = Slot<GetElement>();
    s[25] = Slot<AssignValue>();
    s[26] = Slot<ValueKind>();
    s[27] = Slot<Ext_FreeValue>();
    s[28] = Slot<SetStringRValue>();
    s[29] = Slot<Ext_CreateArrayOfReals>();
    s[30] = Slot<Script_FindId>();
    // Stays in place as null so that the slots after it keep their numbers.
    s[31] = nullptr;
    s[32] = Slot<FindFunctionIndex>();
    s[33] = Slot<HttpGet>();
    s[34] = Slot<HttpPost>();
    s[35] = Slot<Ext_HttpRequest>();
    s[36] = Slot<SpriteAddAsyncResult>();
    s[37] = Slot<SpriteAddAsyncFree>();
    s[38] = Slot<Ext_CreateSpriteAsyncRecord>();
    s[39] = Slot<Timing_Time>();
    s[40] = Slot<Timing_Sleep>();
    s[41] = Slot<Ext_MutexCreate>();
    s[42] = Slot<Ext_MutexDestroy>();
    s[43] = Slot<Ext_MutexLock>();
    s[44] = Slot<Ext_MutexUnlock>();
    s[45] = Slot<PostMapEvent>();
    s[46] = Slot<PostMapBufferEvent>();
    // Also variadic: a count, then a key, a number and a text for each entry.
    s[47] = reinterpret_cast<void*>(&DsMap_CreateFromTriples);
    s[48] = Slot<Ext_DsMapAddReal>();
    s[49] = Slot<DsMap_AddString>();
    s[50] = Slot<Ext_DsMapAddInt64>();
    s[51] = Slot<Ext_BufferGetContent>();
    s[52] = Slot<Ext_BufferSetContent>();
    s[53] = Slot<CreateBuffer>();
    s[54] = &g_unusedExtensionWord;
    // The address of the live counter, not a copy of its value, so a library sees later changes
    // through it.
    s[55] = &g_AsyncRequestCounter;
    s[56] = Slot<Ext_DsListCreate>();
    s[57] = Slot<Ext_DsMapAddList>();
    s[58] = Slot<Ext_DsListAddMap>();
    s[59] = Slot<Ext_DsMapClear>();
    s[60] = Slot<Ext_DsListClear>();
    s[61] = Slot<LoadSave_ExistsForRead>();
    s[62] = Slot<Ext_ResolveReadPath>();
    s[63] = Slot<LoadSave_ExistsInSaveArea>();
    s[64] = Slot<Ext_ResolveSavePath>();
    s[65] = Slot<Ext_Base64Encode>();
    s[66] = Slot<Ext_DsListAddInt64>();
    s[67] = Slot<Ext_AllowReadDirectory>();
    s[68] = Slot<Ext_AllowReadFile>();
    s[69] = Slot<Ext_AllowWriteDirectory>();
    s[70] = Slot<Ext_AllowWriteFile>();
    s[71] = Slot<ValueKindName>();
    s[72] = Slot<Ext_DsMapAddBool>();
    s[73] = Slot<Ext_DsMapAddValue>();
    s[74] = Slot<Ext_DsMapDestroy>();
    s[75] = Slot<Ext_CreateStruct>();
    s[76] = Slot<Ext_StructAddBool>();
    s[77] = Slot<Ext_StructAddReal>();
    s[78] = Slot<Ext_StructAddInt32>();
    s[79] = Slot<Ext_StructAddValue>();
    s[80] = Slot<Ext_StructAddString>();
    s[81] = Slot<Ext_IsInReadDirectories>();
    s[82] = Slot<Ext_IsWriteAllowed>();
    s[83] = Slot<Ext_AddReadLocation>();
    s[84] = Slot<DirectoryExistsService>();
    s[85] = Slot<Ext_GetBuffer>();
    s[86] = Slot<Ext_BufferTell>();
    s[87] = Slot<Ext_BufferData>();
    s[88] = Slot<SavePrePendService>();
    // The same function as in slot 78; both numbers are part of the table.
    s[89] = Slot<Ext_StructAddInt32>();
    s[90] = Slot<Ext_StructAddInt64>();
    s[91] = Slot<Ext_StructGetMember>();
    s[92] = Slot<Ext_StructGetKeys>();
    s[93] = Slot<Ext_GetStructArg>();
    s[94] = Slot<Extension_GetOptionValueByName>();
    s[95] = Slot<Ext_GetOptionString>();
    s[96] = Slot<Ext_GetOptionReal>();
    s[97] = Slot<Ext_GetHeaderFlag>();
    s[98] = Slot<Ext_ArrayLength>();
}
