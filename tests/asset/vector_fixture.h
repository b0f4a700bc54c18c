// Hand-built vector blocks: little-endian words appended in order, with small
// helpers for the records tests use again and again.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

struct VectorBlock {
    std::vector<uint8_t> bytes;

    VectorBlock& U(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    VectorBlock& I(int32_t v) { return U(static_cast<uint32_t>(v)); }
    VectorBlock& F(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U(v);
    }
    VectorBlock& Words(std::initializer_list<uint32_t> words)
    {
        for (uint32_t w : words)
            U(w);
        return *this;
    }
    VectorBlock& Floats(std::initializer_list<float> values)
    {
        for (float f : values)
            F(f);
        return *this;
    }
    // Raw bytes padded with zeros to a multiple of 4.
    VectorBlock& Raw(const std::vector<uint8_t>& raw)
    {
        bytes.insert(bytes.end(), raw.begin(), raw.end());
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
        return *this;
    }
    // The tables word (no tables) and, for versions other than 4, the version.
    VectorBlock& Header(int32_t version)
    {
        if (version == 4)
            return U(0);
        return U(0x80000000u).I(version);
    }
    // A six-value matrix stored as nine floats.
    VectorBlock& Matrix(float a, float b, float tx, float c, float d, float ty)
    {
        return Floats({a, b, tx, c, d, ty, 0, 0, 1});
    }
    // Timeline header: stored word, frame count, bounds in twips, masks.
    VectorBlock& Timeline(uint32_t frames, float xmin, float xmax, float ymin, float ymax, uint32_t masks = 0,
                          int32_t maskWidth = 0, int32_t maskHeight = 0)
    {
        U(0x1234).U(frames).Floats({xmin, xmax, ymin, ymax}).U(masks).I(maskWidth).I(maskHeight);
        return *this;
    }
    // A frame of `objects` objects (written next by Object).
    VectorBlock& Frame(uint32_t objects, float xmin = 0, float xmax = 0, float ymin = 0, float ymax = 0)
    {
        return U(objects).Floats({xmin, xmax, ymin, ymax});
    }
    // A present object with an identity colour transform and a scale-only
    // matrix.
    VectorBlock& Object(int32_t item, int32_t depth, int32_t clipDepth, float scale = 1.0f, float tx = 0,
                        float ty = 0)
    {
        Words({1, static_cast<uint32_t>(item), static_cast<uint32_t>(depth), static_cast<uint32_t>(clipDepth)});
        Words({256, 256, 256, 256, 0, 0, 0, 0});
        Floats({0, 0, 0, 0});
        return Matrix(scale, 0, tx, 0, scale, ty);
    }
};
