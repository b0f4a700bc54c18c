/*
 * Runs a game with its sound going to a file in a temporary directory, reads that file back as
 * floats and reduces the samples to the levels the output held. The capture comes first, and its
 * vector is then passed to the level functions. These share no state and build on one scan for
 * steady runs, differing in channel, tolerance and how they filter or print what it finds.
 */
#include "mix_capture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

std::vector<float> RunGameCapturingMix(GameBuilder& builder, RunnerResult* result,
                                       const std::vector<int16_t>& microphone)
{
    char pattern[] = "/tmp/zk_mix_XXXXXX";
    const char* dir = mkdtemp(pattern);
    // *result is left untouched on this path, so the caller still sees whatever it held before.
    if (dir == nullptr) return {};
    const std::string path = std::string(dir) + "/mix.raw";
    const std::string input = std::string(dir) + "/microphone.raw";
    {
        // The inner scope closes the stream, so the samples are flushed before the game opens the
        // file.
        std::ofstream out(input, std::ios::binary);
        out.write(reinterpret_cast<const char*>(microphone.data()),
                  static_cast<std::streamsize>(microphone.size() * sizeof(int16_t)));
    }
    *result = RunGame(builder, "",
                      "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + path + "' SDL_DISKAUDIOFILEIN='" + input + "'");
    const std::string bytes = FileBytes(path);
    // The division drops a trailing partial float.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return samples;
}

std::vector<MixRun> MixCapture_Runs(const std::vector<float>& samples, MixChannel channel, float tolerance,
                                    size_t minimum)
{
    const size_t frames = samples.size() / 2;
    auto same = [&](size_t a, size_t b) {
        const bool left = std::fabs(samples[2 * a] - samples[2 * b]) <= tolerance;
        const bool right = std::fabs(samples[2 * a + 1] - samples[2 * b + 1]) <= tolerance;
        return channel == MixChannel::Left ? left : channel == MixChannel::Right ? right : left && right;
    };
    std::vector<MixRun> runs;
    size_t start = 0;
    while (start < frames) {
        // Frames are compared with the run's first one, not their neighbour, so a slow drift ends
        // a run: with tolerance 0.1, levels 0, 0.08, 0.16 split before the third.
        size_t end = start + 1;
        while (end < frames && same(end, start)) ++end;
        if (end - start >= minimum) runs.push_back(MixRun{start, end - start, samples[2 * start], samples[2 * start + 1]});
        start = end;
    }
    return runs;
}

std::vector<float> MixCapture_ChannelLevels(const std::vector<float>& samples, MixChannel channel, size_t minimum)
{
    std::vector<float> levels;
    for (const MixRun& run : MixCapture_Runs(samples, channel, 1e-6f, minimum)) {
        const float level = channel == MixChannel::Right ? run.right : run.left;
        // Silent runs never enter levels, so 0.5, silence, 0.5 gives a single 0.5.
        if (std::fabs(level) > 1e-4f && (levels.empty() || std::fabs(levels.back() - level) > 1e-4f))
            levels.push_back(level);
    }
    return levels;
}

std::string MixCapture_StereoLevels(const std::vector<float>& samples, size_t minimum)
{
    // Also keeps a tiny negative value from printing as -0.0000, which would not match the silent
    // line below.
    auto shown = [](float level) { return std::fabs(level) < 5e-5f ? 0.0f : level; };
    std::string out;
    std::string last;
    for (const MixRun& run : MixCapture_Runs(samples, MixChannel::Both, 0.0f, minimum)) {
        char line[64];
        std::snprintf(line, sizeof line, "%.4f %.4f\n", shown(run.left), shown(run.right));
        // The rounded text is compared, so 0.50001 followed by 0.50002 gives one line. Silence
        // after a sound is kept, because out is no longer empty.
        if (line != last && !(out.empty() && std::string(line) == "0.0000 0.0000\n")) out += line;
        last = line;
    }
    return out;
}

std::string MixCapture_Describe(const std::vector<float>& samples)
{
    std::string out;
    for (const MixRun& run : MixCapture_Runs(samples, MixChannel::Left, 1e-6f, 101))
        out += std::to_string(run.start) + "+" + std::to_string(run.length) + ":" + std::to_string(run.left) + " ";
    return out + "\n";
}
