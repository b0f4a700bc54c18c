// Value types of buffers: their sizes, the conversion of a script value into
// its stored bytes and back, and the binary16 encoding.
#include "data/buffer_values.h"

#include <cmath>
#include <cstring>

#include "value/arg_fetchers.h"
#include "value/value_conversions.h"

// Translates between script values and the bytes a buffer stores. Encoding picks a conversion by
// type code and fills either the inline bytes or a pointer to a text with its length; decoding
// turns stored bytes back into a number, and texts are rebuilt by a function of their own.
// Integers are laid out low byte first whatever the host does. A size of 0 covers the text types
// as well as unknown codes, so it does not show that a type is invalid; the encoder's return value
// does.
int32_t ValueTypeSize(int32_t type)
{
    static const int32_t kSizes[14] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 8, 0};
    return (type >= 1 && type <= 13) ? kSizes[type] : 0;
}

// Repacks the float's sign, exponent and mantissa into 1, 5 and 10 bits. For 1.0 the float
// exponent is 127, so 127 - 112 = 15 and the result is 0x3C00.
uint16_t HalfFromReal(double value)
{
    const float f = static_cast<float>(value);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const int32_t e = static_cast<int32_t>((bits >> 23) & 0xFF);
    const uint32_t m = bits & 0x7FFFFFu;
    // NaN has to be picked out first, since the exponent test for large values would turn it into
    // infinity.
    if (e == 255 && m != 0) return static_cast<uint16_t>(sign | 0x7E00u);
    // Rounds by the highest of the 13 mantissa bits about to be dropped: if bit 12 is set, 0x2000
    // is added, which is one step of the kept part.
    const uint32_t r = m + 2 * (m & 0x1000u);
    if (e >= 143) return static_cast<uint16_t>(sign | 0x7C00u);
    if (e >= 113) {
        // Rounding carried out of the mantissa, so the exponent goes up by one (111, not 112) and
        // the mantissa is 0. For 65520 the exponent is 142, which gives 31 and so infinity,
        // 0x7C00.
        if (r >= 0x800000u) return static_cast<uint16_t>(sign | static_cast<uint32_t>(e - 111) << 10);
        return static_cast<uint16_t>(sign | static_cast<uint32_t>(e - 112) << 10 | (r >> 13));
    }
    // Too small for a normal half, so the implied 1 is made explicit and shifted down. For 2^-15 e
    // is 112, the shift is 14 and the result is 0x200.
    const int32_t shift = 126 - e;
    // From 24 on no bit would be left, and shifts of 32 or more are undefined in C++; what remains
    // is a zero with the sign.
    if (shift >= 24) return static_cast<uint16_t>(sign);
    return static_cast<uint16_t>(sign | ((0x800000u | r) >> shift));
}

float HalfToFloat(uint16_t half)
{
    const int32_t e = (half >> 10) & 0x1F;
    const int32_t m = half & 0x3FF;
    float v;
    // Subnormals count in steps of 2^-24 without an implied 1. Normal values get it back as 0x400:
    // 0x3C00 gives 1024 * 2^-10 = 1.
    if (e == 0) v = std::ldexp(static_cast<float>(m), -24);
    else if (e == 31) v = m == 0 ? INFINITY : NAN;
    else v = std::ldexp(static_cast<float>(m | 0x400), e - 25);
    return (half & 0x8000) ? -v : v;
}

