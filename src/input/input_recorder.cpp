/*
 * Records the input state frame by frame into a growing buffer and later writes it back over the
 * live state. A recording runs from IO_StartRecordingToBuffer through one IO_RecordFrame per frame
 * to IO_SaveRecording, which compresses it to a file; playback needs IO_LoadPlayback first, then
 * one IO_PlaybackFrame per frame. Both directions share the single g_Recorder, whose flags decide
 * which devices a frame holds. Frames carry no tags or lengths, so the writing and reading
 * functions must agree value for value, and the random generator's state is stored with them so
 * that random draws can repeat too.
 */
#include "input/input_recorder.h"

#include <cstring>
#include <memory>
#include <string>

#include "core/debug_console.h"
#include "core/load_save.h"
#include "core/load_save_file.h"
#include "core/memory_manager.h"
#include "core/random_well512.h"
#include "data/async_request.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_async_maps.h"
#include "input/input_state.h"
#include "value/value_conversions.h"

namespace {

// Written first and compared on load, where any other number is refused. A change to the layout
// needs a new value here.
constexpr int32_t kRecordingVersion = 20817;
constexpr int32_t kSystemEvent = 75;
constexpr int32_t kFlagMouse0 = 1, kFlagAllMice = 2, kFlagKeyboard = 4;
constexpr int32_t kStateWords = 16;

struct InputRecorder {
    std::string sourceText;
    bool hasSourceText = false;
    int32_t recordBuffer = -1;
    int32_t playbackBuffer = -1;
    int32_t frameCount = 0;
    // Buffer offset of the frame count, which is written as 0 at the start and filled in on
    // saving.
    int32_t frameCountPosition = 0;
    int32_t playbackSize = 0;
    int32_t flags = 0;
    int32_t framesProcessed = 0;
    bool playing = false;
    bool recording = false;
};

InputRecorder g_Recorder;

// All mice wins over the first mouse, and the keyboard bit has no say here: flags 5 give one mouse
// block plus the keyboard, flags 6 give a block for every device plus the keyboard.
int32_t DeviceBlocks(int32_t flags)
{
    if (flags & kFlagAllMice) return kInputDeviceCount;
    return (flags & kFlagMouse0) ? 1 : 0;
}

// Values travel as reals, and a double holds any 32-bit integer exactly.
void Put(IBuffer* b, int32_t type, double value)
{
    RValue v;
    InitReal(v, value);
    b->Write(type, &v);
}

// A failed read gives 0. Going through 64 bits keeps the low 32 bits of unsigned words: 4294967295
// comes back as -1, and the caller's cast to uint32_t restores it.
int32_t Get(IBuffer* b, int32_t type)
{
    RValue v;
    if (b->Read(type, &v) != 0) return 0;
    const int64_t value = RValueToInt64(&v);
    FreeRValue(&v);
    return static_cast<int32_t>(value);
}

void WriteFrame(IBuffer* b)
{
    const InputVariableState& v = g_InputVariables;
    const InputFrameState& f = g_InputFrame;
    for (int32_t d = 0; d < DeviceBlocks(g_Recorder.flags); ++d) {
        // Device 0 takes its position and button codes from the input variables, the others take
        // positions from the frame state. The zeros written for their button codes keep all blocks
        // the same size.
        Put(b, BUFFER_S32, d == 0 ? v.mouseX : f.mouseX[d]);
        Put(b, BUFFER_S32, d == 0 ? v.mouseY : f.mouseY[d]);
        Put(b, BUFFER_S32, d == 0 ? v.mouseLastButton : 0);
        Put(b, BUFFER_S32, d == 0 ? v.mouseButton : 0);
        for (int32_t k = 0; k < kInputButtonCount; ++k) {
            Put(b, BUFFER_S32, f.mouseDown[d][k]);
            Put(b, BUFFER_S32, f.mouseReleased[d][k]);
            Put(b, BUFFER_S32, f.mousePressed[d][k]);
        }
        Put(b, BUFFER_S32, f.wheelUp[d]);
        Put(b, BUFFER_S32, f.wheelDown[d]);
    }
    if (g_Recorder.flags & kFlagKeyboard) {
        Put(b, BUFFER_S32, v.lastKey);
        Put(b, BUFFER_S32, v.keyHeld);
        for (int32_t k = 0; k < kInputKeyCount; ++k) {
            Put(b, BUFFER_S32, f.keyDown[k]);
            Put(b, BUFFER_S32, f.keyReleased[k]);
            Put(b, BUFFER_S32, f.keyPressed[k]);
        }
        Put(b, BUFFER_S32, f.anyKeyPressed);
        Put(b, BUFFER_S32, f.anyKeyReleased);
        Put(b, BUFFER_S32, f.anyKeyDown);
    }
}

// Stores any nonzero value as 1.
uint8_t Flag(IBuffer* b)
{
    return Get(b, BUFFER_S32) != 0 ? 1 : 0;
}

void ReadFrame(IBuffer* b)
{
    InputVariableState& v = g_InputVariables;
    InputFrameState& f = g_InputFrame;
    for (int32_t d = 0; d < DeviceBlocks(g_Recorder.flags); ++d) {
        f.mouseX[d] = Get(b, BUFFER_S32);
        f.mouseY[d] = Get(b, BUFFER_S32);
        // Read for every device, although only device 0 uses them, to keep the stream in step with
        // WriteFrame.
        const int32_t lastButton = Get(b, BUFFER_S32);
        const int32_t button = Get(b, BUFFER_S32);
        if (d == 0) {
            // Device 0 exists in both states, so its position is set in both.
            v.mouseX = f.mouseX[0];
            v.mouseY = f.mouseY[0];
            v.mouseLastButton = lastButton;
            v.mouseButton = button;
        }
        for (int32_t k = 0; k < kInputButtonCount; ++k) {
            f.mouseDown[d][k] = Flag(b);
            f.mouseReleased[d][k] = Flag(b);
            f.mousePressed[d][k] = Flag(b);
        }
        f.wheelUp[d] = Flag(b);
        f.wheelDown[d] = Flag(b);
    }
    if (g_Recorder.flags & kFlagKeyboard) {
        v.lastKey = Get(b, BUFFER_S32);
        v.keyHeld = Get(b, BUFFER_S32);
        for (int32_t k = 0; k < kInputKeyCount; ++k) {
            f.keyDown[k] = Flag(b);
            f.keyReleased[k] = Flag(b);
            f.keyPressed[k] = Flag(b);
        }
        f.anyKeyPressed = Flag(b);
        f.anyKeyReleased = Flag(b);
        f.anyKeyDown = Flag(b);
    }
}

// The generator's state as the recording holds it: seed, index, 16 words.
void WriteRandomState(IBuffer* b)
{
    uint8_t state[RandomWell512::kStateSize];
    RandomWell512::SaveState(state);
    uint32_t words[kStateWords + 2];
    // The state is handled as 18 words, 72 bytes, and kStateSize must be at least that. The last
    // word is written first, then the one before it, then words 0 to 15; ReadRandomState undoes
    // exactly this order.
    std::memcpy(words, state, sizeof words);
    Put(b, BUFFER_U32, words[kStateWords + 1]);
    Put(b, BUFFER_U32, words[kStateWords]);
    for (int32_t i = 0; i < kStateWords; ++i) Put(b, BUFFER_U32, words[i]);
}

void ReadRandomState(IBuffer* b)
{
    uint32_t words[kStateWords + 2];
    words[kStateWords + 1] = static_cast<uint32_t>(Get(b, BUFFER_U32));
    words[kStateWords] = static_cast<uint32_t>(Get(b, BUFFER_U32));
    for (int32_t i = 0; i < kStateWords; ++i) words[i] = static_cast<uint32_t>(Get(b, BUFFER_U32));
    uint8_t state[RandomWell512::kStateSize];
    std::memcpy(state, words, sizeof words);
    RandomWell512::RestoreState(state);
}

// Reads a recording file: the game's files first, then the save area.
uint8_t* ReadRecordingFile(const char* fileName, int32_t* size)
{
    const std::string read = LoadSave_ReadPath(fileName);
    if (!read.empty())
        if (uint8_t* bytes = LoadSave_ReadFile(read.c_str(), size)) return bytes;
    const std::string save = LoadSave_SavePath(fileName);
    return save.empty() ? nullptr : LoadSave_ReadFile(save.c_str(), size);
}

void DropPlaybackBuffer()
{
    if (GetBuffer(g_Recorder.playbackBuffer)) DeleteBuffer(g_Recorder.playbackBuffer);
    g_Recorder.playbackBuffer = -1;
}

} // namespace

