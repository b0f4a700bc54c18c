// The buffer built-ins (buffer_*), registered in the engine's fixed order.
#include "data/buffer_builtins.h"

#include <algorithm>

#include "core/debug_console.h"
#include "core/memory_manager.h"
#include "data/async_request.h"
#include "data/buffer_async_group.h"
#include "data/buffer_table.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"

namespace {

// Connects script calls to the buffer objects: a typical call converts its arguments, looks the
// buffer up by index, runs one IBuffer method and stores the outcome in the result. A failed check
// raises a runtime error and the call then returns, so a result preset to -1 or 0 stays in place.
// The existence, type and alignment queries take a quiet route that reports nothing. Loading,
// base64 decoding and compression do the work first and take a table index once it has succeeded.
// The two registration functions at the end bind script names to these functions.
void ResultReal(RValue& result, double d)
{
    FreeRValue(&result);
    InitReal(result, d);
}

// Releases what the result held before overwriting it, as ResultReal does; the Init call alone
// would drop a counted value without releasing it.
void ResultUndefined(RValue& result)
{
    FreeRValue(&result);
    InitUndefined(result);
}

// The buffer named by an argument; null after raising "Illegal Buffer Index %d".
IBuffer* FetchBuffer(RValue* args, int index)
{
    const int32_t id = HVGetInt32(args, index);
    IBuffer* b = GetBuffer(id);
    // Control comes back here after the raise, so a caller that went on without testing for null
    // would use a missing buffer.
    if (b == nullptr) RaiseRuntimeError("Illegal Buffer Index %d", id);
    return b;
}

// The buffer an argument names, for the queries that never raise: only
// number-like kinds name a buffer, and their conversion reports nothing.
IBuffer* QuietBuffer(RValue* args)
{
    // Kinds outside this list are turned away before any conversion is tried.
    switch (KindOf(args[0])) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_REF:
        break;
    default:
        return nullptr;
    }
    // Both flags are saved because suppression may already be on and an error may already be
    // pending; putting back the old values, and not plain false, keeps that outer state whatever
    // the conversion does.
    const bool suppressed = RuntimeErrorsSuppressed;
    const bool raised = RuntimeErrorRaised;
    RuntimeErrorsSuppressed = true;
    const int32_t id = HVGetInt32(args, 0);
    RuntimeErrorsSuppressed = suppressed;
    RuntimeErrorRaised = raised;
    return GetBuffer(id);
}

// Stores a new buffer in a slot and returns its index.
int32_t StoreBuffer(IBuffer* b)
{
    // Taking the slot marks it reserved, so a second allocation cannot hand out the same index
    // before the buffer is stored.
    const int32_t index = AllocBufferSlot();
    SetBufferSlot(index, b);
    return index;
}

// Size and alignment are checked here, the kind later in CreateBuffer, which returns an index even
// for an unknown kind; that index then names an empty slot.
void buffer_create(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t size = HVGetInt32(args, 0);
    const int32_t kind = HVGetInt32(args, 1);
    const int32_t alignment = HVGetInt32(args, 2);
    // Set before the checks, so both error returns leave -1.
    ResultReal(result, -1);
    if (size < 0 || size > BUFFER_MAX_SCRIPT_SIZE) {
        RaiseRuntimeError("buffer_create: Illegal size %d", size);
        return;
    }
    if (alignment < 1 || alignment > BUFFER_MAX_ALIGNMENT) {
        RaiseRuntimeError("buffer_create: Illegal alignment size %d", alignment);
        return;
    }
    ResultReal(result, CreateBuffer(size, kind, alignment));
}

// An index without a buffer is ignored silently. A second delete therefore does nothing, unless
// the slot was given out again in between: the lowest empty index is reused first.
void buffer_delete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = HVGetInt32(args, 0);
    IBuffer* b = GetBuffer(index);
    if (b == nullptr) return;
    // Users counted here still hold on to the object, so it has to stay until the count is back to
    // 0.
    if (b->asyncUseCount > 0) {
        RaiseRuntimeError("Cannot delete buffer, it's in use by %d others", b->asyncUseCount);
        return;
    }
    DeleteBuffer(index);
}

