// Numeric conversions and integer arithmetic of the instruction handlers,
// written out so that no input is undefined behaviour: a double that is NaN
// or outside the target range converts to the most negative integer (what
// the processor's truncating conversion gives), integer operations wrap in
// two's complement, the most negative value divided by -1 gives itself and
// its remainder 0, and shift counts are masked to the operand width.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

#if defined(__x86_64__)
#include <emmintrin.h>

// The processor's truncating conversions, which give the most negative
// integer for NaN and out-of-range doubles themselves.
inline int64_t VM_TruncToInt64(double d) { return _mm_cvttsd_si64(_mm_set_sd(d)); }
inline int32_t VM_TruncToInt32(double d) { return _mm_cvttsd_si32(_mm_set_sd(d)); }
#else
inline int64_t VM_TruncToInt64(double d) {
  if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
  return int64_t(d);
}

inline int32_t VM_TruncToInt32(double d) {
  if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
  return int32_t(d);
}
#endif

inline int32_t VM_Add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t VM_Sub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t VM_Mul32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
inline int64_t VM_Add64(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
inline int64_t VM_Sub64(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
inline int64_t VM_Mul64(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }
inline int32_t VM_Neg32(int32_t a) { return int32_t(0u - uint32_t(a)); }
inline int64_t VM_Neg64(int64_t a) { return int64_t(0ull - uint64_t(a)); }

// Quotient and remainder truncating towards zero; the divisor is non-zero.
inline int32_t VM_Div32(int32_t a, int32_t b) { return (b == -1) ? VM_Neg32(a) : a / b; }
inline int64_t VM_Div64(int64_t a, int64_t b) { return (b == -1) ? VM_Neg64(a) : a / b; }
inline int32_t VM_Rem32(int32_t a, int32_t b) { return (b == -1) ? 0 : a % b; }
inline int64_t VM_Rem64(int64_t a, int64_t b) { return (b == -1) ? 0 : a % b; }

inline int32_t VM_Shl32(int32_t v, int64_t n) { return int32_t(uint32_t(v) << (n & 31)); }
inline int64_t VM_Shl64(int64_t v, int64_t n) { return int64_t(uint64_t(v) << (n & 63)); }
inline int32_t VM_Sar32(int32_t v, int64_t n) { return v >> (n & 31); }
inline int64_t VM_Sar64(int64_t v, int64_t n) { return v >> (n & 63); }
inline int32_t VM_Shr32(int32_t v, int64_t n) { return int32_t(uint32_t(v) >> (n & 31)); }
inline int64_t VM_Shr64(int64_t v, int64_t n) { return int64_t(uint64_t(v) >> (n & 63)); }

// The NaN that the ECMAScript forms store (bit pattern 0x7FFFFFFFFFFFFFFF).
inline double VM_NaN() {
  uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
  double d;
  __builtin_memcpy(&d, &bits, sizeof d);
  return d;
}
