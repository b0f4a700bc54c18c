/*
 * Turns values into hexadecimal text and back. The writer appends little-endian pieces to a byte
 * vector and renders it at the end; the reader decodes the whole text first, then moves a position
 * through the bytes. ReadHeader has to come first, since it consumes the header word and yields
 * the version that later value reads need. Reads report bad data by returning false, which passes
 * up the call chain until DsReadCountedValues turns it into a script error. Arrays recurse on both
 * sides with a depth count.
 */
#include "data/ds_text.h"

#include <algorithm>
#include <cstring>

#include "core/byte_stream.h"
#include "data/ds_common.h"
#include "value/gc_barrier.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"

namespace {

// Arrays nested deeper than this are refused (a recursive array never ends).
constexpr int kMaxArrayDepth = 128;

}  // namespace

// Only the newest layout is written: a list, base 300, starts with 303, which renders as 2F010000.
DsWriter::DsWriter(uint32_t base) { WriteU32(base + 3); }

void DsWriter::WriteU32(uint32_t v)
{
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    WriteBytes(b, 4);
}

void DsWriter::WriteU64(uint64_t v)
{
    WriteU32(static_cast<uint32_t>(v));
    WriteU32(static_cast<uint32_t>(v >> 32));
}

void DsWriter::WriteF64(double v)
{
    uint64_t bits;
    // Copies the bit pattern, so the number comes back exactly, without rounding through decimal
    // text.
    std::memcpy(&bits, &v, 8);
    WriteU64(bits);
}

void DsWriter::WriteBytes(const void* data, size_t n)
{
    // Covers the null text of an empty string, which must not reach memcpy.
    if (n == 0) return;
    const size_t at = bytes_.size();
    // At least doubles the capacity, so many 4-byte appends do not each reallocate: a full 16-byte
    // buffer grows to 32, not 20.
    if (at + n > bytes_.capacity()) bytes_.reserve(std::max(at + n, bytes_.capacity() * 2));
    bytes_.resize(at + n);
    std::memcpy(bytes_.data() + at, data, n);
}

void DsWriter::WriteValue(const RValue* value) { WriteValueAt(value, 0); }

void DsWriter::WriteValueAt(const RValue* value, int depth)
{
    const uint32_t kind = value->kind & KIND_MASK;
    // Flag bits outside the mask are not stored. For an undefined value this word is the whole
    // record, hence the 4-byte minimum that ReadCount assumes.
    WriteU32(kind);
    switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        WriteF64(value->val);
        break;
    case VALUE_STRING: {
        const RefString* holder = value->pRefString;
        const char* text = holder != nullptr ? holder->text : nullptr;
        const size_t n = text != nullptr ? std::strlen(text) : 0;
        // The length counts bytes and no terminator follows. A missing holder or text is written
        // as length 0.
        WriteI32(static_cast<int32_t>(n));
        WriteBytes(text, n);
        break;
    }
    case VALUE_ARRAY: {
        const RefArray* array = value->pRefArray;
        if (array == nullptr) {
            WriteI32(0);
            break;
        }
        if (depth >= kMaxArrayDepth) {
            RaiseRuntimeError("Data structure write :: arrays nested more than %d deep (a recursive array?)",
                              kMaxArrayDepth);
            // Should the raise return, a zero count still completes the record, so the values
            // after it stay aligned.
            WriteI32(0);
            break;
        }
        WriteI32(array->length);
        for (int32_t i = 0; i < array->length; ++i) WriteValueAt(&array->items[i], depth + 1);
        break;
    }
    case VALUE_PTR:
    case VALUE_INT64:
    case VALUE_REF:
        WriteU64(static_cast<uint64_t>(value->v64));
        break;
    case VALUE_UNDEFINED:
        break;
    case VALUE_INT32:
        WriteI32(value->v32);
        break;
    default:
        // The kind word is already out and no payload follows; the reader's default case likewise
        // consumes nothing more.
        DsConsole("Attempting to WriteValue for unsupported type %d\n", static_cast<int>(value->kind));
        break;
    }
}

std::string DsWriter::ToHex() const
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text(bytes_.size() * 2, '0');
    for (size_t i = 0; i < bytes_.size(); ++i) {
        text[2 * i] = digits[bytes_[i] >> 4];
        text[2 * i + 1] = digits[bytes_[i] & 15];
    }
    return text;
}