// The value goes to Write as an unconverted RValue, since its conversion depends on the type code.
// The result is Write's own return value.
void buffer_write(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ResultReal(result, -1);
    IBuffer* b = FetchBuffer(args, 0);
    if (b == nullptr) return;
    const int32_t type = HVGetInt32(args, 1);
    ResultReal(result, b->Write(type, &args[2]));
}

void buffer_read(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ResultReal(result, 0);
    IBuffer* b = FetchBuffer(args, 0);
    if (b == nullptr) return;
    const int32_t type = HVGetInt32(args, 1);
    // The decoding helpers overwrite their target without releasing it, so the old value has to go
    // first.
    FreeRValue(&result);
    const int32_t code = b->Read(type, &result);
    // A negative code together with the real number -3 marks a read past the end. Both are tested
    // because -3 can also be an ordinary stored number. The mark is replaced by 0 before the error
    // is raised.
    if (code < 0 && KindOf(result) == VALUE_REAL && result.val == -3.0) {
        ResultReal(result, 0);
        RaiseRuntimeError("Attempting to read from outside the buffer, returning 0");
    }
}

// The arguments run buffer, offset, type, value, so the value sits at args[3] and not at args[2]
// as in buffer_write.
void buffer_poke(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* b = FetchBuffer(args, 0);
    if (b == nullptr) return;
    const int32_t offset = HVGetInt32(args, 1);
    const int32_t type = HVGetInt32(args, 2);
    b->Poke(offset, type, &args[3]);
}

void buffer_peek(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* b = FetchBuffer(args, 0);
    if (b == nullptr) return;
    const int32_t offset = HVGetInt32(args, 1);
    const int32_t type = HVGetInt32(args, 2);
    // Releases the old value and leaves undefined in place should Peek store nothing.
    ResultUndefined(result);
    b->Peek(offset, type, &result);
}

// The base comes before the offset in the arguments; the result is whatever Seek returns, or -1
// for a bad index.
void buffer_seek(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ResultReal(result, -1);
    IBuffer* b = FetchBuffer(args, 0);
    if (b == nullptr) return;
    const int32_t base = HVGetInt32(args, 1);
    const int32_t offset = HVGetInt32(args, 2);
    ResultReal(result, b->Seek(base, offset));
}

void buffer_save(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ResultReal(result, 0);
    IBuffer* b = FetchBuffer(args, 0);
    if (b == nullptr) return;
    // Offset 0 and count -1 select the whole used range: a buffer of 256 bytes with 100 used
    // writes a 100-byte file. The result stays 0 whatever Save returns.
    b->Save(HVGetString(args, 1), 0, -1);
}

// Save fits offset and size to the used range: with 10 bytes used, offset 8 and size 5 write 2
// bytes.
void buffer_save_ext(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* b = FetchBuffer(args, 0);
    if (b == nullptr) return;
    const char* name = HVGetString(args, 1);
    const int32_t offset = HVGetInt32(args, 2);
    const int32_t size = HVGetInt32(args, 3);
    b->Save(name, offset, size);
}

void buffer_load(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ResultReal(result, -1);
    const char* name = HVGetString(args, 0);
    // Starts as an empty grow buffer, which Load enlarges to take the whole file.
    IBuffer* b = new StandardBuffer(0, buffer_grow, 1);
    // The slot is taken after Load has succeeded, so a missing file uses up no index; it gives -1
    // and a console line, not a runtime error.
    if (b->Load(name, 0, -1, 0) == 0) {
        delete b;
        MainConsole->Output("ERROR!!! :: Failed to open file: %s for buffer_load()\n", name);
        return;
    }
    ResultReal(result, StoreBuffer(b));
}

void buffer_load_ext(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* b = FetchBuffer(args, 0);
    if (b == nullptr) return;
    const char* name = HVGetString(args, 1);
    const int32_t offset = HVGetInt32(args, 2);
    // Source offset 0 and count -1 ask for the whole file. A grow buffer is enlarged when the
    // bytes need it, a wrap buffer continues at its start and other kinds cut off what does not
    // fit.
    b->Load(name, 0, -1, offset);
}

// The first two numbers choose a part of the file, the last one where it lands: 4, 10 and 2 copy
// file bytes 4 to 13 to buffer offset 2, if file and buffer are long enough.
void buffer_load_partial(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* b = FetchBuffer(args, 0);
    if (b == nullptr) return;
    const char* name = HVGetString(args, 1);
    const int32_t sourceOffset = HVGetInt32(args, 2);
    const int32_t sourceLength = HVGetInt32(args, 3);
    const int32_t destOffset = HVGetInt32(args, 4);
    b->Load(name, sourceOffset, sourceLength, destOffset);
}

