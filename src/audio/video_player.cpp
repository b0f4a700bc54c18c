/*
 * Plays one video at a time and keeps its latest frame as RGBA pixels. Video_Open starts a
 * session; Video_Update polls its events, and Video_HandleEvent turns them into state changes.
 * Meanwhile the session delivers samples to Video_ProcessSample on its own thread, which converts
 * them into the grabber's pixels for Video_CopyFrame to hand out. VideoMutex guards what both
 * sides touch: the player pointer, the frame size and the grabber. Closing goes through the states
 * requested, closing, closed and finished, and a finished player object stays for the next open or
 * the shutdown.
 */
#include "audio/video_player.h"

#include <algorithm>
#include <cstring>

#include "core/debug_console.h"
#include "core/memory_manager.h"
#include "data/async_request.h"
#include "data/ds_async_maps.h"

VideoPlayer* g_VideoPlayer = nullptr;

namespace {

void PostVideoEvent(const char* type)
{
    const int32_t map = DsMap_CreateFromTriples(1, "type", 0.0, type);
    PostAsyncMapEvent(map, kAsyncEventVideo);
}

void FreeGrabber(VideoPlayer* player)
{
    std::lock_guard<std::mutex> hold(VideoMutex());
    // The pixels come from MemoryManager and have to be returned to it before the grabber goes,
    // since the grabber holds them by a plain pointer.
    if (player->grabber) MemoryManager::Free(player->grabber->pixels);
    player->grabber.reset();
}

void FreePlayer()
{
    VideoPlayer* player = g_VideoPlayer;
    if (player == nullptr) return;
    // The session's thread may be converting a frame: it ends before the player goes.
    player->session.reset();
    FreeGrabber(player);
    {
        // The pointer is cleared under the lock because Video_ProcessSample reads it there. The
        // session above is ended without the lock: its thread may be waiting for this very mutex
        // and could then never finish.
        std::lock_guard<std::mutex> hold(VideoMutex());
        g_VideoPlayer = nullptr;
    }
    delete player;
}

uint8_t Clamp(int32_t value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// Fixed-point YUV to RGB for video-range input, with factors scaled by 256 and 128 added for
// rounding. A luma byte of 235 with neutral chroma arrives as 219, 0, 0: (298 * 219 + 128) / 256
// is 255, white. A byte of 16 arrives as 0 and gives black; values beyond either end are clamped.
void StorePixel(uint8_t* out, int32_t c, int32_t d, int32_t e)
{
    out[0] = Clamp((298 * c + 409 * e + 128) / 256);
    out[1] = Clamp((298 * c - 100 * d - 208 * e + 128) / 256);
    out[2] = Clamp((298 * c + 516 * d + 128) / 256);
    out[3] = 255;
}

int32_t OpenSession(VideoPlayer* player, const char* path)
{
    // Made before the session, because samples that arrive without a grabber are dropped.
    if (!player->grabber) player->grabber = std::make_unique<VideoFrameGrabber>();
    int32_t status = 0;
    player->session = CVideoSession::Open(path, Video_ProcessSample, &status);
    if (!player->session) return status;
    const VideoStreamInfo& info = player->session->Info();
    player->duration = info.duration;
    if (info.hasVideo) {
        // The session already exists here and its callback reads these three fields, so they
        // change together under the lock.
        std::lock_guard<std::mutex> hold(VideoMutex());
        player->width = info.width;
        player->height = info.height;
        player->stride = info.stride;
    }
    player->session->Start(false, 0);
    // Setting this after Start cannot overwrite the playing state: the session's events wait until
    // Video_Update polls them.
    player->state = VIDEO_STATE_OPENING;
    return 0;
}

}  // namespace

std::mutex& VideoMutex()
{
    static std::mutex mutex;
    return mutex;
}

int32_t Video_Open(const char* path)
{
    // Only a finished player may be reused. A video that is still closing refuses the new one, so
    // a script has to wait for the video_end event.
    if (g_VideoPlayer != nullptr && g_VideoPlayer->state != VIDEO_STATE_FINISHED) {
        MainConsole->Output("Please close video player before attempting to play a new one\n");
        return -1;
    }
    if (g_VideoPlayer == nullptr) g_VideoPlayer = new VideoPlayer();
    VideoPlayer* player = g_VideoPlayer;
    // An applied volume of -1 differs from the requested 1, which makes Video_Update set the
    // volume, and try again on each update until the session offers its volume service.
    player->appliedVolume = -1.0;
    player->requestedVolume = 1.0;
    player->lastStatus = 0;
    const int32_t status = OpenSession(player, path);
    if (status < 0) {
        MainConsole->Output("Video player being freed\n");
        // Without this the unfinished player would stay behind and make later opens fail.
        FreePlayer();
    }
    return status;
}

void Video_HandleEvent(const VideoEvent& event)
{
    VideoPlayer* player = g_VideoPlayer;
    if (player == nullptr) return;
    player->lastStatus = event.status;
    // A failed operation closes the video, so that it still ends and frees the player for the next open.
    if (event.status < 0) {
        player->state = VIDEO_STATE_CLOSE_REQUESTED;
        return;
    }
    switch (event.type) {
    case VIDEO_EVENT_ERROR:
        player->state = VIDEO_STATE_CLOSE_REQUESTED;
        break;
    case VIDEO_EVENT_STARTED:
        player->state = VIDEO_STATE_PLAYING;
        PostVideoEvent("video_start");
        break;
    case VIDEO_EVENT_PAUSED:
        player->state = VIDEO_STATE_PAUSED;
        break;
    case VIDEO_EVENT_CLOSED:
        player->state = VIDEO_STATE_CLOSED;
        break;
    case VIDEO_EVENT_CAPABILITIES_CHANGED:
        player->capabilities = event.capabilities;
        break;
    case VIDEO_EVENT_END_OF_PRESENTATION:
        // Restarts at position 0 on the same session, so a loop posts no video_end. The session
        // must be alive here, which holds for events polled from it by Video_Update.
        if (player->looping) player->session->Start(true, 0);
        else player->state = VIDEO_STATE_CLOSE_REQUESTED;
        break;
    }
}

void Video_Update()
{
    VideoPlayer* player = g_VideoPlayer;
    if (player == nullptr) return;
    VideoEvent event{};
    // A video in close-requested state ignores what its session still reports but the close.
    while (player->session && player->session->PollEvent(&event)) {
        const bool closing = player->state == VIDEO_STATE_CLOSE_REQUESTED || player->state == VIDEO_STATE_CLOSING;
        if (closing && event.type != VIDEO_EVENT_CLOSED) continue;
        Video_HandleEvent(event);
    }
    if (player->requestedVolume != player->appliedVolume) Video_SetVolume(player->requestedVolume);
    if (player->state == VIDEO_STATE_CLOSE_REQUESTED && player->session) {
        // Leaving the requested state before the call makes sure that Close is issued only once.
        player->state = VIDEO_STATE_CLOSING;
        player->session->Close();
    } else if (player->state == VIDEO_STATE_CLOSED) {
        // Reached after the closed event, possibly in the same update that polled it. The session
        // goes before the grabber because its thread may still be writing there, and the new state
        // keeps video_end from being posted again.
        player->state = VIDEO_STATE_FINISHED;
        player->session.reset();
        FreeGrabber(player);
        PostVideoEvent("video_end");
    }
}

void Video_SetVolume(double volume)
{
    VideoPlayer* player = g_VideoPlayer;
    if (player == nullptr || volume == player->appliedVolume) return;
    // Remembered even when it cannot be applied yet; Video_Update compares the two volumes and
    // repeats the call.
    player->requestedVolume = volume;
    if (!player->session || !player->session->HasVolumeService()) return;
    player->appliedVolume = volume;
    const uint32_t channels = player->session->ChannelCount();
    for (uint32_t channel = 0; channel < channels; ++channel)
        player->session->SetChannelVolume(channel, static_cast<float>(volume));
}

void Video_Seek(double milliseconds)
{
    VideoPlayer* player = g_VideoPlayer;
    if (player == nullptr || !player->session) return;
    if ((player->capabilities & VIDEO_CAPABILITY_SEEK) == 0) {
        MainConsole->Output("Error seeking video (No capability)\n");
        return;
    }
    // Milliseconds become 100 ns units: 1500 gives 15000000.
    player->session->Start(true, static_cast<int64_t>(milliseconds * 10000.0));
}

// The destination must hold width * height * 4 bytes. If the stored frame is smaller, only its
// bytes are copied and the rest of the destination stays as it was. True means that a grabber
// exists, not that pixels were copied.
bool Video_CopyFrame(uint8_t* destination, int32_t width, int32_t height)
{
    std::lock_guard<std::mutex> hold(VideoMutex());
    VideoPlayer* player = g_VideoPlayer;
    if (player == nullptr || !player->grabber || width <= 0 || height <= 0) return false;
    const uint64_t wanted = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    const uint64_t count = std::min<uint64_t>(wanted, player->grabber->frameSize);
    if (count > 0 && player->grabber->pixels != nullptr) std::memcpy(destination, player->grabber->pixels, count);
    return true;
}

// Each 4 input bytes describe two pixels: luma, first chroma, luma, second chroma. The lock is
// held for the whole conversion, so Video_CopyFrame cannot pick up a half-written frame.
void Video_ProcessSample(const uint8_t* bytes, uint32_t size)
{
    std::lock_guard<std::mutex> hold(VideoMutex());
    VideoPlayer* player = g_VideoPlayer;
    if (player == nullptr || !player->grabber) return;
    VideoFrameGrabber& grabber = *player->grabber;
    const uint32_t width = player->width, height = player->height;
    const uint64_t frameSize = static_cast<uint64_t>(width) * height * 4;
    // The grabber stores its size in 32 bits, so a larger frame is dropped before the narrowing
    // cast.
    if (frameSize > UINT32_MAX) return;
    // The memory is reused while the size stays the same, and zeroed when it is newly made.
    if (frameSize != grabber.frameSize) {
        MemoryManager::Free(grabber.pixels);
        grabber.pixels = static_cast<uint8_t*>(MemoryManager::AllocZeroed(frameSize));
        grabber.frameSize = static_cast<uint32_t>(frameSize);
    }
    uint8_t* out = grabber.pixels;
    for (uint32_t row = 0; row < height; ++row) {
        // Rows are located by stride because they may be padded: 6 pixels take 12 bytes, and with
        // a stride of 16 the last 4 are skipped.
        const uint64_t rowStart = static_cast<uint64_t>(row) * player->stride;
        for (uint32_t pair = 0; pair < width / 2; ++pair) {
            const uint64_t at = rowStart + static_cast<uint64_t>(pair) * 4;
            // A sample that ends early stops the conversion, and the pixels not reached keep their
            // earlier content.
            if (at + 4 > size) return;
            // Both pixels of the pair share these chroma values, centred on zero for StorePixel.
            const int32_t d = bytes[at + 1] - 128, e = bytes[at + 3] - 128;
            StorePixel(out, bytes[at] - 16, d, e);
            StorePixel(out + 4, bytes[at + 2] - 16, d, e);
            out += 8;
        }
    }
}

void Video_Shutdown()
{
    FreePlayer();
}
