// Animation curves: a curve is a named list of channels; a channel maps a
// position x in [0, 1] to a value through its points, joined linearly
// (type 0 and any unknown type), by a centripetal Catmull-Rom spline
// (type 1) or by cubic Bezier segments (type 2, using each point's handles).
// A channel keeps a sampled polyline and evaluates on it; the polyline is
// rebuilt lazily, on the first evaluation after the channel or one of its
// points changed (each change takes a new serial from one counter).
//
// Curves, channels and points are collected script objects. The
// animation-curve table holds the curves of the game data and those made by
// scripts; a curve in the table is pinned in the object container.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "value/script_object.h"

constexpr int32_t OBJECT_KIND_ANIMCURVE = 11;
constexpr int32_t OBJECT_KIND_ANIMCURVE_CHANNEL = 12;
constexpr int32_t OBJECT_KIND_ANIMCURVE_POINT = 13;

enum AnimCurveType : int32_t { ANIMCURVE_LINEAR = 0, ANIMCURVE_CATMULL_ROM = 1, ANIMCURVE_BEZIER = 2 };

struct CurveSample {
    float x;
    float y;
};

// The change counter shared by curves, channels and points (and the other
// sequence objects): the next stamp, and the last one handed out.
int64_t AnimCurve_NextSerial();
int64_t AnimCurve_CurrentSerial();

class CurvePoint : public ScriptObject {
public:
    CurvePoint();
    void Free(bool deferred) override;
    void ThreadFree(bool deferred, GCDecrefList* decrefList) override;
    void MarkChanged() { serial = AnimCurve_NextSerial(); }

    int64_t serial = 0;
    float posx = 0, value = 0;
    float bezierInX = 0, bezierInY = 0, bezierOutX = 0, bezierOutY = 0;
};

class AnimationCurveChannel : public ScriptObject {
public:
    AnimationCurveChannel();
    bool Mark(uint32_t* bitset, int32_t bitCount) override;
    void Free(bool deferred) override;
    void ThreadFree(bool deferred, GCDecrefList* decrefList) override;
    void MarkChanged() { serial = AnimCurve_NextSerial(); }

    // Stores a point at the end of the list (with the collector's barrier).
    void AppendPoint(CurvePoint* point);
    // The value at x (clamped to [0, 1]) on the sampled polyline; a line
    // through the first or last two samples when x lies outside them; the
    // single sample's value with one sample, 0 with none.
    float Evaluate(float x);
    // The polyline, rebuilt first when stale.
    const std::vector<CurveSample>& GetSamples();
    bool SamplesStale() const;
    void RebuildSamples();

    bool hasName = false;
    std::string name;
    int32_t type = ANIMCURVE_LINEAR;
    int32_t iterations = 16;
    std::vector<CurvePoint*> points;
    std::vector<CurveSample> samples;
    int64_t serial = 0;
    int64_t sampledSerial = 0;
};

class AnimationCurve : public ScriptObject {
public:
    AnimationCurve();
    bool Mark(uint32_t* bitset, int32_t bitCount) override;
    void Free(bool deferred) override;
    void ThreadFree(bool deferred, GCDecrefList* decrefList) override;
    void MarkChanged() { serial = AnimCurve_NextSerial(); }

    void AppendChannel(AnimationCurveChannel* channel);

    int64_t serial = 0;
    int32_t index = -1;
    bool hasName = false;
    std::string name;
    std::vector<AnimationCurveChannel*> channels;
    bool createdInIDE = false;
};

// The animation-curve table.
// A new empty curve in the lowest free slot (the table doubles when full).
AnimationCurve* AnimationCurve_Create();
// Empties the slot holding the curve and unpins it; nothing when absent.
void AnimationCurve_Free(AnimationCurve* curve);
AnimationCurve* AnimationCurve_Get(int32_t index);
// The first named curve, in slot order, whose name equals `name`.
AnimationCurve* AnimationCurve_Find(const char* name);
int32_t AnimationCurve_FindIndex(const char* name);
bool AnimationCurve_IsInTable(const AnimationCurve* curve);
bool AnimationCurve_Exists(int32_t index);
const char* AnimationCurve_GetName(int32_t index);
int32_t AnimationCurve_Count();
// Puts a curve in the given slot (growing the table to reach it) and pins
// it; the curve's index becomes the slot. For the game data reader, which
// fills an empty table.
void AnimationCurve_Store(int32_t slot, AnimationCurve* curve);
// Unpins every curve and empties the table.
void AnimationCurve_ClearTable();
