/*
 * Routes the runtime's heap and random-number calls through process-wide function pointers, and
 * builds file reading, string copying, random ranges, easing, angle wrapping and colour arithmetic
 * on top. SP_MALLOC and SP_CALLOC end in spMalloc, which picks its hook at the moment of the call,
 * and blocks go back through spFree. The pointers are plain globals without locking, and the
 * allocation and free hooks must match: changing them while blocks are live hands those blocks to
 * a function that did not allocate them. Colour setters and adders that take floats finish in
 * spColor_clamp, while plain colour copies keep their source values.
 */
#include "skeleton/extension.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

float DefaultRandom()
{
    return static_cast<float>(rand()) / 32767.0f;
}

spDebugMallocFn debugMallocHook = nullptr;
spMallocFn mallocHook = malloc;
spReallocFn reallocHook = realloc;
spFreeFn freeHook = free;
spRandomFn randomHook = DefaultRandom;

}  // namespace

void* spMalloc(size_t size, const char* file, int line)
{
    if (debugMallocHook) return debugMallocHook(size, file, line);
    return mallocHook(size);
}

void* spCalloc(size_t count, size_t size, const char* file, int line)
{
    // Going through spMalloc rather than calloc keeps zeroed blocks on the installed hooks, so
    // spFree can take them back.
    void* block = spMalloc(count * size, file, line);
    if (block) memset(block, 0, count * size);
    return block;
}

void* spRealloc(void* block, size_t size)
{
    return reallocHook(block, size);
}

void spFree(void* block)
{
    freeHook(block);
}

float spRandom()
{
    return randomHook();
}

void spSetDebugMalloc(spDebugMallocFn hook) { debugMallocHook = hook; }
void spSetMalloc(spMallocFn hook) { mallocHook = hook; }
void spSetRealloc(spReallocFn hook) { reallocHook = hook; }
void spSetFree(spFreeFn hook) { freeHook = hook; }
void spSetRandom(spRandomFn hook) { randomHook = hook; }

char* spStrdup(const char* text)
{
    if (!text) return nullptr;
    size_t length = strlen(text);
    char* copy = SP_MALLOC(char, length + 1);
    memcpy(copy, text, length + 1);
    return copy;
}

void spSetString(char** target, const char* text)
{
    // The copy is made before the old text is freed, so text may be *target itself or point inside
    // it.
    char* copy = spStrdup(text);
    SP_FREE(*target);
    *target = copy;
}

bool spUtil_readFileChecked(const char* path, char** data, int* length)
{
    *data = nullptr;
    *length = 0;
    FILE* file = fopen(path, "rb");
    if (!file) return false;
    bool ok = false;
    // Stays -1 when seeking or telling fails, which skips the read but still closes the file.
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0) size = ftell(file);
    // The upper bound is the largest value that fits the int behind length.
    if (size >= 0 && size <= 0x7FFFFFFF && fseek(file, 0, SEEK_SET) == 0) {
        char* block = SP_MALLOC(char, size);
        // An empty file succeeds without a read, and its block is whatever the allocator gives for
        // zero bytes. Callers must therefore judge by the result, not by the pointer.
        if (size == 0 || (block && fread(block, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size))) {
            *data = block;
            *length = static_cast<int>(size);
            ok = true;
        } else {
            SP_FREE(block);
        }
    }
    fclose(file);
    return ok;
}

char* spUtil_readFile(const char* path, int* length)
{
    char* data = nullptr;
    spUtil_readFileChecked(path, &data, length);
    return data;
}

float spMath_random(float min, float max)
{
    return min + (max - min) * spRandom();
}

float spMath_randomTriangular(float min, float max)
{
    return spMath_randomTriangularWith(min, max, (min + max) * 0.5f);
}

float spMath_randomTriangularWith(float min, float max, float mode)
{
    float u = spRandom();
    float d = max - min;
    // Inverts the triangular distribution's cumulative curve, rising side first. With range 0 to
    // 10 and mode 5, u = 0.125 gives sqrt(0.125 * 10 * 5) = 2.5. When min, max and mode are equal,
    // the NaN quotient fails the test and the last line returns max.
    if (u <= (mode - min) / d) return min + sqrtf(u * d * (mode - min));
    return max - sqrtf((1 - u) * d * (max - mode));
}

float spMath_pow2Apply(float a)
{
    // Two parabolas meet at 0.5: 0.25 gives 0.125, and 0.75 gives t = -0.5 and so 0.875.
    if (a <= 0.5f) return (2 * a) * (2 * a) * 0.5f;
    float t = 2 * (a - 1);
    return 1 - t * t * 0.5f;
}

float spMath_pow2OutApply(float a)
{
    return 1 - (a - 1) * (a - 1);
}

float spMath_wrapDegrees(float degrees)
{
    // The bias keeps k positive for ordinary angles, so the int cast rounds down. For 270, k is
    // about 16383.75, which truncates to 16383 and removes one turn, giving -90. The constant
    // falls just short of a half so that 180 also loses a turn.
    double k = 16384.499999999996 - static_cast<double>(degrees / 360.0f);
    if (k > -2147483648.0 && k < 2147483647.0)
        return static_cast<float>(degrees - (16384 - static_cast<int>(k)) * 360.0);
    // Far outside the range the integer form cannot hold: wrap in floating point.
    if (!std::isfinite(degrees)) return degrees;
    return static_cast<float>(degrees - 360.0 * std::floor(degrees / 360.0 + 0.5));
}

float spMath_interpolate(float start, float end, float a)
{
    return start + (end - start) * spMath_pow2Apply(a);
}

spColor* spColor_create()
{
    // The components start out unset; alpha too must be assigned before a three-component setter
    // is used, because those clamp it.
    return SP_MALLOC(spColor, 1);
}

void spColor_dispose(spColor* color)
{
    if (color) SP_FREE(color);
}

void spColor_setFromFloats(spColor* color, float r, float g, float b, float a)
{
    color->r = r;
    color->g = g;
    color->b = b;
    color->a = a;
    spColor_clamp(color);
}

void spColor_setFromFloats3(spColor* color, float r, float g, float b)
{
    color->r = r;
    color->g = g;
    color->b = b;
    spColor_clamp(color);
}

void spColor_setFromColor(spColor* color, const spColor* other)
{
    *color = *other;
}

void spColor_setFromColor3(spColor* color, const spColor* other)
{
    color->r = other->r;
    color->g = other->g;
    color->b = other->b;
}

void spColor_addColor(spColor* color, const spColor* other)
{
    // Components are passed by value, so adding a colour to itself is well defined.
    spColor_addFloats(color, other->r, other->g, other->b, other->a);
}

void spColor_addFloats(spColor* color, float r, float g, float b, float a)
{
    color->r += r;
    color->g += g;
    color->b += b;
    color->a += a;
    spColor_clamp(color);
}

void spColor_addFloats3(spColor* color, float r, float g, float b)
{
    color->r += r;
    color->g += g;
    color->b += b;
    spColor_clamp(color);
}

static float Clamp01(float v)
{
    if (v < 0) return 0;
    if (v > 1) return 1;
    return v;
}

void spColor_clamp(spColor* color)
{
    color->r = Clamp01(color->r);
    color->g = Clamp01(color->g);
    color->b = Clamp01(color->b);
    color->a = Clamp01(color->a);
}