void IO_StartRecordingToBuffer(int32_t flags)
{
    if (g_Recorder.playing) {
        OutputConsole->Output("Input already playing back, can't record\n");
        return;
    }
    if (g_Recorder.recording) {
        OutputConsole->Output("Input already recording, can't record\n");
        return;
    }
    // Stopping keeps the buffer, so a finished recording has to be saved or reset before another
    // can start.
    if (g_Recorder.recordBuffer != -1) {
        OutputConsole->Output("Record buffer already set, can't record\n");
        return;
    }
    g_Recorder.recordBuffer = CreateBuffer(1024, buffer_grow, 1);
    IBuffer* b = GetBuffer(g_Recorder.recordBuffer);
    g_Recorder.recording = true;
    g_Recorder.flags = flags;
    g_Recorder.frameCount = 0;
    // Header order: version, random state, a zero that loading skips, frame count, flags, source
    // text. IO_LoadPlayback reads the same sequence.
    Put(b, BUFFER_S32, kRecordingVersion);
    WriteRandomState(b);
    Put(b, BUFFER_S32, 0);
    // Must be taken right before the count is written, as saving seeks back to this offset.
    g_Recorder.frameCountPosition = b->position;
    Put(b, BUFFER_S32, 0);
    Put(b, BUFFER_S32, flags);
    b->WriteString(g_Recorder.hasSourceText ? g_Recorder.sourceText.c_str() : nullptr);
    g_Recorder.framesProcessed = 0;
}

