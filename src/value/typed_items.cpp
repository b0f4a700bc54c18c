/*
 * Moves single numbers and texts between C++ types and a script buffer, each through a temporary
 * RValue. Reads test BytesLeft first, and the failed flag is never cleared here. A caller can
 * therefore read a whole record and test the flag once at the end.
 */
#include "value/typed_items.h"

#include <cstring>

#include "core/memory_manager.h"
#include "value/value_conversions.h"

void TypedWriter::Num(int32_t type, double v)
{
    RValue r;
    InitReal(r, v);
    b->WriteItem(type, &r);
}

void TypedWriter::Text(const char* text)
{
    RValue r;
    CreateStringRValue(&r, text ? text : "");
    b->WriteItem(BUFFER_STRING, &r);
    FreeRValue(&r);
}

double TypedReader::Num(int32_t type)
{
    if (b->BytesLeft() <= 0) {
        failed = true;
        return 0.0;
    }
    RValue r;
    InitUndefined(r);
    b->ReadItem(type, &r);
    const double v = RValueToReal(&r);
    FreeRValue(&r);
    return v;
}

int32_t TypedReader::I32()
{
    return DoubleToInt32Trunc(Num(BUFFER_S32));
}

uint32_t TypedReader::U32()
{
    // Goes through int64 because 4294967295 does not fit int32 and a negative double has no
    // defined direct conversion to unsigned.
    return static_cast<uint32_t>(static_cast<int64_t>(Num(BUFFER_U32)));
}

char* TypedReader::Text()
{
    if (b->BytesLeft() <= 0) {
        failed = true;
        return nullptr;
    }
    RValue r;
    InitUndefined(r);
    b->ReadItem(BUFFER_STRING, &r);
    char* copy = nullptr;
    // An empty text yields null, so callers need no allocation for it.
    if (KindOf(r) == VALUE_STRING && r.pRefString && r.pRefString->text && r.pRefString->text[0]) {
        const size_t n = std::strlen(r.pRefString->text) + 1;
        copy = static_cast<char*>(MemoryManager::Alloc(n));
        std::memcpy(copy, r.pRefString->text, n);
    }
    FreeRValue(&r);
    return copy;
}

bool TypedReader::Count(int32_t* out, int64_t recordBytes)
{
    const int32_t n = I32();
    // Measured after the count itself was read: 5 records of 8 bytes need 40 bytes still left.
    if (failed || n < 0 || static_cast<int64_t>(n) * recordBytes > b->BytesLeft()) return false;
    *out = n;
    return true;
}