// Looks both buffers up itself, not through FetchBuffer, so that the message tells which of the
// two indices is wrong.
void buffer_copy(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ResultReal(result, 0);
    const int32_t sourceIndex = HVGetInt32(args, 0);
    const int32_t sourceOffset = HVGetInt32(args, 1);
    const int32_t size = HVGetInt32(args, 2);
    const int32_t destIndex = HVGetInt32(args, 3);
    const int32_t destOffset = HVGetInt32(args, 4);
    IBuffer* source = GetBuffer(sourceIndex);
    if (source == nullptr) {
        RaiseRuntimeError("Illegal Source Buffer Index %d", sourceIndex);
        return;
    }
    IBuffer* dest = GetBuffer(destIndex);
    if (dest == nullptr) {
        RaiseRuntimeError("Illegal Destination Buffer Index %d", destIndex);
        return;
    }
    // Tested after both lookups, so a bad index given twice is reported as an illegal source and
    // not as equal buffers.
    if (source == dest) {
        RaiseRuntimeError("Source and Destination buffers can't be the same");
        return;
    }
    source->Copy(sourceOffset, size, dest, destOffset);
}

// Gives a bool, and false for values that cannot name a buffer, because QuietBuffer turns them
// into null.
void buffer_exists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const bool exists = QuietBuffer(args) != nullptr;
    FreeRValue(&result);
    InitBool(result, exists);
}

// A missing buffer gives -1 without an error, unlike buffer_get_size, which raises one.
void buffer_get_type(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* b = QuietBuffer(args);
    ResultReal(result, b != nullptr ? b->kind : -1);
}

void buffer_get_alignment(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* b = QuietBuffer(args);
    ResultReal(result, b != nullptr ? b->alignment : -1);
}

void buffer_fill(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* b = FetchBuffer(args, 0);
    if (b == nullptr) return;
    const int32_t offset = HVGetInt32(args, 1);
    const int32_t type = HVGetInt32(args, 2);
    const int32_t size = HVGetInt32(args, 4);
    // Scripts pass type, value, size in that order while Fill takes the size before the type. The
    // value stays an RValue for Fill to convert.
    b->Fill(offset, size, type, &args[3], -1, true);
}

void buffer_get_size(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ResultReal(result, -1);
    IBuffer* b = FetchBuffer(args, 0);
    // This is the capacity, which may be larger than the used range that saving, base64 and
    // compression work on.
    if (b != nullptr) ResultReal(result, b->size);
}

void buffer_tell(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ResultReal(result, -1);
    IBuffer* b = FetchBuffer(args, 0);
    if (b != nullptr) ResultReal(result, b->position);
}

void buffer_resize(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* b = FetchBuffer(args, 0);
    if (b == nullptr) return;
    const int32_t size = HVGetInt32(args, 1);
    // The same bounds as in buffer_create, so a script cannot resize to a size that creation would
    // refuse.
    if (size < 0 || size > BUFFER_MAX_SCRIPT_SIZE) {
        RaiseRuntimeError("buffer_resize: Illegal size %d", size);
        return;
    }
    b->Resize(size);
}

// The hash and base64 built-ins: buffer, offset, size into the result.
template <void (IBuffer::*Operation)(RValue*, int32_t, int32_t)>
void RangeToResult(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The operation is a template argument, so each instantiation is a plain function with the
    // built-in signature and can be registered directly. The result is not preset: a bad index, or
    // Md5 on a buffer of size 0, leaves it as the caller passed it.
    IBuffer* b = FetchBuffer(args, 0);
    if (b == nullptr) return;
    // The operations read this pair differently: the hashes apply it to the full capacity,
    // ToBase64 to the used bytes.
    const int32_t offset = HVGetInt32(args, 1);
    const int32_t size = HVGetInt32(args, 2);
    (b->*Operation)(&result, offset, size);
}

