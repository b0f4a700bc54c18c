// The profiler: a tree of timed probes (built-in functions, code objects and
// named regions of the frame loop), keyed by path, measured per frame. The
// results go to the debugger in every status reply (and are then reset) and,
// with "-profiledump", to a text report written every few seconds.
//
// A probe key is a 32-bit word with the kind in the top 4 bits and the id in
// the low 28; outside the key the probe is numbered id + kind x 100000.
// Probe sites test g_ProfilerActive first, so a disabled profiler costs one
// test per site. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vm/debug_reply.h"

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

class Profiler {
public:
    // `dumpFile` null for no report; the report period in seconds (0 or
    // less: no periodic report). A bare file name goes to the save folder.
    static void Init(const char* dumpFile, int32_t dumpIntervalSeconds);
    static void BeginFrame();
    static void EndFrame();
    static void BeginStep();
    static void EndStep();
    static int64_t BeginProbe(uint32_t kind, uint32_t id);
    static void EndProbe();
    static void AddSample(uint32_t kind, uint32_t id, int64_t micros);
    static void SetSuspended(bool suspended);
    static void SetEnabled(bool enabled);
    // The status reply's profiler section (a single s32 0 during a frame or
    // before any measured frame); resets the measurements it sends.
    static void WriteSection(DebugReplyBuffer& out);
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
