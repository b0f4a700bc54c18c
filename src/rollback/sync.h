// The frame engine under every session: the frame counter and generation,
// one input queue per player, and a ring of the last 22 saved game states.
// Local inputs are stamped and refused at the prediction barrier; each
// frame's inputs are handed to the game (confirmed or predicted); a failed
// prediction loads the saved state of its frame and re-runs the game up to
// the present through RollbackCallbacks::AdvanceFrame.
#pragma once

#include "rollback/connect_status.h"
#include "rollback/input_queue.h"
#include "rollback/rollback_types.h"

#include <cstdint>
#include <vector>

// Fletcher-style 32-bit sum over signed little-endian 16-bit words.
uint32_t StateChecksum(const uint8_t* data, int32_t length);

struct SavedFrame {
    uint8_t* state = nullptr;
    int32_t state_size = 0;
    void* extra = nullptr;
    int32_t extra_value = 0;
    int32_t frame = -1;
    int32_t generation = -1;
    uint32_t checksum = 0;
};

struct SyncConfig {
    RollbackCallbacks* callbacks = nullptr;
    int32_t max_prediction_frames = 8;
    int32_t num_players = 0;
    int32_t input_size = 0;
};

class Sync {
public:
    static constexpr int kMaxSavedFrames = 22;

    explicit Sync(ConnectStatus* local_connect_status) : _local_connect_status(local_connect_status) {}
    virtual ~Sync();
    Sync(const Sync&) = delete;
    Sync& operator=(const Sync&) = delete;

    void Init(const SyncConfig& config);

    int GetFrameCount() const { return _framecount; }
    int GetCurrentGeneration() const { return _current_generation; }
    bool InRollback() const { return _rollingback; }
    int GetRolledBackFrames() const { return _rolled_back_frames; }
    int GetRejectedInputs() const { return _rejected_inputs; }
    int GetLastConfirmedFrameSet() const { return _last_confirmed_frame; }
    void SetLastConfirmedFrame(int frame) { _last_confirmed_frame = frame; }
    int GetLastConfirmedFrame(const std::vector<bool>& player_is_active);
    int NumPlayers() const { return _config.num_players; }

    RollbackResult AddLocalInput(int queue, GameInput input, const std::vector<bool>& player_is_active,
                                 QueuedInputs& queued);
    QueuedInputs AddRemoteInput(int queue, const GameInput& input);
    int SynchronizeInputs(uint8_t* values, int size);
    int GetConfirmedInputs(uint8_t* values, int size, int frame);
    void IncrementFrame();
    void CheckSimulation();
    void AdjustSimulation(int seek_to);
    bool SyncOnFrame(bool apply, const std::vector<bool>& player_is_active);

    void LoadFrame(int frame);
    void SaveCurrentFrame();
    uint32_t SaveExternalState(int generation, int frame, const uint8_t* data, int size);
    bool GetChecksum(int frame, uint32_t* checksum) const;
    const SavedFrame& GetLastSavedFrame() const;
    int GetLastSavedFrameNumber() const { return _last_saved_frame; }
    const SavedFrame& SavedFrameAt(int frame) const { return _saved[Ring(frame)]; }

    void SetFrameDelay(int queue, int delay) { _queues[queue].SetFrameDelay(delay); }
    void AdjustFrameDelay(int queue, int delay) { _queues[queue].AdjustFrameDelay(delay); }
    int GetFrameDelay(int queue) const { return _queues[queue].GetFrameDelay(); }
    void ResetPrediction(int frame);

    // Direct access for the peer-to-peer back-end's join and state handling.
    InputQueue& Queue(int queue) { return _queues[queue]; }
    void SetFrameCount(int frame) { _framecount = frame; }
    void SetCurrentGeneration(int generation) { _current_generation = generation; }

private:
    static int Ring(int frame) { return ((frame % kMaxSavedFrames) + kMaxSavedFrames) % kMaxSavedFrames; }
    void FreeSaved(SavedFrame& saved);

    SyncConfig _config;
    ConnectStatus* _local_connect_status;
    SavedFrame _saved[kMaxSavedFrames];
    std::vector<InputQueue> _queues;
    int _framecount = 0;
    int _current_generation = 0;
    int _last_confirmed_frame = -1;
    int _last_saved_frame = -1;
    int _rerun_frame = -1;
    int _reset_on_frame = -1;
    bool _rollingback = false;
    int _rolled_back_frames = 0;
    int _rejected_inputs = 0;
};