void buffer_base64_decode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ResultReal(result, -1);
    const char* text = HVGetString(args, 0);
    IBuffer* b = new StandardBuffer(0, buffer_grow, 1);
    // A text that decodes to no bytes makes FromBase64 return 0; the new buffer is then deleted
    // before it gets an index, and the result stays -1 without an error.
    if (b->FromBase64(text, 0, -1) != 1) {
        delete b;
        return;
    }
    ResultReal(result, StoreBuffer(b));
}

void buffer_base64_decode_ext(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* b = FetchBuffer(args, 0);
    if (b == nullptr) return;
    const char* text = HVGetString(args, 1);
    const int32_t offset = HVGetInt32(args, 2);
    // A text that decodes to no bytes leaves the buffer unchanged and raises nothing, since the
    // return value is not looked at.
    b->FromBase64(text, offset, -1);
}

// The text types have no fixed size and give 0, as do unknown codes.
void buffer_sizeof(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ResultReal(result, ValueTypeSize(HVGetInt32(args, 0)));
}

void buffer_get_address(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* b = FetchBuffer(args, 0);
    if (b == nullptr) return;
    FreeRValue(&result);
    // The script gets the raw data pointer, not a copy, so it is good only as long as the buffer
    // keeps that storage.
    InitPtr(result, b->data);
}

// The buffer and the existing surface of a surface built-in; null after the error.
IBuffer* FetchSurfaceArgs(RValue* args, int32_t* surface)
{
    IBuffer* b = FetchBuffer(args, 0);
    if (b == nullptr) return nullptr;
    *surface = HVGetInt32(args, 1);
    // The surface number is already stored when this check fails, so callers have to judge by the
    // returned pointer.
    if (!Buffer_SurfaceExists(*surface)) {
        RaiseRuntimeError("surface does not exist %d", *surface);
        return nullptr;
    }
    return b;
}

void buffer_get_surface(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int32_t surface = -1;
    IBuffer* b = FetchSurfaceArgs(args, &surface);
    if (b == nullptr) return;
    // GetSurface writes at the current position, so this seek is what applies the offset and it
    // has to come first.
    b->Seek(buffer_seek_start, HVGetInt32(args, 2));
    b->GetSurface(surface);
}

void buffer_set_surface(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int32_t surface = -1;
    IBuffer* b = FetchSurfaceArgs(args, &surface);
    if (b == nullptr) return;
    // The offset goes along directly and the position is left alone. Nothing reaches the surface
    // when the buffer is too small for its pixels after that offset.
    b->SetSurface(surface, HVGetInt32(args, 2));
}

void buffer_set_used_size(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* b = FetchBuffer(args, 0);
    if (b == nullptr) return;
    const int32_t size = HVGetInt32(args, 1);
    if (size < 0) {
        RaiseRuntimeError("Illegal size passed to buffer_set_used_size %d", size);
        return;
    }
    // The used size can be raised here but not lowered, and stops at the capacity: with size 100
    // and 40 used, asking for 60 gives 60, asking for 20 keeps 40 and asking for 500 gives 100.
    b->usedSize = std::min(std::max(b->usedSize, size), b->size);
}

// A new buffer of the source's kind and alignment holding a block made by
// the source; a fast buffer copies the block, so it is freed here.
void NewBufferFromBlock(RValue& result, IBuffer* source, uint8_t* block, int32_t length)
{
    // Callers preset the result to -1, which stays for a failed or empty operation. Decompress can
    // return a block with length 0, so the block still has to be freed on this path.
    if (block == nullptr || length == 0) {
        MemoryManager::Free(block);
        return;
    }
    // The flag true hands the block over: a buffer of any kind but fast is built on it and owns it
    // from here, so freeing it here as well would release it twice.
    ResultReal(result, CreateBufferFromMemory(block, length, true, source->kind, source->alignment));
    if (source->kind == buffer_fast) MemoryManager::Free(block);
}

void buffer_compress(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ResultReal(result, -1);
    IBuffer* b = GetBuffer(HVGetInt32(args, 0));
    if (b == nullptr) {
        RaiseRuntimeError("Error in buffer_compress(): Illegal Buffer Index");
        return;
    }
    const int32_t offset = HVGetInt32(args, 1);
    const int32_t size = HVGetInt32(args, 2);
    int32_t length = 0;
    // Compress fits offset and size to the used range and only reads the source, which keeps its
    // content and position.
    uint8_t* block = b->Compress(offset, size, &length);
    NewBufferFromBlock(result, b, block, length);
}

