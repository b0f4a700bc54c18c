/*
 * Times nested probes as a tree with one node for each distinct path, all held in the single state
 * P. BeginFrame opens a measured frame, BeginProbe finds or adds a node and pushes a stack entry,
 * EndProbe pops it and adds the elapsed time to the node, and EndFrame sums up the frame.
 * TakeSection serialises the totals and clears them, while DumpReport writes them as text and
 * leaves them in place. Time spent opening probes is gathered as overhead and kept out of the
 * probe, step and frame times.
 */
#include "core/profiler.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/debug_console.h"
#include "core/load_save.h"
#include "core/timing.h"

// Raised by BeginFrame, so enabling or resuming takes effect at the next frame, while disabling or
// suspending lowers it at once.
bool g_ProfilerActive = false;

namespace {

constexpr uint32_t kKindShift = 28;
constexpr uint32_t kIdMask = 0x0FFFFFFFu;
constexpr int64_t kMicrosPerSecond = 1000000;
constexpr size_t kInitialNodes = 128;
constexpr size_t kInitialRecords = 32768;

// Indexed by ProfileRegion, so the order must follow that enum. A region added there without a
// name here leaves a null pointer at the end, from which ProbeName would build a string.
const char* const kRegionNames[kRegionCount] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
    "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush",
    "SpriteDraw", "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process",
    "RoomSpeedSync", "DoAStep", "RoundTrip", "ProfileCode", "TickDebugger",
    "Start_Frame", "End_Frame",
};

struct ProfilerState {
    bool initialised = false;
    bool enabled = false;
    bool suspended = false;
    bool liveRecords = false;
    bool dumpMode = false;
    std::string dumpPath;
    int32_t dumpIntervalSeconds = 0;
    int64_t lastDumpTime = 0;
    int32_t frameCount = 0;
    int64_t totalFrameMicros = 0;
    // Sum of the times from one frame's start to the next one's, so it includes the frames
    // themselves.
    int64_t totalGapMicros = 0;
    int64_t stepStart = 0;
    int64_t stepMicros = 0;
    int64_t totalStepMicros = 0;
    int64_t frameStart = 0;
    // Time spent inside BeginProbe since the frame began. It is subtracted from start and end
    // times alike, so only the overhead that falls between them is removed.
    int64_t overheadMicros = 0;
    bool inFrame = false;
    int32_t currentNode = 0;
    // Node 0 is the root and stands for no probe. Links are indices because the vector may move
    // its nodes as it grows.
    std::vector<ProfileNode> nodes;
    std::vector<ProfileStackEntry> stack;
    std::vector<int32_t> records;
    std::string gamePath;
    ProfileNamer namer = nullptr;
};

ProfilerState P;

uint32_t KeyOf(uint32_t kind, uint32_t id)
{
    return (kind << kKindShift) | (id & kIdMask);
}

// Region 21 has the key 0x60000015 and comes out as 21 + 6 x 100000 = 600021.
uint32_t KeyNumber(uint32_t key)
{
    return (key & kIdMask) + (key >> kKindShift) * 100000u;
}

void ResetNodes()
{
    P.nodes.clear();
    P.nodes.reserve(kInitialNodes);
    P.nodes.push_back(ProfileNode{});
    P.currentNode = 0;
    P.stack.clear();
}

// The child of the current node for (kind, id), made when missing.
int32_t ChildOf(uint32_t kind, uint32_t id)
{
    const uint32_t key = KeyOf(kind, id);
    int32_t last = -1;
    // A linear walk of the siblings. When nothing matches, `last` is the tail, so the new child is
    // linked there and siblings keep the order in which they were first seen.
    for (int32_t i = P.nodes[size_t(P.currentNode)].firstChild; i >= 0; i = P.nodes[size_t(i)].nextSibling) {
        if (P.nodes[size_t(i)].key == key) return i;
        last = i;
    }
    ProfileNode node;
    node.key = key;
    const int32_t index = int32_t(P.nodes.size());
    P.nodes.push_back(node);
    if (last < 0)
        P.nodes[size_t(P.currentNode)].firstChild = index;
    else
        P.nodes[size_t(last)].nextSibling = index;
    return index;
}

