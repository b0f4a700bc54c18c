/*
 * Reduces 32-bit pixels to 256 colours, either with a fixed cube or with a palette learned from
 * the pixels. The quantiser's constructor does all the work in a set order: it seeds the network,
 * trains it with Learn, rounds it into colourMap_, sorts that by green in BuildIndex and copies it
 * to palette_. Map changes nothing and relies on that sorted order and on greenIndex_ to search
 * outwards from the pixel's green. Network and map entries hold blue, green, red, while GifColour
 * starts with red.
 */
#include "lib/gif_quantiser.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kLearningCycles = 100;
constexpr int kRadiusBiasShift = 6;
// The radius carries 6 fraction bits so that it can shrink smoothly: 2048 stands for 32.
constexpr int kInitialRadius = 32 << kRadiusBiasShift;
constexpr int kRadiusDecrease = 30;
constexpr int kAlphaBias = 1024;
constexpr double kBeta = 1.0 / 1024.0;
constexpr double kBetaGamma = 1.0;
constexpr double kFloatMax = 3.4028234663852886e38;
constexpr int kPrimes[3] = {499, 491, 487};
constexpr int kLastPrime = 503;

struct CubeTable {
    GifColour colours[256];
    CubeTable()
    {
        // Each colour is the middle of its cell. Red step 0 gives 15, red step 7 gives 239 and
        // blue step 3 gives 223.
        for (int r = 0; r < 8; ++r)
            for (int g = 0; g < 8; ++g)
                for (int b = 0; b < 4; ++b)
                    colours[(r * 8 + g) * 4 + b] = {static_cast<uint8_t>((r + 0.5) * 255 * 0.125),
                                                     static_cast<uint8_t>((g + 0.5) * 255 * 0.125),
                                                     static_cast<uint8_t>((b + 0.5) * 255 * 0.25)};
    }
};

void Channels(uint32_t pixel, double* b, double* g, double* r)
{
    *r = pixel & 0xFF;
    *g = (pixel >> 8) & 0xFF;
    *b = (pixel >> 16) & 0xFF;
}

} // namespace

uint8_t Gif_CubeIndex(uint32_t pixel)
{
    const uint32_t r = pixel & 0xFF, g = (pixel >> 8) & 0xFF, b = (pixel >> 16) & 0xFF;
    // Keeps the top three bits of red and green and the top two of blue, matching the palette's
    // layout. Red 255, green 128, blue 64 gives 7 * 32 + 4 * 4 + 1 = 241.
    return static_cast<uint8_t>((r >> 5) * 32 + (g >> 5) * 4 + (b >> 6));
}

const GifColour* Gif_CubePalette()
{
    // Built on the first call and kept, so the returned pointer stays valid.
    static const CubeTable table;
    return table.colours;
}

GifQuantiser::GifQuantiser(const std::vector<uint32_t>& pixels, int samplingFactor)
{
    for (int c = 0; c < 3; ++c) {
        network_[0][c] = 0;
        network_[1][c] = 255;
        network_[2][c] = 0;
    }
    // The learning entries start as a grey ramp, from 0 at entry 3 to about 254 at entry 255.
    for (int i = kReserved; i < kNetSize; ++i)
        for (int c = 0; c < 3; ++c) network_[i][c] = (i - kReserved) * 255.0 / (kNetSize - kReserved);
    for (int i = 0; i < kNetSize; ++i) {
        frequency_[i] = 1.0 / kNetSize;
        bias_[i] = 0;
    }
    Learn(pixels, samplingFactor);
    for (int i = 0; i < kNetSize; ++i) {
        // The clamp matters for green, which BuildIndex uses as an index into greenIndex_.
        for (int c = 0; c < 3; ++c) colourMap_[i][c] = std::clamp(static_cast<int>(network_[i][c] + 0.5), 0, 255);
        colourMap_[i][3] = i;
    }
    BuildIndex();
    // Must follow BuildIndex, which reorders colourMap_: the position returned by Map has to name
    // the same colour in palette_.
    for (int i = 0; i < kNetSize; ++i)
        palette_[i] = {static_cast<uint8_t>(colourMap_[i][2]), static_cast<uint8_t>(colourMap_[i][1]),
                       static_cast<uint8_t>(colourMap_[i][0])};
}

