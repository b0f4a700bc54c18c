// Shared helpers of the skeleton tests: the data folder, reading a
// fixture text, and a loaded atlas + reader + skeleton data disposed together.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "skeleton/atlas.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_json.h"

inline std::string FixturePath(const std::string& name)
{
    // ZK_SKELETON_DATA_DIR has to be defined by the build as text without a trailing slash.
    return std::string(ZK_SKELETON_DATA_DIR) + "/" + name;
}

inline std::string ReadFixture(const std::string& name)
{
    // Binary mode keeps line ends as stored, so text lengths match the file. A file that cannot be
    // opened gives an empty string.
    std::ifstream in(FixturePath(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct LoadedSkeleton {
    spAtlas* atlas = nullptr;
    spSkeletonJson* json = nullptr;
    spSkeletonData* data = nullptr;

    LoadedSkeleton(const std::string& atlasText, const std::string& jsonText)
    {
        // The atlas comes first because the reader is created on it.
        atlas = spAtlas_create(atlasText.data(), static_cast<int>(atlasText.size()), "", nullptr);
        json = spSkeletonJson_create(atlas);
        data = spSkeletonJson_readSkeletonData(json, jsonText.c_str());
    }
    ~LoadedSkeleton()
    {
        // Data is null when reading failed. Disposal runs in reverse order of creation.
        if (data) spSkeletonData_dispose(data);
        spSkeletonJson_dispose(json);
        spAtlas_dispose(atlas);
    }
    // A copy would dispose the same three raw pointers a second time.
    LoadedSkeleton(const LoadedSkeleton&) = delete;
    LoadedSkeleton& operator=(const LoadedSkeleton&) = delete;
    const char* Error() const { return json->error ? json->error : ""; }
};

inline std::unique_ptr<LoadedSkeleton> LoadHero()
{
    return std::make_unique<LoadedSkeleton>(ReadFixture("hero.atlas"), ReadFixture("hero.json"));
}
