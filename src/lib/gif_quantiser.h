// Colour reduction of GIF frames to 256 colours: the fixed colour cube
// (8 reds x 8 greens x 4 blues) and the NeuQuant self-organising map with
// three reserved entries (black, white and the first sampled colour).
// Pixels are 32-bit values with red in the lowest byte, then green, then blue.
#pragma once

#include <cstdint>
#include <vector>

struct GifColour {
    uint8_t red, green, blue;
};

// The colour-cube index of a pixel.
uint8_t Gif_CubeIndex(uint32_t pixel);
// The 256 colours of the cube, entry (r * 8 + g) * 4 + b.
const GifColour* Gif_CubePalette();

class GifQuantiser {
public:
    static constexpr int kNetSize = 256;
    static constexpr int kReserved = 3;
    static constexpr int kMinPixels = 503;

    // Learns the palette of the pixels sampling one in `samplingFactor`
    // (at least kMinPixels pixels).
    GifQuantiser(const std::vector<uint32_t>& pixels, int samplingFactor);

    // The palette in green order; the index of a colour is its position here.
    const GifColour* Palette() const { return palette_; }
    // The palette index nearest to a pixel.
    uint8_t Map(uint32_t pixel) const;

private:
    void Learn(const std::vector<uint32_t>& pixels, int samplingFactor);
    int Contest(double b, double g, double r);
    void MoveNeighbours(double alpha, int radius, int winner, double b, double g, double r);
    void BuildIndex();

    double network_[kNetSize][3];   // blue, green, red
    double bias_[kNetSize];
    double frequency_[kNetSize];
    int colourMap_[kNetSize][4];    // blue, green, red, entry number; sorted by green
    int greenIndex_[256];
    GifColour palette_[kNetSize];
};