void buffer_decompress(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ResultReal(result, -1);
    IBuffer* b = GetBuffer(HVGetInt32(args, 0));
    if (b == nullptr) {
        RaiseRuntimeError("Error in buffer_decompress(): Illegal Buffer Index");
        return;
    }
    int32_t length = 0;
    // Takes the used bytes from the start of the buffer, whatever the position, as one zlib
    // stream.
    uint8_t* block = b->Decompress(&length);
    NewBufferFromBlock(result, b, block, length);
}

} // namespace

void RegisterBufferFunctions()
{
    BufferTableLock.Get();
    // Asynchronous events that carry a buffer delete it after the event.
    AsyncRequests_SetBufferDeleter(DeleteBuffer);
    // The built-ins above index args without looking at argc, so the count given here has to cover
    // the highest index read: buffer_fill reads args[4], hence 5.
    AddBuiltinFunction("buffer_create", buffer_create, 3);
    AddBuiltinFunction("buffer_delete", buffer_delete, 1);
    AddBuiltinFunction("buffer_write", buffer_write, 3);
    AddBuiltinFunction("buffer_read", buffer_read, 2);
    AddBuiltinFunction("buffer_poke", buffer_poke, 4);
    AddBuiltinFunction("buffer_peek", buffer_peek, 3);
    AddBuiltinFunction("buffer_seek", buffer_seek, 3);
    AddBuiltinFunction("buffer_save", buffer_save, 2);
    AddBuiltinFunction("buffer_save_ext", buffer_save_ext, 4);
    AddBuiltinFunction("buffer_load", buffer_load, 1);
    AddBuiltinFunction("buffer_load_ext", buffer_load_ext, 3);
    AddBuiltinFunction("buffer_load_partial", buffer_load_partial, 5);
    AddBuiltinFunction("buffer_save_async", buffer_save_async, 4);
    AddBuiltinFunction("buffer_load_async", buffer_load_async, 4);
    AddBuiltinFunction("buffer_async_group_begin", buffer_async_group_begin, 1);
    AddBuiltinFunction("buffer_async_group_end", buffer_async_group_end, 0);
    AddBuiltinFunction("buffer_async_group_option", buffer_async_group_option, 2);
    AddBuiltinFunction("buffer_copy", buffer_copy, 5);
    AddBuiltinFunction("buffer_exists", buffer_exists, 1);
    AddBuiltinFunction("buffer_get_type", buffer_get_type, 1);
    AddBuiltinFunction("buffer_get_alignment", buffer_get_alignment, 1);
    AddBuiltinFunction("buffer_fill", buffer_fill, 5);
    AddBuiltinFunction("buffer_get_size", buffer_get_size, 1);
    AddBuiltinFunction("buffer_tell", buffer_tell, 1);
    AddBuiltinFunction("buffer_resize", buffer_resize, 2);
    // Four names share one wrapper and differ in the member function it calls.
    AddBuiltinFunction("buffer_md5", RangeToResult<&IBuffer::Md5>, 3);
    AddBuiltinFunction("buffer_sha1", RangeToResult<&IBuffer::Sha1>, 3);
    AddBuiltinFunction("buffer_crc32", RangeToResult<&IBuffer::Crc32>, 3);
    AddBuiltinFunction("buffer_base64_encode", RangeToResult<&IBuffer::ToBase64>, 3);
    AddBuiltinFunction("buffer_base64_decode", buffer_base64_decode, 1);
    AddBuiltinFunction("buffer_base64_decode_ext", buffer_base64_decode_ext, 3);
    AddBuiltinFunction("buffer_sizeof", buffer_sizeof, 1);
    AddBuiltinFunction("buffer_get_address", buffer_get_address, 1);
    AddBuiltinFunction("buffer_get_surface", buffer_get_surface, 3);
    AddBuiltinFunction("buffer_set_surface", buffer_set_surface, 3);
    AddBuiltinFunction("buffer_set_used_size", buffer_set_used_size, 2);
}

void RegisterBufferCompressFunctions()
{
    // Compression takes a range, hence three arguments; decompression works on the whole used part
    // and needs just the buffer.
    AddBuiltinFunction("buffer_compress", buffer_compress, 3);
    AddBuiltinFunction("buffer_decompress", buffer_decompress, 1);
}
