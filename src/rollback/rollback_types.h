// The records shared by every rollback session: result codes, players,
// statistics, session events and the callbacks through which a session
// reaches the game.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum RollbackResult : int32_t {
    kRollbackOk = 0,
    kRollbackNoSession = 1,
    kRollbackPlayerOutOfRange = 3,
    kRollbackPredictionThreshold = 4,
    kRollbackUnsupported = 5,
    kRollbackNotSynchronized = 6,
    kRollbackInRollback = 7,
    kRollbackPlayerDisconnected = 9,
    kRollbackTooManySpectators = 10,
    kRollbackInvalidRequest = 11,
    kRollbackGenerationNotReady = 12,
    kRollbackInvalidUserToken = 13,
    kRollbackPreferencesTooLong = 14,
    kRollbackInputBeyondFrame = -1,
};

constexpr int kRollbackMaxSpectators = 32;
constexpr int kRollbackSpectatorHandleBase = 1000;
constexpr int kRollbackMaxPreferences = 800;
constexpr int kRollbackMaxChat = 128;
constexpr int kRollbackMaxEventText = 256;

enum RollbackPlayerKind : int32_t { kPlayerLocal = 0, kPlayerRemote = 1, kPlayerSpectator = 2 };

struct RollbackPlayer {
    int32_t kind = kPlayerLocal;
    int32_t number = 1;   // counted from 1
    uint32_t address = 0; // IPv4, network byte order
    uint16_t port = 0;
};

struct RollbackNetworkStats {
    int32_t sendQueueLength = 0;
    int32_t unused = 0;
    int32_t ping = 0;
    int32_t kbpsSent = 0;
    int32_t localFrameAdvantage = 0;
};

struct RollbackPlayerDiagnostics {
    int32_t player = 0;
    int32_t frameAdvantage = 0;
    int32_t ping = 0;
    int32_t remoteFps = 0;
    int32_t remoteFrameDelay = 0;
};

struct RollbackDiagnostics {
    int32_t kbpsSent = 0;
    int32_t kbpsReceived = 0;
    int32_t packetsSentPerSecond = 0;
    int32_t packetsReceivedPerSecond = 0;
    int32_t averageFps = 0;
    int32_t rolledBackFrames = 0;
    int32_t localFrameDelay = 0;
    int32_t framesWaited = 0;
    int32_t rejectedInputs = 0;
    int32_t relayPing = 0;
    int32_t remotePlayers = 0;
    // Written by the game: the instance section of the last saved state.
    int32_t stateBytes = 0;
    int32_t stateInstances = 0;
    std::vector<RollbackPlayerDiagnostics> players;
};

enum RollbackEventCode : int32_t {
    kEventConnectedToPeer = 1000,
    kEventSynchronizingWithPeer = 1001,
    kEventSynchronizedWithPeer = 1002,
    kEventRunning = 1003,
    kEventDisconnectedFromPeer = 1004,
    kEventTimeSync = 1005,
    kEventConnectionInterrupted = 1006,
    kEventConnectionResumed = 1007,
    kEventGameFull = 1008,
    kEventConnectedToRelay = 1009,
    kEventConnectionRefused = 1010,
    kEventProtocolNotSupported = 1011,
    kEventGameEnded = 1012,
    kEventChat = 1013,
    kEventPlayerPreferences = 1014,
    kEventHighLatency = 1015,
    kEventPlayerJoining = 1016,
};

// A session event. Which fields carry data depends on the code:
//   1000, 1002, 1004, 1007: player = handle
//   1001: player, a = progress, b = total;  1006: player, a = ms left
//   1005: a = frames to wait;  1009: player = local handle, a = player count
//   1011: a = relay's reason byte, text;  1012: text
//   1013: player = sender, a = receiver, text;  1014: player, data
//   1016: player, a = first frame
struct RollbackEvent {
    int32_t code = 0;
    int32_t player = 0;
    int32_t a = 0;
    int32_t b = 0;
    std::string text;
    std::vector<uint8_t> data;
};

// The game's side of a session. Buffers handed out by SaveGameState,
// CompressState, DecompressState and AllocBuffer are the game's and come
// back through FreeBuffer.
class RollbackCallbacks {
public:
    virtual bool SaveGameState(uint8_t** buffer, int32_t* length, void** extra, int32_t* extraValue) = 0;
    virtual bool CompressState(const uint8_t* state, int32_t length, uint8_t** out, int32_t* outLength) = 0;
    virtual bool LoadGameState(const uint8_t* state, int32_t length, void* extra, int32_t extraValue) = 0;
    virtual bool DecompressState(const uint8_t* data, int32_t length, uint8_t** out, int32_t* outLength) = 0;
    virtual bool LogGameState(const char* fileName, const uint8_t* state, int32_t length) = 0;
    virtual bool CompareGameStates(const uint8_t* first, int32_t firstLength, const uint8_t* second,
                                   int32_t secondLength) = 0;
    virtual uint8_t* AllocBuffer(int32_t length) = 0;
    virtual void FreeBuffer(void* buffer) = 0;
    // Runs one frame of the game during a catch-up.
    virtual bool AdvanceFrame() = 0;
    virtual bool OnEvent(const RollbackEvent& event) = 0;
    virtual bool ReadyToStart(int32_t spectators, int32_t players) = 0;
    virtual ~RollbackCallbacks() = default;
};
