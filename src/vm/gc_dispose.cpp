// The dispose queue: objects whose "dispose" method is still to be called.
#include "core/memory_manager.h"
#include "value/property_model.h"
#include "value/script_object.h"
#include "vm/gc_collector.h"
#include "vm/gc_internal.h"

namespace {

// The "dispose" member: the first own-property hook along the object and
// its prototypes, then the prototype's property when that gave nothing.
void FindDispose(ScriptObject* object, RValue* out)
{
    InitUnset(*out);
    for (ScriptObject* o = object; o != nullptr; o = o->prototype) {
        if (const GetOwnPropertyHook hook = o->GetOwnHook()) {
            hook(object, out, "dispose");
            break;
        }
    }
    if (KindOf(*out) == VALUE_UNSET && object->prototype != nullptr) JS_GetProperty(object->prototype, out, "dispose");
}

} // namespace

void GCQueueDispose(ScriptObject* object)
{
    if (object == nullptr) return;
    if (GCCtl.disposeCount >= GCCtl.disposeCapacity) {
        const int32_t next = GCCtl.disposeCapacity == 0 ? 1 : GCCtl.disposeCapacity * 2;
        GCCtl.disposeQueue = static_cast<ScriptObject**>(
            MemoryManager::Realloc(GCCtl.disposeQueue, sizeof(ScriptObject*) * static_cast<size_t>(next)));
        GCCtl.disposeCapacity = next;
    }
    GCCtl.disposeQueue[GCCtl.disposeCount++] = object;
}

void CallDisposeMethods()
{
    // A dispose method may queue further objects: the queue is walked by index.
    for (int32_t i = 0; i < GCCtl.disposeCount; ++i) {
        ScriptObject* object = GCCtl.disposeQueue[i];
        RValue found;
        FindDispose(object, &found);
        if (KindOf(found) == VALUE_OBJECT && found.pObj != nullptr && found.pObj->objectKind == OBJECT_KIND_METHOD) {
            RValue result;
            InitUndefined(result);
            CallMethod(AsInstance(object), AsInstance(object), &result, found.pObj, 0, nullptr);
            FreeRValue(&result);
        }
        FreeRValue(&found);
        object->flags |= OBJ_DISPOSED;
    }
    GCCtl.disposeCount = 0;
}
