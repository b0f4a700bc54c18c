/*
 * Keeps the frame counter, the input queues and the saved states in step, so that a wrongly
 * predicted frame can be played again. In a normal frame, inputs enter through AddLocalInput and
 * AddRemoteInput, SynchronizeInputs reads them out, and IncrementFrame counts the frame and saves
 * the state. CheckSimulation finds the earliest frame to repair, and AdjustSimulation loads it and
 * replays. SyncOnFrame starts a new generation once the active players' inputs are confirmed. Init
 * must come first, since the callbacks and queues come from its config.
 */
#include "rollback/sync.h"

#include "rollback/rollback_log.h"

#include <algorithm>
#include <cstring>

namespace {

// The signed shift matters when the top bit is set: 0xFFFF0001 folds to -1 + 1 = 0, where an
// unsigned shift would give 0x10000.
uint32_t Fold(uint32_t s) {
    return static_cast<uint32_t>(static_cast<int32_t>(s) >> 16) + (s & 0xFFFFu);
}

}  // namespace

// The second sum adds up the running first sum, so the order of words counts as well as their
// values. The bytes 01 00 give sums 0x10000 and 0x1FFFF, which fold to 1 and 0x10000 and combine
// to 0x00010001. An empty state gives 0xFFFFFFFF.
uint32_t StateChecksum(const uint8_t* data, int32_t length) {
    // Unsigned adds wrap like the 32-bit sums they stand for; the folds read
    // the sums as signed.
    uint32_t sum1 = 0xFFFF;
    uint32_t sum2 = 0xFFFF;
    int32_t words = length / 2;
    const uint8_t* p = data;
    while (words > 0) {
        const int32_t block = std::min(words, 360);
        words -= block;
        for (int32_t i = 0; i < block; ++i, p += 2) {
            const int16_t word = static_cast<int16_t>(p[0] | (p[1] << 8));
            sum1 += static_cast<uint32_t>(static_cast<int32_t>(word));
            sum2 += sum1;
        }
        sum1 = Fold(sum1);
        sum2 = Fold(sum2);
    }
    // The word loop leaves out an odd last byte. It is added here as 0 to 255, unlike the signed
    // words.
    if (length % 2 != 0) {
        sum1 += data[length - 1];
        sum2 += sum1;
    }
    return ((sum2 & 0xFFFF0000u) + (sum2 << 16)) | Fold(sum1);
}

// Buffers go back through the callbacks, so the callbacks object must outlive this one.
Sync::~Sync() {
    for (SavedFrame& saved : _saved) {
        FreeSaved(saved);
    }
}

// Clears the pointers so that a second call frees nothing twice. Frame, generation and checksum
// stay, and the caller must set them when it refills the slot.
void Sync::FreeSaved(SavedFrame& saved) {
    if (_config.callbacks != nullptr) {
        if (saved.state != nullptr) _config.callbacks->FreeBuffer(saved.state);
        if (saved.extra != nullptr) _config.callbacks->FreeBuffer(saved.extra);
    }
    saved.state = nullptr;
    saved.state_size = 0;
    saved.extra = nullptr;
    saved.extra_value = 0;
}

void Sync::Init(const SyncConfig& config) {
    _config = config;
    _framecount = 0;
    _rollingback = false;
    _rolled_back_frames = 0;
    _rejected_inputs = 0;
    _queues.assign(static_cast<size_t>(std::max(config.num_players, 0)), InputQueue());
    for (int i = 0; i < config.num_players; ++i) {
        _queues[static_cast<size_t>(i)].Init(i, config.input_size);
    }
}

int Sync::GetLastConfirmedFrame(const std::vector<bool>& player_is_active) {
    ROLLBACK_ASSERT(player_is_active.size() == (size_t)_config.num_players);
    // The true minimum over the active players: one without any confirmed
    // frame (-1) holds everybody at -1, whatever its place in the order.
    bool any = false;
    int minimum = -1;
    for (int i = 0; i < _config.num_players; ++i) {
        if (!player_is_active[static_cast<size_t>(i)]) {
            continue;
        }
        const int frame = _queues[static_cast<size_t>(i)].GetLastConfirmedFrame();
        RollbackLog("considering last confirmed frame %d reported by queue %d.\n", frame, i);
        minimum = any ? std::min(minimum, frame) : frame;
        any = true;
    }
    // With no active player the result is -1.
    return minimum;
}

