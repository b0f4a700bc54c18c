// The profiler: a tree of timed probes (built-in functions, code objects and
// named regions of the frame loop), keyed by path, measured per frame. The
// results go to the debugger in every status reply (and are then reset) and,
// with "-profiledump", to a text report written every few seconds.
//
// A probe key is a 32-bit word with the kind in the top 4 bits and the id in
// the low 28; outside the key the probe is numbered id + kind x 100000.
// Probe sites test g_ProfilerActive first (ProfileProbe does), so a disabled
// profiler costs one predictable branch per site. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum ProfileKind : uint32_t {
    kProfileBuiltin = 0,
    kProfileCode = 1,
    kProfileRegion = 6,
};

// Named regions (kind 6) by id, the ids the probe sites pass.
enum ProfileRegion : uint32_t {
    kRegionHandleCollision,
    kRegionCollisionInstance,
    kRegionComputeBoundingBox,
    kRegionPreciseCollision,
    kRegionHandleStep,
    kRegionHandleInstanceMovement,
    kRegionPhysicsWorldUpdate,
    kRegionUpdateActiveLists,
    kRegionHandleAlarm,
    kRegionHandleMouse,
    kRegionHandleOther,
    kRegionParticleSystemUpdateAll,
    kRegionDrawRoom,
    kRegionDrawTheRoom,
    kRegionGraphicsFlush,
    kRegionSpriteDraw,
    kRegionSpriteDrawSimple,
    kRegionSoundTick,
    kRegionProcessMessages,
    kRegionMainloopProcess,
    kRegionRoomSpeedSync,
    kRegionDoAStep,
    kRegionRoundTrip,
    kRegionProfileCode,
    kRegionTickDebugger,
    kRegionStartFrame,
    kRegionEndFrame,
    kRegionCount,
};

struct ProfileNode {
    uint32_t key = 0;
    uint64_t calls = 0;
    uint64_t totalMicros = 0;
    int32_t firstChild = -1;
    int32_t nextSibling = -1;
    int32_t frameMicros = 0;
};

struct ProfileStackEntry {
    uint32_t kind;
    uint32_t id;
    int32_t node;
    int64_t start;
};

extern bool g_ProfilerActive;

// The names of built-in (kind 0) and code (kind 1) probes for the report;
// empty for an id that has none. Installed by the runner.
using ProfileNamer = std::string (*)(uint32_t kind, uint32_t id);

class Profiler {
public:
    // `dumpFile` null for no report; the report period in seconds (0 or
    // less: no periodic report). A bare file name goes to the save folder.
    // `liveRecords`: per-frame records for the debugger (older games without
    // a report file).
    static void Init(const char* dumpFile, int32_t dumpIntervalSeconds, bool liveRecords);
    static void SetNamer(ProfileNamer namer);
    static void BeginFrame();
    static void EndFrame();
    static void BeginStep();
    static void EndStep();
    static int64_t BeginProbe(uint32_t kind, uint32_t id);
    static void EndProbe();
    // Opens a probe and returns the depth of the probe stack below it, for
    // CloseProbes: sites that may be left by an exception (or whose inner
    // probes may be) close everything they opened with it.
    static int32_t OpenProbe(uint32_t kind, uint32_t id);
    static void CloseProbes(int32_t depth);
    static void AddSample(uint32_t kind, uint32_t id, int64_t micros);
    static void SetSuspended(bool suspended);
    static void SetEnabled(bool enabled);
    // The status reply's profiler section as little-endian bytes (a single
    // s32 0 during a frame or before any measured frame); resets the
    // measurements it holds.
    static std::vector<uint8_t> TakeSection();
    static void DumpReport();
    static void FinalDump();
    static void Shutdown();

    // Read access for the report and for tests.
    static const std::vector<ProfileNode>& Nodes();
    static int32_t FrameCount();
    static const std::string& DumpPath();
};

// The game file named in the report's first line.
void Profiler_SetGamePath(const std::string& path);

// A probe site: the probe is measured while the profiler is active, and
// closed (with any probe left open inside it) when the site is left.
class ProfileProbe {
public:
    ProfileProbe(uint32_t kind, uint32_t id)
    {
        if (g_ProfilerActive) [[unlikely]]
            depth_ = Profiler::OpenProbe(kind, id);
    }
    ~ProfileProbe()
    {
        if (depth_ >= 0) [[unlikely]]
            Profiler::CloseProbes(depth_);
    }
    ProfileProbe(const ProfileProbe&) = delete;
    ProfileProbe& operator=(const ProfileProbe&) = delete;

private:
    int32_t depth_ = -1;
};
