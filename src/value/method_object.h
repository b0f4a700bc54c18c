// MethodObject (object kind 3): a script or native function, optionally bound
// to a self; WeakRef (kind 6): a struct whose member "ref" reads its target
// without keeping it alive; ObjectContainer (kind 7): the one global object
// whose members are pinned for the collector.
#pragma once

#include <cstdint>

#include "core/hash_map.h"
#include "value/builtin_function_table.h"
#include "value/script_object.h"

using PointerArgRoutine = void (*)(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args);
using HasInstanceHook = int (*)(ScriptObject* function, RValue* value);
using ConstructHook = void (*)(RValue* result, ScriptObject* function, CInstance* other, int argc, RValue* args);

class MethodObject : public ScriptObject {
public:
    MethodObject();
    ~MethodObject() override;
    bool Mark(uint32_t* bitset, int32_t bitCount) override;
    void Free(bool deferred) override;
    void ThreadFree(bool deferred, GCDecrefList* decrefList) override;

    void* script = nullptr;             // the script record whose code the method runs
    TRoutine nativeFunction = nullptr;
    PointerArgRoutine pointerArgFunction = nullptr;
    RValue staticStruct;
    RValue boundSelf;
    ScriptObject* constructorPrototype = nullptr;
    HasInstanceHook hasInstance = nullptr;
    ConstructHook constructHook = nullptr;  // what "new" of the method runs
    int64_t reserved[2] = {0, 0};
    const char* name = nullptr;
};

class WeakRef : public ScriptObject {
public:
    WeakRef();
    ~WeakRef() override;
    void Free(bool deferred) override;
    void ThreadFree(bool deferred, GCDecrefList* decrefList) override;
    void PreFree() override;

    // Points the weak reference at target (leaving the old target's list) and
    // lists it in the new target's weak reference list.
    void SetTarget(ScriptObject* newTarget);

    ScriptObject* target = nullptr;
};

// Applies the weak-reference set-up (plain struct, class "WeakRef", "ref" member) to an object.
void InitWeakRefObject(ScriptObject* object);

class ObjectContainer : public ScriptObject {
public:
    ObjectContainer();
    ~ObjectContainer() override;
    bool Mark(uint32_t* bitset, int32_t bitCount) override;
    void Free(bool deferred) override;
    void ThreadFree(bool deferred, GCDecrefList* decrefList) override;

    ObjectPtrMap<ScriptObject*> members{8};
};

// The game's one container (null until the loader makes it).
extern ObjectContainer* TheObjectContainer;

void MethodToString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// A script reference: a number or a bool (a script index) or a method object.
bool IsScriptReference(const RValue* v);
ScriptObject* CreatePrototypeObject();
void AddToObjectContainer(ScriptObject* object);
void RemoveFromObjectContainer(ScriptObject* object);
void RemoveFromObjectContainerOnly(ScriptObject* object);

// The Function prototype that method objects receive ("[[Method]]", set when scripts are prepared).
extern ScriptObject* FunctionPrototype;
// Destroys an instance's physics body; installed by the physics layer.
extern void (*DestroyInstancePhysicsBody)(ScriptObject* instance);
