/*
 * Gives scripts control of the single video player and turns its latest frame into a surface. Most
 * calls only read the player's fields, change a setting or pass a request on to the session, and
 * they answer 0 or a neutral value when there is no player. The real work is in video_draw, which
 * keeps one surface and one buffer between calls, resizes them together, copies the frame into the
 * buffer and passes it to the surface. These two are also released there, on the first draw after
 * the video has finished.
 */
#include "audio/video_builtins.h"

#include "audio/video_player.h"
#include "core/debug_console.h"
#include "core/load_save.h"
#include "core/load_save_file.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "value/arg_fetchers.h"
#include "value/ref_array.h"

namespace {

VideoSurfaceServices g_Services;
// Ids of the kept surface and buffer, and the size they were made for. The size is compared with
// the player's on each draw to decide whether both must be remade.
int32_t g_Surface = -4, g_Buffer = -4, g_Width = -4, g_Height = -4;

bool SurfaceExists(int32_t surface)
{
    return g_Services.exists != nullptr && g_Services.exists(surface);
}

int32_t CreateSurface(int32_t width, int32_t height)
{
    return g_Services.create != nullptr ? g_Services.create(width, height) : -1;
}

void RemoveSurface(int32_t surface)
{
    if (g_Services.remove != nullptr) g_Services.remove(surface);
}

// Releases what the result held before overwriting it, so a built-in may set it more than once.
void SetNumber(RValue& result, double value)
{
    FreeRValue(&result);
    InitReal(result, value);
}

// The script gets three numbers: status, surface and a constant -1. A frame on surface 7 gives [0,
// 7, -1]; with no picture it is [-1, -1, -1].
void SetDrawResult(RValue& result, double status, double surface)
{
    CreateArrayOfReals(&result, 3, status, surface, -1.0);
}

}  // namespace

void Video_SetSurfaceServices(const VideoSurfaceServices& services) { g_Services = services; }

ZK_VIDEO_BUILTIN(video_open)
{
    SetNumber(result, 0);
    const char* name = HVGetString(args, 0);
    char resolved[LOADSAVE_PATH_MAX] = {};
    LoadSave_ResolveReadPath(resolved, name);
    // When the resolved path is empty or names no existing file, the script's own text goes to the
    // player unchanged.
    Video_Open(resolved[0] != '\0' && LoadSave_Exists(resolved) ? resolved : name);
}

ZK_VIDEO_BUILTIN(video_close)
{
    SetNumber(result, 0);
    // This only records the wish. Video_Update closes the session afterwards, and the video ends
    // once the session has reported the close.
    if (g_VideoPlayer != nullptr && g_VideoPlayer->session) g_VideoPlayer->state = VIDEO_STATE_CLOSE_REQUESTED;
}

ZK_VIDEO_BUILTIN(video_draw)
{
    SetNumber(result, 0);
    VideoPlayer* player = g_VideoPlayer;
    // A finished player object lives on until the next open, so its state is tested as well as the
    // pointer. With the ids reset to -1, further draws find nothing left to release.
    if (player == nullptr || player->state == VIDEO_STATE_FINISHED) {
        if (SurfaceExists(g_Surface)) RemoveSurface(g_Surface);
        if (GetBuffer(g_Buffer) != nullptr) DeleteBuffer(g_Buffer);
        g_Surface = g_Buffer = g_Width = g_Height = -1;
        SetDrawResult(result, -1, -1);
        return;
    }
    // A 1x1 placeholder with a 4-byte buffer stands in until the video's size is known. It also
    // replaces a surface that has vanished: the kept size falls back to 1, so for a 640x360 video
    // the block below remakes both at full size, the buffer with 640 * 360 * 4 = 921600 bytes.
    if (!SurfaceExists(g_Surface)) {
        g_Width = g_Height = 1;
        g_Surface = CreateSurface(1, 1);
        MainConsole->Output("Surface Created!!! %d", g_Surface);
        if (GetBuffer(g_Buffer) != nullptr) DeleteBuffer(g_Buffer);
        g_Buffer = CreateBuffer(4, buffer_fixed, 1);
        MainConsole->Output("CreateBuffer!!! %d", g_Buffer);
    }
    const int32_t width = static_cast<int32_t>(player->width), height = static_cast<int32_t>(player->height);
    // A size with a zero in it is passed over, which keeps the present surface and buffer.
    if (width != 0 && height != 0 && (width != g_Width || height != g_Height)) {
        g_Width = width;
        g_Height = height;
        if (SurfaceExists(g_Surface)) {
            MainConsole->Output("Surface Free");
            RemoveSurface(g_Surface);
        }
        if (GetBuffer(g_Buffer) != nullptr) {
            MainConsole->Output("Buffer delete");
            DeleteBuffer(g_Buffer);
        }
        g_Surface = CreateSurface(width, height);
        const int32_t size = width * height * 4;
        g_Buffer = CreateBuffer(size, buffer_fixed, 1);
        MainConsole->Output("Surface Created!!! %d; W: %d H: %d\n", g_Surface, width, height);
        MainConsole->Output("CreateBuffer!!! %d; size: %d\n", g_Buffer, size);
    }
    if (!player->grabber) {
        SetDrawResult(result, -1, -1);
        return;
    }
    IBuffer* buffer = GetBuffer(g_Buffer);
    if (buffer != nullptr) {
        // The buffer is made for the frame, but scripts can reach it by its
        // id and shrink it: copy only into a buffer that holds a whole frame.
        const uint64_t wanted = static_cast<uint64_t>(g_Width) * static_cast<uint64_t>(g_Height) * 4;
        if (static_cast<uint64_t>(buffer->size) >= wanted) Video_CopyFrame(buffer->data, g_Width, g_Height);
        // Done even when the copy was skipped, so the surface then follows whatever the buffer
        // holds.
        buffer->SetSurface(g_Surface, 0);
    }
    SetDrawResult(result, 0, g_Surface);
}