std::string ProbeName(uint32_t key)
{
    const uint32_t kind = key >> kKindShift;
    const uint32_t id = key & kIdMask;
    if (kind == kProfileRegion && id < kRegionCount) return std::string("[") + kRegionNames[id] + "]";
    if ((kind == kProfileCode || kind == kProfileBuiltin) && P.namer != nullptr) {
        std::string name = P.namer(kind, id);
        if (!name.empty()) return name;
    }
    return "<?>";
}

// Little-endian items of the status section.
struct SectionWriter {
    std::vector<uint8_t> bytes;
    void Put(const void* item, size_t size)
    {
        const auto* b = static_cast<const uint8_t*>(item);
        bytes.insert(bytes.end(), b, b + size);
    }
    void U32(uint32_t v) { Put(&v, 4); }
    void S32(int32_t v) { Put(&v, 4); }
    void F32(float v) { Put(&v, 4); }
};

void WriteLine(FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
void WriteLine(FILE* file, const char* format, ...)
{
    char line[1023];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(file, "%s\n", line);
}

} // namespace

void Profiler_SetGamePath(const std::string& path)
{
    P.gamePath = path;
}

void Profiler::Init(const char* dumpFile, int32_t dumpIntervalSeconds, bool liveRecords)
{
    // The path and the namer survive the reset, so both may be set before Init.
    const std::string gamePath = P.gamePath;
    const ProfileNamer namer = P.namer;
    P = ProfilerState();
    P.gamePath = gamePath;
    P.namer = namer;
    P.initialised = true;
    P.dumpMode = dumpFile != nullptr && *dumpFile != '\0';
    P.liveRecords = !P.dumpMode && liveRecords;
    P.dumpIntervalSeconds = dumpIntervalSeconds;
    P.stack.reserve(10);
    ResetNodes();
    g_ProfilerActive = false;
    if (P.liveRecords) P.records.reserve(kInitialRecords);
    if (P.dumpMode) {
        P.enabled = true;
        const std::string name = dumpFile;
        P.dumpPath = name.find('/') != std::string::npos ? name : LoadSave_SavePath(name.c_str());
    }
}

void Profiler::SetNamer(ProfileNamer namer)
{
    P.namer = namer;
}

void Profiler::BeginFrame()
{
    if (!P.enabled || P.suspended) {
        g_ProfilerActive = false;
        // Zero marks that no earlier frame start is known, which keeps time spent disabled out of
        // the gap total.
        P.frameStart = 0;
        return;
    }
    P.inFrame = true;
    P.overheadMicros = 0;
    g_ProfilerActive = true;
    P.stack.clear();
    P.currentNode = 0;
    const int64_t now = Timing_Time();
    if (P.frameStart != 0) P.totalGapMicros += now - P.frameStart;
    P.frameStart = now;
}

// Leaves the test of g_ProfilerActive to the caller. Without a matching EndProbe or CloseProbes,
// later probes become children of this one until BeginFrame clears the stack.
int64_t Profiler::BeginProbe(uint32_t kind, uint32_t id)
{
    const int64_t t0 = Timing_Time();
    if (P.nodes.empty()) ResetNodes();
    const int32_t node = ChildOf(kind, id);
    P.currentNode = node;
    // With t0 = 1000 and 20 of overhead so far, start is 980. If this call costs 5 and opening one
    // nested probe another 5, the overhead becomes 30, and an EndProbe at 1100 gets 1100 - 30 -
    // 980 = 90: the 100 elapsed less the 10 spent on opening.
    const int64_t start = t0 - P.overheadMicros;
    P.stack.push_back({kind, id, node, start});
    P.overheadMicros += Timing_Time() - t0;
    return start;
}

