/*
 * Drains window-system events on the main thread, offering each one to an open dialog before the
 * main window, and turns a quit request into the two run-state flags.
 */
#include "game/message_pump.h"

#include <thread>

#include "core/profiler.h"
#include "game/dialogs.h"
#include "game/run_state.h"
#include "input/main_window.h"
#include "platform/window/os_events.h"

namespace {

std::thread::id mainThread;

// A dialog on screen takes the events meant for it first.
bool HandleEvent(const OsEvent& event)
{
    return !Dialogs_OfferEvent(event) && MainWindowProc(event);
}

} // namespace

void MessagePump_SetMainThread()
{
    mainThread = std::this_thread::get_id();
}

namespace {

void Pump(OsGather gather)
{
    // A default thread id matches no running thread, so calls made before
    // MessagePump_SetMainThread return here.
    if (std::this_thread::get_id() != mainThread) return;
    const ProfileProbe probe(kProfileRegion, kRegionProcessMessages);
    if (OsEvents_Pump(HandleEvent, gather)) {
        g_GameStarted = false;
        g_QuitReceived = true;
    }
}

} // namespace

void ProcessMessages()
{
    Pump(OsGather::Now);
}

void ProcessScriptMessages()
{
    Pump(OsGather::Throttled);
}