ZK_VIDEO_BUILTIN(video_set_volume)
{
    SetNumber(result, 0);
    Video_SetVolume(HVGetReal(args, 0));
}

ZK_VIDEO_BUILTIN(video_pause)
{
    SetNumber(result, 0);
    if (g_VideoPlayer != nullptr && g_VideoPlayer->session) g_VideoPlayer->session->Pause();
}

ZK_VIDEO_BUILTIN(video_resume)
{
    SetNumber(result, 0);
    // False means that no start position is given, so playback goes on from where it paused;
    // Video_Seek passes true with a target.
    if (g_VideoPlayer != nullptr && g_VideoPlayer->session) g_VideoPlayer->session->Start(false, 0);
}

ZK_VIDEO_BUILTIN(video_enable_loop)
{
    SetNumber(result, 0);
    const double loop = HVGetReal(args, 0);
    // The flag is read when the presentation ends, so it can be changed at any time during
    // playback. Exactly 0.5 still counts as off.
    if (g_VideoPlayer != nullptr) g_VideoPlayer->looping = loop > 0.5;
}

ZK_VIDEO_BUILTIN(video_seek_to)
{
    SetNumber(result, 0);
    Video_Seek(HVGetReal(args, 0));
}

ZK_VIDEO_BUILTIN(video_get_duration)
{
    // Times are kept in units of 100 ns, 10000 to the millisecond. The integer division drops the
    // rest: 15009999 gives 1500.
    SetNumber(result, g_VideoPlayer != nullptr ? static_cast<double>(g_VideoPlayer->duration / 10000) : 0.0);
}

ZK_VIDEO_BUILTIN(video_get_position)
{
    const VideoPlayer* player = g_VideoPlayer;
    SetNumber(result, player != nullptr && player->session ? static_cast<double>(player->session->Time() / 10000) : 0.0);
}

ZK_VIDEO_BUILTIN(video_get_status)
{
    double status = 0;
    if (g_VideoPlayer != nullptr) {
        switch (g_VideoPlayer->state) {
        case VIDEO_STATE_OPENING: status = 1; break;
        case VIDEO_STATE_PLAYING: status = 2; break;
        case VIDEO_STATE_PAUSED: status = 3; break;
        // The closing, closed and finished states answer 0, the same as having no player.
        default: break;
        }
    }
    SetNumber(result, status);
}

ZK_VIDEO_BUILTIN(video_get_format)
{
    SetNumber(result, 0);
}

ZK_VIDEO_BUILTIN(video_is_looping)
{
    SetNumber(result, g_VideoPlayer != nullptr && g_VideoPlayer->looping ? 1.0 : 0.0);
}

ZK_VIDEO_BUILTIN(video_get_volume)
{
    double volume = 1.0;
    const VideoPlayer* player = g_VideoPlayer;
    if (player != nullptr && player->session && player->session->HasVolumeService() &&
        player->session->ChannelCount() > 0)
        volume = player->session->GetChannelVolume(0);
    // Channel 0 can speak for all of them because Video_SetVolume writes the same level to each;
    // without a session, volume service or channel the answer is 1.
    SetNumber(result, volume);
}
