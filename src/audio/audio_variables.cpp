/*
 * Registers a built-in variable whose getter hands scripts the bus registry's main bus as an
 * object value.
 */
#include "audio/audio_variables.h"

#include "audio/audio_bus.h"
#include "value/rvalue.h"
#include "vm/builtin_variables.h"

namespace {

bool GV_AudioBusMain(CInstance*, int32_t, RValue* result)
{
    // Looked up on each read, so no pointer is kept here between reads.
    AudioBus* bus = AudioBusRegistry_GetMainBus();
    if (bus == nullptr) {
        InitUndefined(*result);
        return true;
    }
    result->pObj = bus;
    result->flags = 0;
    result->kind = VALUE_OBJECT;
    return true;
}

} // namespace

void RegisterAudioVariables()
{
    AddBuiltinVariable("audio_bus_main", GV_AudioBusMain, nullptr);
}