void GifQuantiser::Learn(const std::vector<uint32_t>& pixels, int samplingFactor)
{
    const int n = static_cast<int>(pixels.size());
    if (n == 0 || samplingFactor < 1) return;
    int alpha = kAlphaBias;
    int biasedRadius = kInitialRadius;
    int radius = biasedRadius >> kRadiusBiasShift;
    if (radius <= 1) radius = 0;
    // With 10000 pixels and factor 10 there are 1000 samples, and alpha and the radius shrink
    // after every 10 of them.
    const int samples = n / samplingFactor;
    // With fewer samples than learning cycles there is no step between
    // decreases: alpha and the radius then stay at their starting values.
    const int delta = samples / kLearningCycles;
    // A prime step that does not divide n spreads the samples over the whole image and reaches
    // each position before any repeats. For n = 998, which is 2 * 499, the step is 491.
    int step = kLastPrime;
    for (int prime : kPrimes) {
        if (n % prime != 0) {
            step = prime;
            break;
        }
    }
    const int alphaDecrease = 30 + (samplingFactor - 1) / 3;
    int position = 0;
    for (int i = 0; i < samples; ++i) {
        double b, g, r;
        Channels(pixels[static_cast<size_t>(position)], &b, &g, &r);
        // The first sample becomes the third reserved entry, so its exact colour is in the
        // palette.
        if (i == 0) {
            network_[2][0] = b;
            network_[2][1] = g;
            network_[2][2] = r;
        }
        int winner = -1;
        // A sample equal to a reserved colour trains nothing: Contest is skipped and no entry
        // moves.
        for (int k = 0; k < kReserved && winner < 0; ++k)
            if (network_[k][0] == b && network_[k][1] == g && network_[k][2] == r) winner = k;
        if (winner < 0) winner = Contest(b, g, r);
        if (winner >= kReserved) {
            // Starts at 1, so the first winner takes the sample's colour completely; later ones
            // move part of the way.
            const double a = static_cast<double>(alpha) / kAlphaBias;
            double* entry = network_[winner];
            entry[0] -= (entry[0] - b) * a;
            entry[1] -= (entry[1] - g) * a;
            entry[2] -= (entry[2] - r) * a;
            if (radius > 0) MoveNeighbours(a, radius, winner, b, g, r);
        }
        position += step;
        while (position >= n) position -= n;
        if (delta > 0 && (i + 1) % delta == 0) {
            // With factor 10 the first decrease takes alpha from 1024 to 993, and the biased
            // radius goes from 2048 to 1980, which is a radius of 30.
            alpha -= alpha / alphaDecrease;
            biasedRadius -= biasedRadius / kRadiusDecrease;
            radius = biasedRadius >> kRadiusBiasShift;
            if (radius <= 1) radius = 0;
        }
    }
}

// Finds two entries in one pass: the one truly nearest, whose frequency and bias are updated, and
// the one nearest after subtracting the bias, which is returned for training. Reserved entries
// never compete, so the result is at least 3.
int GifQuantiser::Contest(double b, double g, double r)
{
    double bestDistance = kFloatMax;
    double bestBiased = kFloatMax;
    int bestPosition = kReserved;
    int bestBiasedPosition = kReserved;
    for (int i = kReserved; i < kNetSize; ++i) {
        const double* entry = network_[i];
        const double distance = std::abs(entry[0] - b) + std::abs(entry[1] - g) + std::abs(entry[2] - r);
        if (distance < bestDistance) {
            bestDistance = distance;
            bestPosition = i;
        }
        const double biased = distance - bias_[i];
        if (biased < bestBiased) {
            bestBiased = biased;
            bestBiasedPosition = i;
        }
        frequency_[i] -= kBeta * frequency_[i];
        // Bias grows on each pass, so an entry that is seldom nearest slowly gains an advantage
        // and is not left unused.
        bias_[i] += kBetaGamma * frequency_[i];
    }
    frequency_[bestPosition] += kBeta;
    // Being nearest costs a bias of 1, so the entry must be one unit closer to win as easily next
    // time.
    bias_[bestPosition] -= kBetaGamma;
    return bestBiasedPosition;
}

