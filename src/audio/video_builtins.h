// The video built-ins (video_open ... video_get_volume) and the surface that
// video_draw keeps for the latest frame. Surfaces belong to the renderer,
// which installs the three services video_draw needs; without them no
// surface exists and video_draw answers [-1, -1, -1].
#pragma once

#include <cstdint>

#include "value/builtin_function_table.h"

struct VideoSurfaceServices {
    bool (*exists)(int32_t surface) = nullptr;
    // A new surface without a depth buffer; -1 on failure.
    int32_t (*create)(int32_t width, int32_t height) = nullptr;
    // Flushes pending drawing, releases the surface's texture and removes it.
    void (*remove)(int32_t surface) = nullptr;
};
void Video_SetSurfaceServices(const VideoSurfaceServices& services);

#define ZK_VIDEO_BUILTIN(name)                                                                      \
    void F_##name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self,                \
                  [[maybe_unused]] CInstance* other, [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

ZK_VIDEO_BUILTIN(video_open); ZK_VIDEO_BUILTIN(video_close); ZK_VIDEO_BUILTIN(video_draw);
ZK_VIDEO_BUILTIN(video_set_volume); ZK_VIDEO_BUILTIN(video_pause); ZK_VIDEO_BUILTIN(video_resume);
ZK_VIDEO_BUILTIN(video_enable_loop); ZK_VIDEO_BUILTIN(video_seek_to); ZK_VIDEO_BUILTIN(video_get_duration);
ZK_VIDEO_BUILTIN(video_get_position); ZK_VIDEO_BUILTIN(video_get_status); ZK_VIDEO_BUILTIN(video_get_format);
ZK_VIDEO_BUILTIN(video_is_looping); ZK_VIDEO_BUILTIN(video_get_volume);