void Profiler::EndProbe()
{
    const int64_t t = Timing_Time();
    if (P.stack.empty()) return;
    const ProfileStackEntry top = P.stack.back();
    P.stack.pop_back();
    const int32_t d = int32_t(t - P.overheadMicros - top.start);
    if (top.node >= 0 && size_t(top.node) < P.nodes.size()) {
        ProfileNode& n = P.nodes[size_t(top.node)];
        n.calls += 1;
        // Widened through int64_t so that a negative d lowers the total: -3 adds 2^64 - 3, which
        // wraps round to subtracting 3.
        n.totalMicros += uint64_t(int64_t(d));
        n.frameMicros += d;
    }
    P.currentNode = P.stack.empty() ? 0 : P.stack.back().node;
}

int32_t Profiler::OpenProbe(uint32_t kind, uint32_t id)
{
    const int32_t depth = int32_t(P.stack.size());
    BeginProbe(kind, id);
    return depth;
}

// Does nothing when the stack is already no deeper than `depth`, so a site may call it after its
// probes were closed or cleared.
void Profiler::CloseProbes(int32_t depth)
{
    while (int32_t(P.stack.size()) > depth) EndProbe();
}

void Profiler::BeginStep()
{
    P.stepStart = Timing_Time() - P.overheadMicros;
    P.stepMicros = 0;
    BeginProbe(kProfileRegion, kRegionDoAStep);
}

void Profiler::EndStep()
{
    EndProbe();
    P.stepMicros = Timing_Time() - (P.overheadMicros + P.stepStart);
    P.totalStepMicros += P.stepMicros;
}

void Profiler::EndFrame()
{
    P.inFrame = false;
    // A frame in which the profiler was switched off is not counted, though probe times already
    // added to the nodes stay there.
    if (!g_ProfilerActive) return;
    ++P.frameCount;
    const int64_t now = Timing_Time();
    P.totalFrameMicros += now - P.overheadMicros - P.frameStart;
    if (P.liveRecords) {
        // A record is the frame time, the step time and the node count, then three words a node
        // when there is more than the root: 4 nodes make 3 + 4 x 3 = 15 words.
        P.records.push_back(int32_t(now - P.frameStart - P.overheadMicros));
        P.records.push_back(int32_t(P.stepMicros));
        P.records.push_back(int32_t(P.nodes.size()));
        if (P.nodes.size() > 1) {
            for (ProfileNode& n : P.nodes) {
                P.records.push_back(int32_t(KeyNumber(n.key)));
                P.records.push_back(n.frameMicros);
                n.frameMicros = 0;
                // The sibling index goes in the high half and the child index in the low half,
                // with -1 as 0xFFFF: sibling 3 and no child give 3 x 65536 + 65535 = 262143.
                P.records.push_back(int32_t((uint32_t(n.nextSibling) & 0xFFFF) * 65536u +
                                            (uint32_t(n.firstChild) & 0xFFFF)));
            }
        }
    }
    if (P.dumpMode && P.dumpIntervalSeconds > 0) {
        if (P.frameCount == 1) {
            P.lastDumpTime = now;
        } else if (now - P.lastDumpTime > int64_t(P.dumpIntervalSeconds) * kMicrosPerSecond) {
            DumpReport();
            P.lastDumpTime = now;
        }
    }
}

void Profiler::AddSample(uint32_t kind, uint32_t id, int64_t micros)
{
    if (!g_ProfilerActive) return;
    if (P.nodes.empty()) ResetNodes();
    // Credits a time the caller measured to a child of the current node. The child does not become
    // current and nothing is pushed, so no EndProbe belongs to it.
    ProfileNode& n = P.nodes[size_t(ChildOf(kind, id))];
    n.calls += 1;
    n.totalMicros += uint64_t(micros);
    n.frameMicros += int32_t(micros);
}

void Profiler::SetSuspended(bool suspended)
{
    P.suspended = suspended;
    if (suspended) g_ProfilerActive = false;
}

void Profiler::SetEnabled(bool enabled)
{
    P.enabled = enabled;
    if (!enabled) g_ProfilerActive = false;
}

