// The audio mixer lock. It guards the bus registry (main bus, bus array),
// every bus's slots and emitter list and every effect's processor list; the
// mixer holds it for a whole block. It is recursive, so the mixer may take it
// again. A bus's "bypass" and gain target and an effect's parameters change
// under it too, between blocks.
#pragma once

#include "core/mutex.h"

extern LazyMutex AudioMixerLock;
