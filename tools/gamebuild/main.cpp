// gamebuild: writes a game data file from a readable game description.
//   gamebuild <description.txt> <output file>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "gamebuild/game_builder.h"

// Turns the description named by the first argument into bytes held in memory, then writes them to
// a temporary file that is renamed to the second argument. Parsing and building finish before any
// output is opened, so an exception there leaves the disk untouched. Returns 2 for a wrong
// argument count, 1 for a reported failure and 0 otherwise.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: gamebuild <description> <output file>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "gamebuild: cannot read %s\n", argv[1]);
        return 1;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> file;
    try {
        GameBuilder builder;
        GameDescription_Parse(text, builder);
        file = builder.Build();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        return 1;
    }
    const std::string out = argv[2];
    // For game.dat this gives game.dat.tmp, in the same directory, so the rename need not cross
    // filesystems.
    const std::string tmp = out + ".tmp";
    {
        // The enclosing block destroys the stream, and so closes the file, before the rename.
        std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
        o.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        if (!o) {
            std::fprintf(stderr, "gamebuild: cannot write %s\n", tmp.c_str());
            std::remove(tmp.c_str());
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "gamebuild: cannot write %s\n", out.c_str());
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