namespace {

void PutLE(uint8_t* out, uint64_t v, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t GetLE(const uint8_t* in, int32_t n)
{
    uint64_t v = 0;
    for (int32_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(in[i]) << (8 * i);
    return v;
}

} // namespace

bool EncodeBufferValue(int32_t type, const RValue* value, bool fillConversions, EncodedValue* out)
{
    RValue* v = const_cast<RValue*>(value);
    out->text = nullptr;
    out->length = ValueTypeSize(type);
    switch (type) {
    case BUFFER_U8:
    case BUFFER_S8:
        out->bytes[0] = static_cast<uint8_t>(HVGetInt32(v, 0));
        break;
    case BUFFER_U16:
        PutLE(out->bytes, fillConversions ? static_cast<uint32_t>(HVGetInt32(v, 0)) : HVGetUint32(v, 0), 2);
        break;
    case BUFFER_S16:
        PutLE(out->bytes, static_cast<uint32_t>(HVGetInt32(v, 0)), 2);
        break;
    case BUFFER_U32:
        PutLE(out->bytes, fillConversions ? static_cast<uint32_t>(HVGetInt32(v, 0)) : HVGetUint32(v, 0), 4);
        break;
    case BUFFER_S32:
        PutLE(out->bytes, static_cast<uint32_t>(HVGetInt32(v, 0)), 4);
        break;
    case BUFFER_F16:
        PutLE(out->bytes, HalfFromReal(HVGetReal(v, 0)), 2);
        break;
    case BUFFER_F32: {
        const float f = HVGetFloat(v, 0);
        std::memcpy(out->bytes, &f, 4);
        break;
    }
    case BUFFER_F64: {
        const double d = HVGetReal(v, 0);
        std::memcpy(out->bytes, &d, 8);
        break;
    }
    case BUFFER_BOOL:
        out->bytes[0] = HVGetBool(v, 0) ? 1 : 0;
        break;
    case BUFFER_U64:
        PutLE(out->bytes, static_cast<uint64_t>(RValueToInt64(value)), 8);
        break;
    case BUFFER_STRING:
    case BUFFER_TEXT: {
        out->text = reinterpret_cast<const uint8_t*>(HVGetString(v, 0));
        const size_t length = std::strlen(reinterpret_cast<const char*>(out->text));
        // Texts longer than a buffer can ever hold are cut; no buffer size
        // reaches this limit, so the write then fails for lack of room.
        const size_t limit = static_cast<size_t>(INT32_MAX) - 1;
        // The terminator is counted for BUFFER_STRING alone: a three-letter text gives 4 there and
        // 3 as BUFFER_TEXT. The limit leaves room for this extra 1 within int32_t.
        out->length = static_cast<int32_t>(length < limit ? length : limit) + (type == BUFFER_STRING ? 1 : 0);
        break;
    }
    default:
        return false;
    }
    return true;
}

void DecodeBufferValue(int32_t type, const uint8_t* bytes, RValue* out)
{
    switch (type) {
    case BUFFER_U8: InitInt32(*out, bytes[0]); break;
    // Casting to the signed type of the stored width restores the sign: 0xFF reads as -1.
    case BUFFER_S8: InitInt32(*out, static_cast<int8_t>(bytes[0])); break;
    case BUFFER_U16: InitInt32(*out, static_cast<int32_t>(GetLE(bytes, 2))); break;
    case BUFFER_S16: InitInt32(*out, static_cast<int16_t>(GetLE(bytes, 2))); break;
    // Kept as int64 so that 0xFFFFFFFF reads as 4294967295 and not as -1.
    case BUFFER_U32: InitInt64(*out, static_cast<int64_t>(GetLE(bytes, 4))); break;
    case BUFFER_S32: InitInt32(*out, static_cast<int32_t>(static_cast<uint32_t>(GetLE(bytes, 4)))); break;
    case BUFFER_F16: InitReal(*out, HalfToFloat(static_cast<uint16_t>(GetLE(bytes, 2)))); break;
    case BUFFER_F32: {
        float f;
        std::memcpy(&f, bytes, 4);
        InitReal(*out, f);
        break;
    }
    case BUFFER_F64: {
        double d;
        std::memcpy(&d, bytes, 8);
        InitReal(*out, d);
        break;
    }
    case BUFFER_BOOL: InitInt32(*out, bytes[0]); break;
    // Stored values from 2^63 up come out negative, because the script integer is signed.
    case BUFFER_U64: InitInt64(*out, static_cast<int64_t>(GetLE(bytes, 8))); break;
    default: InitReal(*out, 0.0); break;
    }
}

void SetTextValue(RValue* out, const uint8_t* start, int32_t length)
{
    // The stored bytes need not end in a zero, so a terminated copy is made for setting the
    // string.
    char* copy = new char[static_cast<size_t>(length) + 1];
    std::memcpy(copy, start, static_cast<size_t>(length));
    copy[length] = 0;
    InitUndefined(*out);
    SetStringRValue(out, copy);
    delete[] copy;
}