void IO_SaveRecording(const char* fileName)
{
    IO_StopRecording();
    IBuffer* b = GetBuffer(g_Recorder.recordBuffer);
    if (!b) {
        OutputConsole->Output("Unable to find RecordBuffer, can't save recording\n");
        return;
    }
    // Remembered because the seek below moves the position, which is also the length of the
    // recording.
    const int32_t end = b->position;
    b->Seek(buffer_seek_start, g_Recorder.frameCountPosition);
    Put(b, BUFFER_S32, g_Recorder.frameCount);
    b->Seek(buffer_seek_start, end);
    int32_t size = 0;
    // The deleter matches the allocator of the compressed block, so it is freed on each way out.
    std::unique_ptr<uint8_t, void (*)(void*)> packed(b->Compress(0, end, &size), MemoryManager::Free);
    if (!packed || size == 0) {
        OutputConsole->Output("Unable to Compress buffer\n");
        return;
    }
    LoadSave_WriteFile(fileName, packed.get(), size);
    // Clearing the id is what lets a new recording start.
    DeleteBuffer(g_Recorder.recordBuffer);
    g_Recorder.recordBuffer = -1;
}

void IO_LoadPlayback(const char* fileName)
{
    int32_t size = 0;
    std::unique_ptr<uint8_t, void (*)(void*)> bytes(ReadRecordingFile(fileName, &size), MemoryManager::Free);
    if (!bytes) {
        OutputConsole->Output("Unable to load file unable to playback input %s\n", fileName);
        return;
    }
    // The unique_ptr declared earlier owns the file bytes and is destroyed after this wrapper, so
    // they outlast it.
    StandardBuffer packed(bytes.get(), size, buffer_fixed, 1, false);
    packed.usedSize = size;
    int32_t length = 0;
    uint8_t* inflated = packed.Decompress(&length);
    // The old playback goes before the result is checked, so a file that fails to inflate leaves
    // no playback loaded.
    DropPlaybackBuffer();
    if (!inflated) {
        OutputConsole->Output("Unable to load file unable to playback input %s\n", fileName);
        return;
    }
    g_Recorder.playbackBuffer = CreateBufferFromMemory(inflated, length, true, buffer_fixed, 1);
    IBuffer* b = GetBuffer(g_Recorder.playbackBuffer);
    const int32_t version = Get(b, BUFFER_S32);
    if (version != kRecordingVersion) {
        OutputConsole->Output("Version mismatch in input playback %d to %d \n", version, kRecordingVersion);
        DropPlaybackBuffer();
        return;
    }
    // The generator is restored while loading, not when playback starts, so numbers drawn between
    // the two already advance the recorded sequence.
    ReadRandomState(b);
    Get(b, BUFFER_S32);
    g_Recorder.frameCount = Get(b, BUFFER_S32);
    g_Recorder.flags = Get(b, BUFFER_S32);
    // Without a text, the one already held stays. The recorder keeps its own copy, so the returned
    // string is freed.
    if (char* text = b->ReadString()) {
        g_Recorder.sourceText = text;
        g_Recorder.hasSourceText = true;
        MemoryManager::Free(text);
    }
    // The whole inflated length, header included, since it is compared with the buffer position.
    // That position now stands at the first frame.
    g_Recorder.playbackSize = length;
    g_Recorder.framesProcessed = 0;
    OutputConsole->Output("Found input playback of %d frames \n", g_Recorder.frameCount);
}