DsReader::DsReader(const char* text)
{
    ByteStream decoded(0);
    decoded.FromHex(text);
    // When nothing was decoded, bytes_ stays empty and the header read fails.
    if (decoded.data != nullptr) bytes_.assign(decoded.data, decoded.data + decoded.capacity);
}

bool DsReader::ReadHeader(uint32_t base, bool legacy, DsReadVersion* version)
{
    uint32_t header;
    if (!ReadU32(&header)) return false;
    if (header < base + 1 || header > base + 3) return false;
    // The legacy flag overrides the layout the header would select, but the header must still be
    // in range: 301 to 303 for a list.
    if (legacy) *version = DS_READ_LEGACY;
    else if (header == base + 1) *version = DS_READ_FIRST;
    else if (header == base + 2) *version = DS_READ_SECOND;
    else *version = DS_READ_CURRENT;
    return true;
}

bool DsReader::ReadU32(uint32_t* v)
{
    if (Remaining() < 4) return false;
    const uint8_t* p = &bytes_[pos_];
    *v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
    // The position moves only after a successful read.
    pos_ += 4;
    return true;
}

bool DsReader::ReadI32(int32_t* v)
{
    uint32_t u;
    if (!ReadU32(&u)) return false;
    *v = static_cast<int32_t>(u);
    return true;
}

bool DsReader::ReadU64(uint64_t* v)
{
    uint32_t lo, hi;
    if (!ReadU32(&lo) || !ReadU32(&hi)) return false;
    *v = static_cast<uint64_t>(hi) << 32 | lo;
    return true;
}

bool DsReader::ReadF64(double* v)
{
    uint64_t bits;
    if (!ReadU64(&bits)) return false;
    std::memcpy(v, &bits, 8);
    return true;
}

bool DsReader::ReadCount(int32_t* count)
{
    if (!ReadI32(count)) return false;
    // Widened to 64 bits because a count of 0x40000000 times 4 would wrap to 0 in 32 bits. With 16
    // bytes left, 4 passes and 5 fails. The check also keeps a small text from asking for a huge
    // array.
    return *count >= 0 && static_cast<uint64_t>(*count) * 4 <= Remaining();
}

