/*
 * Plays the debugging tool's side of the wire. A request is framed and sent, its reply is read
 * into an Items cursor, and the helpers walk that cursor in the order of the fields. A read past
 * the end gives zero or empty text but still moves the cursor on, so a short reply shows as Ok()
 * being false. DebuggedRun keeps the game on its own thread, leaving the test's thread free to
 * exchange requests.
 */
#include "debugger_tool.h"

#include <chrono>
#include <thread>

#include "game_snippets.h"

std::string Items::Text()
{
    const uint32_t n = U32();
    // The length counts a closing byte that is left out of the text: 6 gives 5 characters and
    // moves on by 6.
    std::string t = n > 0 && at + n <= bytes.size() ? bytes.substr(at, n - 1) : std::string();
    at += n;
    return t;
}

std::string Items::Raw(size_t count)
{
    std::string t = at + count <= bytes.size() ? bytes.substr(at, count) : std::string();
    at += count;
    return t;
}

bool Tool::Connect(int port, const DebuggedRun& run)
{
    bool connected = false;
    while (!connected && run.Running()) connected = ConnectWithin(port, 100);
    return connected && EngineHandshake(*this);
}

void Tool::Command(uint32_t command, const std::string& payload)
{
    Send(U32(kDebugMagic) + U32(44) + U32(uint32_t(16 + payload.size())) + U32(command) + payload);
}

Items Tool::Request(uint32_t command, const std::string& payload)
{
    Command(command, payload);
    Items head{Read(8)};
    head.U32();
    // The length includes the 8 bytes already read, so 20 leaves 12 to fetch. With an empty head
    // it is 0, and the cursor set to 12 below makes Ok() false.
    const uint32_t length = head.U32();
    Items reply{head.bytes + (length > 8 ? Read(length - 8) : std::string())};
    reply.at = 12;
    return reply;
}

uint64_t EventAddress(Items d, const std::string& objectName, uint32_t type)
{
    const size_t tag = d.bytes.find(U32(0x4F424A5F), d.at);
    if (tag == std::string::npos) return 0;
    d.at = tag + 4;
    const uint32_t objects = d.U32();
    for (uint32_t o = 0; o < objects && d.Ok(); ++o) {
        d.at += 6 * 4;
        const std::string name = d.Text();
        for (uint32_t t = 0; t < 15; ++t) {
            const uint32_t events = d.U32();
            // Events that do not match are read too, since their texts vary in length and the next
            // item starts where they end.
            for (uint32_t e = 0; e < events; ++e) {
                d.U32();
                d.U32();
                const uint64_t address = d.U64();
                d.Text();
                if (name == objectName && t == type) return address;
            }
        }
    }
    return 0;
}

Held AskHeld(Tool& tool)
{
    Items r = tool.Request(11, U32(0));
    Held h;
    h.paused = r.U32() == 1;
    if (h.paused) {
        r.U32();
        r.U64();
        h.code = r.U64();
    }
    h.bytes = r.bytes;
    return h;
}

bool WaitHeld(Tool& tool, uint64_t code, Held* held)
{
    for (int i = 0; i < 2000; ++i) {
        const Held h = AskHeld(tool);
        if (h.bytes.empty()) return false;
        if (h.paused && (code == 0 || h.code == code)) {
            if (held != nullptr) *held = h;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

Status AskStatus(Tool& tool, int32_t flags, bool layerModel)
{
    Items r = tool.Request(1, U32(7) + U32(uint32_t(flags)));
    Status s;
    s.paused = r.U32() == 1;
    r.U32();
    if (layerModel) {
        // Reading the count moves the cursor by 4 before the sum is added: a count of 3 skips 4 +
        // 12 + 4 = 20 bytes.
        r.at += 4 * size_t(r.U32()) + 4;
    } else {
        r.U32();
    }
    r.U32();
    r.U64();
    if (layerModel) {
        const uint16_t count = r.Get<uint16_t>();
        for (uint16_t i = 0; i < count && r.Ok(); ++i) {
            const uint16_t category = r.Get<uint16_t>();
            s.events.emplace_back(category, r.Text());
        }
    }
    s.log = r.Text();
    s.rest = r;
    return s;
}

// A debugged game waits for the tool, whose checks may stop it midway.
constexpr int kDebuggedRunLimitSeconds = 120;

// The builder is held by reference and must outlive the thread, while arguments and files are
// copied. thread_ is the last member, so result_ and ended_ exist before the thread writes them.
DebuggedRun::DebuggedRun(GameBuilder& builder, const std::string& arguments, std::vector<SideFile> files)
    : thread_([this, &builder, arguments, files] {
          result_ = RunGameWithFiles(builder, arguments, files, "", kDebuggedRunLimitSeconds);
          ended_ = true;
      })
{
}

DebuggedRun::~DebuggedRun()
{
    if (thread_.joinable()) thread_.join();
}

const RunnerResult& DebuggedRun::Finish()
{
    if (thread_.joinable()) thread_.join();
    return result_;
}

std::string DebuggedGameHeader(const std::string& name, int port)
{
    return GameHeader(name, "debugoff 0") + "header port " + std::to_string(port) + "\n";
}
