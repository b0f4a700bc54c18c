// The text form of the data structures: a little-endian byte stream that
// starts with a kind word (base + 3 when written; base + 1, + 2 and + 3
// accepted when read) followed by the kind's integer fields and one value
// record per value, rendered as upper-case hexadecimal digit pairs.
//
// Reading is all or nothing: a text whose counts or sizes do not fit its
// bytes is refused with a script error before the structure is touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "value/rvalue.h"

// Read versions: which value-record layout a header (and the legacy flag) selects.
enum DsReadVersion : int32_t {
    DS_READ_CURRENT = 0,  // header base + 3
    DS_READ_LEGACY = 1,   // legacy flag: every value reads as a string
    DS_READ_FIRST = 2,    // header base + 1
    DS_READ_SECOND = 3,   // header base + 2
};

// Kind bases of the header word.
constexpr uint32_t DS_BASE_STACK = 100;
constexpr uint32_t DS_BASE_QUEUE = 200;
constexpr uint32_t DS_BASE_LIST = 300;
constexpr uint32_t DS_BASE_MAP = 400;
constexpr uint32_t DS_BASE_PRIORITY = 500;
constexpr uint32_t DS_BASE_GRID = 600;

class DsWriter {
public:
    explicit DsWriter(uint32_t base);
    void WriteU32(uint32_t v);
    void WriteI32(int32_t v) { WriteU32(static_cast<uint32_t>(v)); }
    void WriteF64(double v);
    void WriteU64(uint64_t v);
    void WriteBytes(const void* data, size_t n);
    // Appends one value record.
    void WriteValue(const RValue* value);
    // The stream as hexadecimal text.
    std::string ToHex() const;

private:
    void WriteValueAt(const RValue* value, int depth);
    std::vector<uint8_t> bytes_;
};

class DsReader {
public:
    // Decodes the leading run of hexadecimal digit pairs of text.
    explicit DsReader(const char* text);

    // Reads and checks the header against base; false when it is not one of
    // the kind's three words. On success version is the layout to read.
    bool ReadHeader(uint32_t base, bool legacy, DsReadVersion* version);

    bool ReadU32(uint32_t* v);
    bool ReadI32(int32_t* v);
    // A count of records that are each at least 4 bytes long: fails when
    // negative or when the bytes left cannot hold that many.
    bool ReadCount(int32_t* count);
    // Reads one value record into target (which must hold nothing counted);
    // false when the data ends early or is malformed.
    bool ReadValue(RValue* target, DsReadVersion version);

    size_t Remaining() const { return bytes_.size() - pos_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    bool ReadF64(double* v);
    bool ReadU64(uint64_t* v);
    bool ReadText(RValue* target, bool emptyHasText);
    bool ReadValueAt(RValue* target, DsReadVersion version, int depth);
    bool ReadArray(RValue* target, int32_t count, DsReadVersion version, int depth);
    // An array of rows: each row a count and that many value records.
    bool ReadRows(RValue* target, int32_t rows, DsReadVersion version, int depth);

    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
};

// Owns values read from a text until they are committed into a structure.
class DsValueBatch {
public:
    DsValueBatch() = default;
    DsValueBatch(const DsValueBatch&) = delete;
    DsValueBatch& operator=(const DsValueBatch&) = delete;
    ~DsValueBatch();
    RValue* Add();
    size_t Size() const { return values_.size(); }
    RValue* At(size_t i) { return &values_[i]; }
    void Reserve(size_t n) { values_.reserve(n); }

private:
    std::vector<RValue> values_;
};

// Raises the script error of a text whose counts or sizes do not match its data.
void DsRaiseBadText(const char* builtin);

// Reads a count n, then valuesPerEntry * n value records into values. When
// they do not fit the data, raises the bad-text error of builtin and returns
// false.
bool DsReadCountedValues(DsReader& reader, DsReadVersion version, int32_t valuesPerEntry, const char* builtin,
                         int32_t* count, DsValueBatch* values);

// The text of a structure that holds one run of values: header, count, values.
std::string DsWriteCountedValues(uint32_t base, const RValue* items, int32_t count);