std::vector<uint8_t> Profiler::TakeSection()
{
    SectionWriter out;
    if (P.inFrame || P.frameCount == 0) {
        out.S32(0);
        return std::move(out.bytes);
    }
    out.S32(P.frameCount);
    out.F32(float(double(P.totalFrameMicros) / 1000.0));
    out.F32(float(double(P.totalStepMicros) / 1000.0));
    out.F32(float(double(P.totalGapMicros) / 1000.0));
    out.S32(int32_t(P.nodes.size()));
    if (P.nodes.size() > 1) {
        for (const ProfileNode& n : P.nodes) {
            out.U32(KeyNumber(n.key));
            out.U32(uint32_t(n.calls));
            out.U32(uint32_t(n.totalMicros));
            out.S32(n.firstChild);
            out.S32(n.nextSibling);
        }
    }
    // The records follow the flag without a length of their own; the frame count at the head of
    // the section tells how many there are.
    if (P.liveRecords) {
        out.U32(1);
        for (int32_t r : P.records) out.S32(r);
        P.records.clear();
    } else {
        out.U32(0);
    }
    P.frameCount = 0;
    P.totalFrameMicros = P.totalStepMicros = P.totalGapMicros = 0;
    ResetNodes();
    return std::move(out.bytes);
}

void Profiler::DumpReport()
{
    FILE* file = std::fopen(P.dumpPath.c_str(), "w");
    OutputConsole->Output("Dumping profile data to %s\n", P.dumpPath.c_str());
    if (file == nullptr) {
        OutputConsole->Output("...FAILED to open file\n");
        return;
    }
    struct Entry {
        uint32_t key;
        uint64_t calls;
        uint64_t micros;
    };
    std::vector<Entry> entries;
    // Starts past the root. A probe reached by several paths has several nodes, which are merged
    // by key into one report line.
    for (size_t i = 1; i < P.nodes.size(); ++i) {
        const ProfileNode& n = P.nodes[i];
        auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.key == n.key; });
        if (it == entries.end())
            entries.push_back({n.key, n.calls, n.totalMicros});
        else {
            it->calls += n.calls;
            it->micros += n.totalMicros;
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.micros > b.micros; });
    const double frames = double(P.frameCount);
    WriteLine(file, "%s (%s)\n", P.gamePath.c_str(), "Win32");
    WriteLine(file, "%-30s %d", "Frame Count:", P.frameCount);
    WriteLine(file, "%-30s %d", "Frame total ms:", int32_t(P.totalFrameMicros / 1000));
    WriteLine(file, "%-30s %.2f", "Average frame time(ms):", (double(P.totalFrameMicros) / 1000.0) / frames);
    WriteLine(file, "%-30s %.2f", "Average step time(ms):", (double(P.totalStepMicros) / 1000.0) / frames);
    WriteLine(file, "%s", "");
    WriteLine(file, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    for (const Entry& e : entries) {
        // 6000 microseconds in 4 calls over 2 frames print as 3.000 ms a frame, 1.500 ms a call
        // and 2.000 calls a frame.
        WriteLine(file, "%-50s %-12.3f %-12.3f %.3f", ProbeName(e.key).c_str(), double(e.micros) / frames * 0.001,
                  double(e.micros) / double(e.calls) * 0.001, double(e.calls) / frames);
    }
    std::fclose(file);
}

// Writes the report even when no period was set. It must run before Shutdown, which clears the
// path and the nodes.
void Profiler::FinalDump()
{
    if (P.initialised && P.dumpMode && !P.dumpPath.empty()) DumpReport();
}

void Profiler::Shutdown()
{
    if (!P.initialised) return;
    const std::string gamePath = P.gamePath;
    const ProfileNamer namer = P.namer;
    P = ProfilerState();
    P.gamePath = gamePath;
    P.namer = namer;
    g_ProfilerActive = false;
}

const std::vector<ProfileNode>& Profiler::Nodes()
{
    return P.nodes;
}

int32_t Profiler::FrameCount()
{
    return P.frameCount;
}

const std::string& Profiler::DumpPath()
{
    return P.dumpPath;
}
