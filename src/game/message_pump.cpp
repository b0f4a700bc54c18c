#include "game/message_pump.h"

#include <thread>

#include "core/profiler.h"
#include "game/entry.h"
#include "input/main_window.h"
#include "platform/window/os_events.h"

namespace {

std::thread::id mainThread;

} // namespace

void MessagePump_SetMainThread()
{
    mainThread = std::this_thread::get_id();
}

void ProcessMessages()
{
    if (std::this_thread::get_id() != mainThread) return;
    const ProfileProbe probe(kProfileRegion, kRegionProcessMessages);
    if (OsEvents_Pump(MainWindowProc)) {
        g_GameStarted = false;
        g_QuitReceived = true;
    }
}
