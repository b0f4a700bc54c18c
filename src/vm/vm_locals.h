// Slot lookup in the current call's Locals object through the context's
// small cache: property-map nodes keep their address while the object
// lives, so a frame looks each local up in the map once.
#pragma once

#include <cstdint>

#include "value/script_object.h"
#include "vm/vm_context.h"

// Empties the cache; called whenever the frame (and so the Locals object) changes.
inline void Locals_ResetCache(VMExecContext* ctx) { ctx->localsCacheOwner = nullptr; }

// The Locals slot for an id, created when `create` is set; null without a
// Locals object or when the slot does not exist.
inline RValue* Locals_Slot(VMExecContext* ctx, int32_t id, bool create) {
  ScriptObject* locals = ctx->locals;
  if (!locals) return nullptr;
  if (ctx->localsCacheOwner != locals) {
    ctx->localsCacheOwner = locals;
    for (int32_t& cached : ctx->localsCacheIds) cached = -1;
  }
  int32_t k = id & 7;
  if (ctx->localsCacheIds[k] == id) return ctx->localsCacheSlots[k];
  RValue* slot = create ? locals->GetOrCreateProperty(id) : locals->FindOwnProperty(id);
  if (slot) {
    ctx->localsCacheIds[k] = id;
    ctx->localsCacheSlots[k] = slot;
  }
  return slot;
}