void GifQuantiser::MoveNeighbours(double alpha, int radius, int winner, double b, double g, double r)
{
    // Both bounds are exclusive. The lower one is at least 2, which keeps the reserved entries 0
    // to 2 from being moved.
    const int lo = std::max(winner - radius, kReserved - 1);
    const int hi = std::min(winner + radius, kNetSize);
    const double radiusSquared = static_cast<double>(radius) * radius;
    int up = winner + 1;
    int down = winner - 1;
    for (int m = 0; up < hi || down > lo; ++m) {
        // The pull weakens with distance from the winner. With radius 32 the direct neighbours (m
        // = 0) get the full alpha and those at m = 16 get 0.75 of it.
        const double a = alpha * (radiusSquared - static_cast<double>(m) * m) / radiusSquared;
        if (up < hi) {
            double* entry = network_[up++];
            entry[0] -= (entry[0] - b) * a;
            entry[1] -= (entry[1] - g) * a;
            entry[2] -= (entry[2] - r) * a;
        }
        if (down > lo) {
            double* entry = network_[down--];
            entry[0] -= (entry[0] - b) * a;
            entry[1] -= (entry[1] - g) * a;
            entry[2] -= (entry[2] - r) * a;
        }
    }
}

// Sorts the map by green with a selection sort and records for each green value where Map should
// start. A green in use points to the middle of its run, an unused one to the first entry above
// it. If entries 0 to 3 have green 0 and entry 4 has green 9, then greenIndex_[0] is 2 and values
// 1 to 8 give 4.
void GifQuantiser::BuildIndex()
{
    int previous = 0;
    int start = 0;
    for (int i = 0; i < kNetSize; ++i) {
        int smallest = i;
        for (int j = i + 1; j < kNetSize; ++j)
            if (colourMap_[j][1] < colourMap_[smallest][1]) smallest = j;
        if (smallest != i)
            for (int c = 0; c < 4; ++c) std::swap(colourMap_[i][c], colourMap_[smallest][c]);
        const int green = colourMap_[i][1];
        if (green != previous) {
            greenIndex_[previous] = (start + i) >> 1;
            for (int j = previous + 1; j < green; ++j) greenIndex_[j] = i;
            previous = green;
            start = i;
        }
    }
    // The loop stores a run when the next one begins, so the last run is closed here.
    greenIndex_[previous] = (start + kNetSize - 1) >> 1;
    for (int j = previous + 1; j < 256; ++j) greenIndex_[j] = kNetSize - 1;
}

uint8_t GifQuantiser::Map(uint32_t pixel) const
{
    const int r = pixel & 0xFF, g = (pixel >> 8) & 0xFF, b = (pixel >> 16) & 0xFF;
    // Above the largest possible distance, 3 * 255 = 765, so the first colour weighed is accepted.
    int bestDistance = 1000;
    int best = 0;
    // Weighs colour i, whose green lies greenGap from g; false when the green
    // gap alone is no nearer than the best, which ends the walk that way.
    const auto consider = [&](int i, int greenGap) {
        if (greenGap >= bestDistance) return false;
        const int* p = colourMap_[i];
        int distance = std::abs(greenGap) + std::abs(p[0] - b);
        // Red is added only if green and blue alone still beat the best.
        if (distance < bestDistance) {
            distance += std::abs(p[2] - r);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        return true;
    };
    // Walks up and down in turn. Green gaps only grow in either direction because the map is
    // sorted, so a refused gap ends that side by setting its index out of range.
    int up = greenIndex_[g];
    int down = up - 1;
    while (up < kNetSize || down >= 0) {
        if (up < kNetSize) up = consider(up, colourMap_[up][1] - g) ? up + 1 : kNetSize;
        if (down >= 0) down = consider(down, g - colourMap_[down][1]) ? down - 1 : -1;
    }
    return static_cast<uint8_t>(best);
}