void IO_StartPlayback()
{
    if (g_Recorder.playing) {
        OutputConsole->Output("Input already playing back\n");
    } else if (g_Recorder.recording) {
        OutputConsole->Output("Input already recording, can't playback\n");
    } else {
        // Sets the flag only; IO_PlaybackFrame looks the buffer up itself and reports when there
        // is none.
        g_Recorder.playing = true;
    }
}

void IO_RecordFrame()
{
    if (!g_Recorder.recording) {
        OutputConsole->Output("Not recording, can't record frame\n");
        return;
    }
    IBuffer* b = GetBuffer(g_Recorder.recordBuffer);
    if (!b) {
        OutputConsole->Output("Unable to find RecordBuffer, can't record frame\n");
        return;
    }
    // Counted in memory until IO_SaveRecording writes it into the header.
    ++g_Recorder.frameCount;
    ++g_Recorder.framesProcessed;
    WriteFrame(b);
}

void IO_PlaybackFrame()
{
    if (g_Recorder.recording) {
        OutputConsole->Output("Recording, can't playback frame\n");
        return;
    }
    IBuffer* b = GetBuffer(g_Recorder.playbackBuffer);
    if (!b) {
        OutputConsole->Output("Unable to find PlayBuffer, can't playback frame\n");
        return;
    }
    // The end is judged by position and not by the frame count: in a buffer of 1000 bytes,
    // playback stops once the position is 984 or more. This call then reads no frame.
    if (b->position >= g_Recorder.playbackSize - 16) {
        OutputConsole->Output("Ending playback as we have reached the end of the buffer %d\n",
                              g_Recorder.playbackSize);
        IO_StopPlayback();
        return;
    }
    ++g_Recorder.framesProcessed;
    ReadFrame(b);
}

// Posts an asynchronous system event whose map has "type" set to "ReplayPlaybackStopped", both at
// the end of the buffer and on a direct call. The buffer and its position are left as they are, so
// starting again does not rewind.
void IO_StopPlayback()
{
    g_Recorder.playing = false;
    const int32_t map = DsMap_CreateFromTriples(1, "type", 0.0, "ReplayPlaybackStopped");
    PostAsyncMapEvent(map, kSystemEvent);
}

// Leaves the buffer and frame count in place for IO_SaveRecording.
void IO_StopRecording()
{
    g_Recorder.recording = false;
}

bool IO_IsRecording()
{
    return g_Recorder.recording;
}

bool IO_IsPlayingBack()
{
    return g_Recorder.playing;
}

// The buffers go first, because overwriting the struct loses their ids. Flags, counts and source
// text return to their defaults, and no stop event is posted.
void InputRecorder_Reset()
{
    DropPlaybackBuffer();
    if (GetBuffer(g_Recorder.recordBuffer)) DeleteBuffer(g_Recorder.recordBuffer);
    g_Recorder = InputRecorder{};
}