RollbackResult Sync::AddLocalInput(int queue, GameInput input, const std::vector<bool>& player_is_active,
                                   QueuedInputs& queued) {
    queued = QueuedInputs();
    const int confirmed = GetLastConfirmedFrame(player_is_active);
    // With a limit of 8, frames 0 to 7 always pass. Frame 8 passes if frame 1 is confirmed (8 - 1
    // = 7) and is refused if only frame 0 is.
    if (!(_framecount < _config.max_prediction_frames ||
          _framecount - confirmed < _config.max_prediction_frames)) {
        _rejected_inputs++;
        RollbackLog("Rejecting input from emulator: reached prediction barrier.\n");
        return kRollbackPredictionThreshold;
    }
    // IncrementFrame saves from frame 1 on, so the starting state must be saved here or a rollback
    // to frame 0 would have nothing to load.
    if (_framecount == 0) {
        SaveCurrentFrame();
    }
    RollbackLog("Sending undelayed local frame (%d, %d) to queue %d.\n", _current_generation, _framecount, queue);
    input.generation = _current_generation;
    input.frame = _framecount;
    queued = _queues[static_cast<size_t>(queue)].AddInput(input);
    return kRollbackOk;
}

QueuedInputs Sync::AddRemoteInput(int queue, const GameInput& input) {
    // Frame numbers alone cannot tell a late packet from before a generation change, so the
    // generation decides.
    if (input.generation < _current_generation) {
        RollbackLog("Dropping received input from old generation frame (%d, %d).\n", input.generation, input.frame);
        return QueuedInputs();
    }
    return _queues[static_cast<size_t>(queue)].AddInput(input);
}

int Sync::SynchronizeInputs(uint8_t* values, int size) {
    ROLLBACK_ASSERT(size >= _config.num_players * _config.input_size);
    std::memset(values, 0, static_cast<size_t>(size));
    int disconnect_flags = 0;
    for (int i = 0; i < _config.num_players; ++i) {
        InputQueue& queue = _queues[static_cast<size_t>(i)];
        const ConnectStatus& status = _local_connect_status[i];
        // A player who left still plays the last frame received: with last_frame 40, frame 40 is
        // read normally, and from 41 on the bytes stay zero and the player's bit is set.
        if ((status.Disconnected() && status.last_frame < _framecount) ||
            _framecount < queue.GetFirstValidFrame()) {
            disconnect_flags |= 1 << i;
            continue;
        }
        GameInput input;
        queue.GetInput(_current_generation, _framecount, &input);
        std::memcpy(values + i * _config.input_size, input.bits, static_cast<size_t>(_config.input_size));
    }
    return disconnect_flags;
}

int Sync::GetConfirmedInputs(uint8_t* values, int size, int frame) {
    ROLLBACK_ASSERT(size >= _config.num_players * _config.input_size);
    std::memset(values, 0, static_cast<size_t>(size));
    int disconnect_flags = 0;
    for (int i = 0; i < _config.num_players; ++i) {
        const ConnectStatus& status = _local_connect_status[i];
        if (status.Disconnected() && status.last_frame < frame) {
            disconnect_flags |= 1 << i;
            continue;
        }
        GameInput input;
        // If the queue has no confirmed input for the frame, the bytes stay zero and no disconnect
        // bit is set.
        if (_queues[static_cast<size_t>(i)].GetConfirmedInput(frame, &input)) {
            std::memcpy(values + i * _config.input_size, input.bits, static_cast<size_t>(_config.input_size));
        }
    }
    return disconnect_flags;
}

void Sync::IncrementFrame() {
    // Counting first means slot n holds the state from which frame n is played, which is what
    // LoadFrame relies on.
    _framecount++;
    SaveCurrentFrame();
}

void Sync::CheckSimulation() {
    int first_incorrect = GameInput::NullFrame;
    for (int i = 0; i < _config.num_players; ++i) {
        const int incorrect = _queues[static_cast<size_t>(i)].GetFirstIncorrectFrame();
        RollbackLog("considering incorrect frame %d reported by queue %d.\n", incorrect, i);
        if (incorrect != GameInput::NullFrame &&
            (first_incorrect == GameInput::NullFrame || incorrect < first_incorrect)) {
            first_incorrect = incorrect;
        }
    }
    if (first_incorrect == GameInput::NullFrame && _rerun_frame == -1) {
        RollbackLog("prediction ok.  proceeding.\n");
        return;
    }
    RollbackLog("rerunning frame. first_incorrect: %d, _rerun_frame: %d.\n", first_incorrect, _rerun_frame);
    int seek_to = first_incorrect;
    // The earlier of the two frames wins, because replaying from it covers the later one too: a
    // misprediction at 12 and a pending re-run at 10 seek to 10.
    if (seek_to == -1 || (_rerun_frame != -1 && _rerun_frame < seek_to)) {
        seek_to = _rerun_frame;
    }
    // Cleared before the replay, so that a SyncOnFrame failing during it can request a new re-run.
    _rerun_frame = -1;
    AdjustSimulation(seek_to);
}

