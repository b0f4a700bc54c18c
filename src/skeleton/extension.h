// Support services of the skeletal-animation runtime: the replaceable
// allocation, random and file hooks every runtime unit goes through, the
// string copy, the random and easing helpers, and the colour record.
//
// The hooks are process-wide function pointers with C library defaults; the
// engine installs its own allocator once at start-up, before any runtime use.
// Every allocation names the source unit and line that makes it; with a debug
// allocation hook installed the plain allocation hook is never called.
#pragma once

#include <cstddef>

using spDebugMallocFn = void* (*)(size_t size, const char* file, int line);
using spMallocFn = void* (*)(size_t size);
using spReallocFn = void* (*)(void* block, size_t size);
using spFreeFn = void (*)(void* block);
using spRandomFn = float (*)();

void* spMalloc(size_t size, const char* file, int line);
void* spCalloc(size_t count, size_t size, const char* file, int line);
void* spRealloc(void* block, size_t size);
void spFree(void* block);
float spRandom();

void spSetDebugMalloc(spDebugMallocFn hook);
void spSetMalloc(spMallocFn hook);
void spSetRealloc(spReallocFn hook);
void spSetFree(spFreeFn hook);
void spSetRandom(spRandomFn hook);

#define SP_MALLOC(T, n) (static_cast<T*>(spMalloc(sizeof(T) * static_cast<size_t>(n), __FILE__, __LINE__)))
#define SP_CALLOC(T, n) (static_cast<T*>(spCalloc(static_cast<size_t>(n), sizeof(T), __FILE__, __LINE__)))
#define SP_NEW(T) SP_CALLOC(T, 1)
#define SP_REALLOC(p, T, n) (static_cast<T*>(spRealloc((p), sizeof(T) * static_cast<size_t>(n))))
#define SP_FREE(p) spFree(const_cast<void*>(static_cast<const void*>(p)))

// A copy of the text from the runtime's allocator (null for null).
char* spStrdup(const char* text);
// Replaces *target (freed) with a copy of text.
void spSetString(char** target, const char* text);

// Reads a whole file ("rb") into a block from spMalloc, without terminator.
// Null when the file cannot be opened or read; *length is the byte count.
char* spUtil_readFile(const char* path, int* length);
// The same read, telling an unreadable file (false) from an empty one.
bool spUtil_readFileChecked(const char* path, char** data, int* length);

float spMath_random(float min, float max);
float spMath_randomTriangular(float min, float max);
float spMath_randomTriangularWith(float min, float max, float mode);
float spMath_interpolate(float start, float end, float a);
float spMath_pow2Apply(float a);
float spMath_pow2OutApply(float a);
// Brings an angle in degrees into [-180, 180) (180 becomes -180).
float spMath_wrapDegrees(float degrees);

constexpr float SP_PI = 3.1415927f;
constexpr float SP_PI2 = 6.2831855f;
constexpr float SP_DEG_RAD = 0.017453292f;
constexpr float SP_RAD_DEG = 57.295776f;

// A colour of four float components, nominally 0..1.
struct spColor {
    float r, g, b, a;
};

spColor* spColor_create();
void spColor_dispose(spColor* color);
void spColor_setFromFloats(spColor* color, float r, float g, float b, float a);
void spColor_setFromFloats3(spColor* color, float r, float g, float b);
void spColor_setFromColor(spColor* color, const spColor* other);
void spColor_setFromColor3(spColor* color, const spColor* other);
void spColor_addColor(spColor* color, const spColor* other);
void spColor_addFloats(spColor* color, float r, float g, float b, float a);
void spColor_addFloats3(spColor* color, float r, float g, float b);
void spColor_clamp(spColor* color);