bool DsReader::ReadText(RValue* target, bool emptyHasText)
{
    int32_t n;
    // The sign is tested before the cast, which would turn a negative length into a huge one.
    if (!ReadI32(&n) || n < 0 || static_cast<size_t>(n) > Remaining()) return false;
    if (n == 0 && !emptyHasText) {
        CreateStringRValue(target, nullptr);
        return true;
    }
    std::string text(reinterpret_cast<const char*>(&bytes_[pos_]), static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    // The local string supplies the terminator that the stored bytes lack.
    CreateStringRValue(target, text.c_str());
    return true;
}

bool DsReader::ReadValue(RValue* target, DsReadVersion version)
{
    // Record kinds without a payload leave the target as it is, so it must already be a valid
    // undefined value.
    InitUndefined(*target);
    return ReadValueAt(target, version, 0);
}

bool DsReader::ReadArray(RValue* target, int32_t count, DsReadVersion version, int depth)
{
    RefArray* array = CreateRefArray();
    // Attached to the target before any element is read, so after a failure the partial array
    // still belongs to the target. Callers have passed count through ReadCount.
    CreateArrayRValue(target, array);
    array->Resize(count);
    PushGCOwner(array);
    bool ok = true;
    // A failure ends the loop through ok instead of returning, so PopGCOwner still balances the
    // push.
    for (int32_t i = 0; i < count && ok; ++i) {
        RValue element;
        InitUndefined(element);
        ok = ReadValueAt(&element, version, depth + 1);
        // Done even after a failed read, since the element may hold a partly filled nested array.
        DsMoveInto(&array->items[i], &element);
    }
    PopGCOwner();
    return ok;
}

bool DsReader::ReadRows(RValue* target, int32_t rows, DsReadVersion version, int depth)
{
    RefArray* outer = CreateRefArray();
    CreateArrayRValue(target, outer);
    outer->Resize(rows);
    PushGCOwner(outer);
    bool ok = true;
    for (int32_t r = 0; r < rows && ok; ++r) {
        int32_t m;
        RValue row;
        InitUndefined(row);
        // Two rows are stored as a count and its values, then a second count and its values; rows
        // may differ in length.
        ok = ReadCount(&m) && ReadArray(&row, m, version, depth + 1);
        DsMoveInto(&outer->items[r], &row);
    }
    PopGCOwner();
    return ok;
}

bool DsReader::ReadValueAt(RValue* target, DsReadVersion version, int depth)
{
    uint32_t kind;
    if (!ReadU32(&kind)) return false;
    if (depth >= kMaxArrayDepth) return false;

    // A legacy record is a kind word, an 8-byte number and a text. The number is skipped and the
    // text becomes the value, whatever the kind says.
    if (version == DS_READ_LEGACY) {
        double ignored;
        return ReadF64(&ignored) && ReadText(target, false);
    }

    if (version == DS_READ_FIRST) {
        switch (kind) {
        case VALUE_REAL: {
            double d;
            if (!ReadF64(&d)) return false;
            InitReal(*target, d);
            return true;
        }
        case VALUE_STRING:
            return ReadText(target, false);
        case VALUE_ARRAY: {
            int32_t rows;
            return ReadCount(&rows) && ReadRows(target, rows, version, depth);
        }
        default:
            DsConsole("Attempting to ReadValue for unsupported type %d\n", static_cast<int>(kind));
            return true;
        }
    }

    switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL: {
        double d;
        if (!ReadF64(&d)) return false;
        // Set field by field so that a boolean keeps its own kind instead of becoming a real.
        target->val = d;
        target->flags = 0;
        target->kind = kind;
        return true;
    }
    case VALUE_STRING:
        return ReadText(target, true);
    case VALUE_PTR:
    case VALUE_INT64:
    case VALUE_REF: {
        uint64_t bits;
        if (!ReadU64(&bits)) return false;
        target->v64 = static_cast<int64_t>(bits);
        target->flags = 0;
        target->kind = kind;
        return true;
    }
    case VALUE_UNDEFINED:
        return true;
    case VALUE_INT32: {
        int32_t i;
        if (!ReadI32(&i)) return false;
        InitInt32(*target, i);
        return true;
    }
    case VALUE_ARRAY: {
        int32_t count;
        if (!ReadCount(&count)) return false;
        // The second layout stores every array as rows, and a single row is read as a flat array:
        // counts 1 and 3 followed by three values give one array of three, while a first count of
        // 2 gives an array of two arrays.
        if (version == DS_READ_SECOND && count == 1) {
            int32_t m;
            return ReadCount(&m) && ReadArray(target, m, version, depth);
        }
        if (version == DS_READ_SECOND) return ReadRows(target, count, version, depth);
        return ReadArray(target, count, version, depth);
    }
    default:
        DsConsole("Attempting to ReadValue for unsupported type %d\n", static_cast<int>(kind));
        return true;
    }
}

DsValueBatch::~DsValueBatch()
{
    // Runs after a failed read too, releasing the values read before the bad record.
    for (RValue& v : values_) FreeRValue(&v);
}

RValue* DsValueBatch::Add()
{
    values_.emplace_back();
    // The slot is valid before anything is read into it, so the destructor can free it after a
    // failure. The returned pointer lasts until an Add that outgrows the reserved space.
    InitUndefined(values_.back());
    return &values_.back();
}

void DsRaiseBadText(const char* builtin)
{
    RaiseRuntimeError("%s :: the text's counts or sizes do not match its data", builtin);
}

bool DsReadCountedValues(DsReader& reader, DsReadVersion version, int32_t valuesPerEntry, const char* builtin,
                         int32_t* count, DsValueBatch* values)
{
    bool ok = reader.ReadCount(count);
    // ReadCount vouches for one record per entry only. With two values per entry a count of 3
    // means 6 records, and a shortage among them shows up in ReadValue.
    const int32_t total = ok ? valuesPerEntry * *count : 0;
    if (ok) values->Reserve(static_cast<size_t>(total));
    for (int32_t i = 0; ok && i < total; ++i) ok = reader.ReadValue(values->Add(), version);
    if (!ok) DsRaiseBadText(builtin);
    return ok;
}

// One 32-bit integer gives header, count, kind and value: 16 bytes, or 32 digits.
std::string DsWriteCountedValues(uint32_t base, const RValue* items, int32_t count)
{
    DsWriter writer(base);
    writer.WriteI32(count);
    for (int32_t i = 0; i < count; ++i) writer.WriteValue(&items[i]);
    return writer.ToHex();
}