void Sync::AdjustSimulation(int seek_to) {
    // LoadFrame overwrites _framecount, so the present is remembered first. From 20 back to 17,
    // three frames are replayed.
    const int framecount = _framecount;
    RollbackLog("Reset from: %d, to: %d. Now catching up one frame at the time!\n", framecount, seek_to);
    _rolled_back_frames += framecount - seek_to;
    _rollingback = true;

    LoadFrame(seek_to);
    ROLLBACK_ASSERT(_framecount == seek_to);
    ResetPrediction(_framecount);
    _reset_on_frame = -1;

    for (int i = 0; i < framecount - seek_to; ++i) {
        _config.callbacks->AdvanceFrame();
        // A SyncOnFrame applied during the replay has begun a new generation, so the catch-up
        // stops just after that frame, possibly short of the old present.
        if (_reset_on_frame != -1) {
            ROLLBACK_ASSERT(_reset_on_frame == _framecount - 1);
            break;
        }
    }
    ROLLBACK_ASSERT(_framecount <= framecount);
    _rollingback = false;
    RollbackLog("---\n");
}

bool Sync::SyncOnFrame(bool apply, const std::vector<bool>& player_is_active) {
    const int confirmed = GetLastConfirmedFrame(player_is_active);
    RollbackLog("SyncOnFrame _framecount: %d, min_confirmed_frame: %d.\n", _framecount, confirmed);
    if (confirmed < _framecount) {
        // Only the first failed frame is kept until CheckSimulation consumes it, and it is noted
        // even when apply is false.
        if (_rerun_frame == -1) {
            _rerun_frame = _framecount;
        }
        return false;
    }
    RollbackLog("SyncOnFrame sync succeeded!.\n");
    if (!apply) {
        return true;
    }
    _reset_on_frame = _framecount;
    _last_confirmed_frame = _framecount;
    // Applied at frame 50, the generation becomes 51, and AddRemoteInput then drops inputs stamped
    // with a lower one.
    _current_generation = _framecount + 1;
    for (InputQueue& queue : _queues) {
        queue.DiscardInputs(_current_generation, _current_generation);
        queue.ResetPrediction(_framecount);
    }
    return true;
}

void Sync::ResetPrediction(int frame) {
    for (InputQueue& queue : _queues) {
        queue.ResetPrediction(frame);
    }
}

void Sync::SaveCurrentFrame() {
    SavedFrame& saved = _saved[Ring(_framecount)];
    // The slot still owns the buffers of the frame 22 earlier (frame 25 reuses slot 3), and they
    // must be released before the callback replaces the pointers.
    FreeSaved(saved);
    saved.frame = _framecount;
    saved.generation = _current_generation;
    _config.callbacks->SaveGameState(&saved.state, &saved.state_size, &saved.extra, &saved.extra_value);
    saved.checksum = saved.state != nullptr ? StateChecksum(saved.state, saved.state_size) : 0;
    RollbackLog("=== Saved frame info %d (size: %d  checksum: %08x).\n", saved.frame, saved.state_size,
                saved.checksum);
    _last_saved_frame = _framecount;
}

void Sync::LoadFrame(int frame) {
    SavedFrame& state = _saved[Ring(frame)];
    // The frame tag shows whether the ring has since reused the slot for another frame.
    ROLLBACK_ASSERT(state.frame == frame);
    ROLLBACK_ASSERT(state.state && state.state_size);
    RollbackLog("=== Loading frame info %d (size: %d  checksum: %08x).\n", state.frame, state.state_size,
                state.checksum);
    _config.callbacks->LoadGameState(state.state, state.state_size, state.extra, state.extra_value);
    _framecount = frame;
    // Makes GetLastSavedFrame return the loaded state until the next save.
    _last_saved_frame = frame;
}

// Copies the data into a buffer from AllocBuffer, because FreeSaved will return it through
// FreeBuffer. The frame counter is untouched, so making this state current takes a separate
// LoadFrame.
uint32_t Sync::SaveExternalState(int generation, int frame, const uint8_t* data, int size) {
    SavedFrame& saved = _saved[Ring(frame)];
    FreeSaved(saved);
    saved.state = _config.callbacks->AllocBuffer(size);
    if (saved.state != nullptr) {
        std::memcpy(saved.state, data, static_cast<size_t>(size));
        saved.state_size = size;
    }
    saved.frame = frame;
    saved.generation = generation;
    saved.checksum = saved.state != nullptr ? StateChecksum(saved.state, saved.state_size) : 0;
    return saved.checksum;
}

bool Sync::GetChecksum(int frame, uint32_t* checksum) const {
    // Unused slots carry frame -1, and -1 maps to slot 21, so without the sign check an empty slot
    // could pass as a match.
    if (frame < 0 || _saved[Ring(frame)].frame != frame) {
        return false;
    }
    *checksum = _saved[Ring(frame)].checksum;
    return true;
}

const SavedFrame& Sync::GetLastSavedFrame() const {
    return _saved[Ring(_last_saved_frame)];
}
