// ds_map_secure_save, ds_map_secure_load and their buffer forms.
#include <string>
#include <vector>

#include "data/buffer_table.h"
#include "data/ds_builtin_util.h"
#include "data/ds_map_secure.h"

namespace {

void ds_map_secure_save(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsResultReal(result, 0);
    const int32_t index = HVGetInt32(args, 0);
    const char* fileName = HVGetString(args, 1);
    DsMap_SecureSave(index, fileName);
}

void ds_map_secure_load(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsResultReal(result, DsMap_SecureLoad(HVGetString(args, 0)));
}

void ds_map_secure_save_buffer(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsResultReal(result, 0);
    const int32_t mapIndex = HVGetInt32(args, 0);
    const int32_t bufferIndex = HVGetInt32(args, 1);
    const std::string image = SecureMap_Image(mapIndex);
    IBuffer* buffer = GetBuffer(bufferIndex);
    if (buffer == nullptr) {
        RaiseRuntimeError("Illegal Buffer Index %d", bufferIndex);
        // Three outcomes: -1 for a bad buffer index, 0 when the image is empty, otherwise what
        // Write returns.
        DsResultReal(result, -1);
        return;
    }
    if (image.empty()) return;
    RValue text;
    // The image holds only hexadecimal and Base64 characters, so c_str() carries all of it.
    CreateStringRValue(&text, image.c_str());
    const int32_t written = buffer->Write(BUFFER_TEXT, &text);
    FreeRValue(&text);
    DsResultReal(result, written);
}

void ds_map_secure_load_buffer(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsResultReal(result, -1);
    IBuffer* buffer = GetBuffer(HVGetInt32(args, 0));
    // The buffer's whole size is tested here; the count returned by the first ReadBytes catches
    // the case where fewer bytes are left to read.
    if (buffer == nullptr || buffer->size < SecureSaveKeyLength) return;
    // Comes to at least 1 even when the buffer holds just the key. It is only an upper limit: the
    // count that ReadBytes returns sets the image size.
    const int32_t bodyLength = buffer->size - (SecureSaveKeyLength - 1);
    std::vector<uint8_t> image(static_cast<size_t>(SecureSaveKeyLength) + static_cast<size_t>(bodyLength));
    if (buffer->ReadBytes(image.data(), SecureSaveKeyLength) < SecureSaveKeyLength) return;
    // A foreign key ends the call before the body is read. SecureMap_Load compares the key once
    // more, so the key must stay at the front of the image.
    if (!SecureSaveKey_Matches(reinterpret_cast<const char*>(image.data()), SecureSaveKey())) return;
    const int32_t body = buffer->ReadBytes(image.data() + SecureSaveKeyLength, bodyLength);
    DsResultReal(result, SecureMap_Load(image.data(), int64_t{SecureSaveKeyLength} + body));
}

}  // namespace

void RegisterDsMapSecureFunctions()
{
    AddBuiltinFunction("ds_map_secure_save", ds_map_secure_save, 2);
    AddBuiltinFunction("ds_map_secure_load", ds_map_secure_load, 1);
    AddBuiltinFunction("ds_map_secure_load_buffer", ds_map_secure_load_buffer, 1);
    AddBuiltinFunction("ds_map_secure_save_buffer", ds_map_secure_save_buffer, 2);
}
