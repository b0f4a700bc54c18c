// A path: control points (position and a speed factor in percent) joined by
// straight segments or smoothed into quadratic curves, open or closed. Every
// change rebuilds the sampled polyline with the running distance of each
// point, and every query (the position at a fraction of the length) runs on
// that polyline.
#pragma once

#include <cstdint>
#include <vector>

struct PathPoint {
    float x = 0, y = 0, speed = 0;
};

struct PathSamplePoint {
    float x = 0, y = 0, speed = 0, distance = 0;
};

inline constexpr int32_t kPathSmooth = 1;
inline constexpr int32_t kPathMaxPrecision = 8;

class CPath {
public:
    // Frees the points; kind, closed and precision stay.
    void Clear();
    // 0 straight or 1 smooth; any other value is straight.
    void SetKind(int32_t kind);
    void SetClosed(bool closed);
    // Clamped to 0..8.
    void SetPrecision(int32_t precision);
    // Values as a game file stores them, without clamping.
    void SetStored(int32_t kind, bool closed, int32_t precision, std::vector<PathPoint> points);

    float GetLength() const { return length_; }
    int32_t GetCount() const { return static_cast<int32_t>(points_.size()); }
    int32_t GetKind() const { return kind_; }
    bool GetClosed() const { return closed_; }
    int32_t GetPrecision() const { return precision_; }
    // Control point n, or (0, 0, 1) outside the points.
    const PathPoint& GetPoint(int32_t n) const;
    const std::vector<PathSamplePoint>& Samples() const { return samples_; }

    // Point edits ignore indices outside the points (insertion also takes
    // the end).
    int32_t AddPoint(float x, float y, float speed);
    void InsertPoint(int32_t n, float x, float y, float speed);
    void ChangePoint(int32_t n, float x, float y, float speed);
    void DeletePoint(int32_t n);
    void Append(const CPath* other);
    void Assign(const CPath& other);

    // Position and speed at fraction t (clamped to 0..1) of the length;
    // (0, 0, 100) for an empty path.
    void GetPosition(float t, float* x, float* y, float* speed) const;
    float GetX(float t) const;
    float GetY(float t) const;
    float GetSpeed(float t) const;
    // Centre of the control points' bounding box; (0, 0) without points.
    void GetCentre(float* x, float* y) const;

    void Reverse();
    void Shift(float dx, float dy);
    // Mirror and flip turn the points about the centre; scale and rotate
    // work about the centre too (rotation counter-clockwise on screen).
    void Mirror();
    void Flip();
    void Scale(float xscale, float yscale);
    void Rotate(float degrees);

private:
    void Rebuild();
    void AppendSmooth();
    void Subdivide(int32_t depth, const PathPoint& a, const PathPoint& b, const PathPoint& c);
    template <typename Transform>
    void AboutCentre(Transform transform);

    std::vector<PathPoint> points_;
    std::vector<PathSamplePoint> samples_;
    int32_t kind_ = 0;
    bool closed_ = true;
    int32_t precision_ = 4;
    float length_ = 0;
};
