// Runs a fuzz target's entry without libFuzzer: on each file given, on
// every file of each folder given, and with "-random N" on N inputs of
// random bytes drawn from a fixed seed. A target reports a fault by
// stopping the process, so a clean exit means every input passed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void RunFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-random" && i + 1 < argc) {
            const long count = std::strtol(argv[++i], nullptr, 10);
            std::mt19937 random(12345);
            for (long n = 0; n < count; ++n) {
                std::vector<uint8_t> bytes(64 + random() % 448);
                for (uint8_t& b : bytes) b = uint8_t(random());
                LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            }
            continue;
        }
        const std::filesystem::path path(arg);
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file()) RunFile(entry.path());
        } else {
            RunFile(path);
        }
    }
    return 0;
}
