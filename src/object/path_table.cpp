/*
 * Holds the paths in one vector whose positions are the path indices, and serves them by index or
 * name. Path_Load replaces the whole vector from file data and leaves it empty on failure, while
 * Path_Add and Path_Duplicate append through AppendNamed. Deleting empties a slot instead of
 * erasing it, so later indices keep their meaning. The slots own their paths: a pointer from
 * Path_Get ends with its path's deletion and with any reload or freeing of the table.
 */
#include "object/path_table.h"

#include <memory>
#include <vector>

#include "core/file_view.h"
#include "object/path.h"
#include "value/runtime_error.h"

namespace {

struct PathSlot {
    std::unique_ptr<CPath> path;
    std::string name;
    // Stays false for a path that Path_Assign creates in an empty slot; such a path reads as
    // "<undefined>" and Path_Find skips it.
    bool named = false;
};

std::vector<PathSlot> paths;

constexpr uint32_t kPointBytes = 12;

// True for empty slots too; use Path_Exists where a path must be present.
bool Valid(int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < paths.size();
}

int32_t AppendNamed(std::unique_ptr<CPath> path)
{
    // Taken before the push, so it is the new slot's own index: a table of 7 slots gives index 7
    // and "__newpath7".
    const int32_t index = static_cast<int32_t>(paths.size());
    PathSlot slot;
    slot.path = std::move(path);
    slot.name = "__newpath" + std::to_string(index);
    slot.named = true;
    paths.push_back(std::move(slot));
    return index;
}

void ReadRecord(const FileView& file, uint32_t offset, PathSlot& slot)
{
    const char* name = file.Text(file.U32(offset, "a path name"), "a path name");
    const int32_t kind = file.I32(offset + 4u, "a path record");
    const bool closed = file.U32(offset + 8u, "a path record") != 0;
    const int32_t precision = file.I32(offset + 12u, "a path record");
    const uint32_t count = file.U32(offset + 16u, "a path record");
    // The points follow five 4-byte fields. A record at 100 with 3 points has them at 120, 132 and
    // 144 and ends at 156.
    const uint64_t first = static_cast<uint64_t>(offset) + 20;
    // Must precede the allocation below, or a damaged count could ask for a huge vector. The
    // 64-bit product cannot wrap.
    file.Need(first, static_cast<uint64_t>(count) * kPointBytes, "a path's points");
    std::vector<PathPoint> points(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = first + static_cast<uint64_t>(i) * kPointBytes;
        points[i] = {file.F32(at, "a path point"), file.F32(at + 4, "a path point"), file.F32(at + 8, "a path point")};
    }
    slot.path = std::make_unique<CPath>();
    slot.path->SetStored(kind, closed, precision, std::move(points));
    slot.name = name ? name : "";
    slot.named = true;
}

} // namespace

bool Path_Load(const uint8_t* image, uint32_t imageSize, uint32_t payloadOffset, uint32_t payloadLength,
               std::string* error)
{
    Path_FreeAll();
    const FileView file{image, imageSize};
    try {
        file.Need(payloadOffset, payloadLength, "the PATH chunk");
        const uint32_t count = file.List(payloadOffset, "the PATH chunk's list");
        // The count itself takes 4 bytes: a 12-byte chunk holds at most 2 offsets, since 3 would
        // need 16.
        if (static_cast<uint64_t>(count) * 4 + 4 > payloadLength)
            throw FileDataError{"the PATH chunk's list is longer than the chunk"};
        paths.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t offset = file.U32(payloadOffset + 4 + static_cast<uint64_t>(i) * 4, "a path offset");
            // Offset 0 leaves the slot empty but still uses up its index.
            if (offset != 0) ReadRecord(file, offset, paths[i]);
        }
    } catch (const FileDataError& e) {
        // Drops the records read before the bad one, so no partial table remains.
        Path_FreeAll();
        if (error) *error = "PATH chunk: " + e.message;
        return false;
    }
    return true;
}

int32_t Path_Count()
{
    return static_cast<int32_t>(paths.size());
}

int32_t Path_CountLive()
{
    int32_t live = 0;
    for (const PathSlot& slot : paths)
        if (slot.path) ++live;
    return live;
}

bool Path_Exists(int32_t index)
{
    return Valid(index) && paths[static_cast<size_t>(index)].path != nullptr;
}

CPath* Path_Get(int32_t index)
{
    return Valid(index) ? paths[static_cast<size_t>(index)].path.get() : nullptr;
}

const char* Path_GetName(int32_t index)
{
    if (!Path_Exists(index) || !paths[static_cast<size_t>(index)].named) return "<undefined>";
    // Points into the slot's own string, so it must not be kept across a change to the table.
    return paths[static_cast<size_t>(index)].name.c_str();
}

int32_t Path_Find(const char* name)
{
    if (!name) return -1;
    for (size_t i = 0; i < paths.size(); ++i)
        if (paths[i].path && paths[i].named && paths[i].name == name) return static_cast<int32_t>(i);
    return -1;
}

int32_t Path_Add()
{
    return AppendNamed(std::make_unique<CPath>());
}

int32_t Path_Duplicate(int32_t index)
{
    const CPath* source = Path_Get(index);
    if (!source) return -1;
    auto copy = std::make_unique<CPath>();
    copy->Assign(*source);
    return AppendNamed(std::move(copy));
}

bool Path_Assign(int32_t target, int32_t source)
{
    const CPath* from = Path_Get(source);
    // An empty source fails here first, so assigning an empty slot to itself returns false without
    // the error below.
    if (!from || !Valid(target)) return false;
    if (target == source) {
        RaiseRuntimeError("ERROR: Can not assign a path to itself!");
        return false;
    }
    PathSlot& slot = paths[static_cast<size_t>(target)];
    if (!slot.path) slot.path = std::make_unique<CPath>();
    slot.path->Assign(*from);
    return true;
}

bool Path_Delete(int32_t index)
{
    if (!Path_Exists(index)) return false;
    paths[static_cast<size_t>(index)] = PathSlot();
    return true;
}

void Path_FreeAll()
{
    paths.clear();
    paths.shrink_to_fit();
}
