// A small remote-debugger tool for end-to-end tests: it talks the debugger
// protocol to the runner over loopback (connects, does the handshake, sends
// requests and reads replies) and runs the game on a thread of its own, so
// that the test can act as the tool while the game runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "loopback_client.h"
#include "runner_process.h"

inline constexpr uint32_t kDebugMagic = 0xBE11C0DE;

// Little-endian items of a reply, read in order.
struct Items {
    std::string bytes;
    size_t at = 0;
    template <typename T>
    T Get()
    {
        T v{};
        if (at + sizeof(T) <= bytes.size()) std::memcpy(&v, bytes.data() + at, sizeof(T));
        at += sizeof(T);
        return v;
    }
    uint32_t U32() { return Get<uint32_t>(); }
    int32_t S32() { return Get<int32_t>(); }
    uint64_t U64() { return Get<uint64_t>(); }
    float F32() { return Get<float>(); }
    std::string Text();
    std::string Raw(size_t count);
    bool Ok() const { return at <= bytes.size(); }
};

class DebuggedRun;

class Tool : public LoopbackClient {
public:
    // Connects as soon as the run's server listens, however long its start
    // takes on a busy machine: attempts go on while the runner runs (up to
    // its time limit); then does the handshake. False when either fails.
    bool Connect(int port, const DebuggedRun& run);
    std::string Read(size_t count) { return LoopbackClient::Read(count, 10000); }
    // A request without reply (pause, resume, breakpoints...).
    void Command(uint32_t command, const std::string& payload = "");
    // A request and its reply, positioned at the payload (offset 12).
    Items Request(uint32_t command, const std::string& payload = "");
};

// The code address of an object's event in the game description (command 2).
uint64_t EventAddress(Items description, const std::string& objectName, uint32_t type);

// The paused-state report (command 11 without extra flags): whether the
// game is held and the code address of the running script (all ones for
// none); no bytes once the game has gone.
struct Held {
    bool paused = false;
    uint64_t code = 0;
    std::string bytes;
};
Held AskHeld(Tool& tool);
// Asks until the game is held at `code` (any code for 0), for up to 20
// seconds; false on time-out or when the game has gone.
bool WaitHeld(Tool& tool, uint64_t code, Held* held = nullptr);

// The status exchange (command 1) of a layer-model game read up to its
// profiler section: the events and the log text.
struct Status {
    bool paused = false;
    std::vector<std::pair<uint16_t, std::string>> events;
    std::string log;
    Items rest;  // positioned at the profiler section
};
Status AskStatus(Tool& tool, int32_t flags, bool layerModel = true);

// Runs the game on a thread; joined when it goes (a failing check leaves the
// game held: the runner's time limit, generous for a slow start, ends it).
class DebuggedRun {
public:
    DebuggedRun(GameBuilder& builder, const std::string& arguments = "", std::vector<SideFile> files = {});
    ~DebuggedRun();
    // Waits for the game's end and returns what it printed.
    const RunnerResult& Finish();
    // Whether the runner has not ended yet.
    bool Running() const { return !ended_.load(); }

private:
    RunnerResult result_;
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

// A game header of a debugged game listening on the port.
std::string DebuggedGameHeader(const std::string& name, int port);
