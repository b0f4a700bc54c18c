// The instance built-in variables (x, speed, sprite_index, path_*, layer, ...):
// getters and setters of the self instance's fields that keep its derived
// state consistent, registered with the interpreter's variable table.
// Operations that need the collision, sprite, room and layer code go
// through the host those subsystems install; a hook left null stands for a
// subsystem that is absent.
#pragma once

#include <cstdint>

class CInstance;
struct PathTimelineState;

// Instance operations owned by the collision, sprite, room and layer code.
struct InstanceVariableHost {
    void (*computeBoundingBox)(CInstance* instance) = nullptr;
    void (*queueTreeUpdate)(CInstance* instance) = nullptr;
    void (*removeFromCollisionTree)(CInstance* instance) = nullptr;
    bool (*collisionTreeAllInstances)() = nullptr;
    void (*setSpriteIndex)(CInstance* instance, int32_t sprite) = nullptr;
    float (*imageIndex)(CInstance* instance) = nullptr;
    float (*imageNumber)(CInstance* instance) = nullptr;
    void (*updateDrawSimple)(CInstance* instance) = nullptr;
    PathTimelineState* (*pathState)(CInstance* instance) = nullptr;
    void (*addDepthChange)(CInstance* instance) = nullptr;
    // Sprite size and origin; false when the index names no sprite.
    bool (*spriteInfo)(int32_t sprite, int32_t* width, int32_t* height, int32_t* xOrigin, int32_t* yOrigin) = nullptr;
    // Layer lookups in the running room: 0 no such layer, 1 a named layer, 2 a dynamic layer.
    int32_t (*layerKind)(int32_t layerId) = nullptr;
    void (*removeFromLayer)(CInstance* instance, int32_t layerId) = nullptr;
    void (*addToLayer)(CInstance* instance, int32_t layerId) = nullptr;
};
void InstanceVariableHost_Set(const InstanceVariableHost& host);
const InstanceVariableHost& InstanceVariableHost_Get();

// x .. timeline_loop, the first block of the instance built-ins.
void RegisterInstanceVariables();
// layer, in_sequence, sequence_instance, drawn_by_sequence: the last block.
void RegisterInstanceLayerVariables();
