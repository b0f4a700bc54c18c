// Getters and setters of the instance built-in variables and their
// registrars. They read and write the fields of the self instance and keep
// its derived state consistent: the bounding-box dirty flag and the
// collision-tree update, the draw-simple flag, the speed and direction pair,
// the depth order and the path and timeline record.
#include "object/instance_variables.h"

#include <cmath>
#include <cstring>

#include "object/instance.h"
#include "object/object.h"
#include "value/arg_fetchers.h"
#include "vm/builtin_var_util.h"
#include "vm/builtin_variables.h"

namespace {

// One table serves all the accessors below. It starts with every hook null, and each use then
// either skips the step or falls back to plain field access.
InstanceVariableHost g_Host;

// Only marks the box. GetBBox recomputes it on the next read, so several changes in a row cost one
// computation.
void MarkDirty(CInstance* self)
{
    self->m_Instflags |= INSTANCE_BBOX_DIRTY;
}

// Does nothing when no collision code has installed the hook.
void QueueTreeUpdate(CInstance* self)
{
    if (g_Host.queueTreeUpdate != nullptr) g_Host.queueTreeUpdate(self);
}

// A hook replaces the test entirely. The fallback sets the bit only for an unscaled, unrotated,
// untinted and opaque image, compared exactly: alpha 0.5 clears it and alpha 1 sets it again if
// the rest still holds. It reads the fields, so callers must store the new value first.
void UpdateDrawSimple(CInstance* self)
{
    if (g_Host.updateDrawSimple != nullptr) {
        g_Host.updateDrawSimple(self);
        return;
    }
    const bool simple = self->i_imagescalex == 1.0f && self->i_imagescaley == 1.0f && self->i_imageangle == 0.0f &&
                        self->i_imageblend == 0xFFFFFFu && self->i_imagealpha == 1.0f;
    if (simple) self->m_Instflags |= INSTANCE_SIMPLE_DRAW;
    else self->m_Instflags &= ~INSTANCE_SIMPLE_DRAW;
}

// Without the hook, the record is allocated on first use and kept in pPath, so later calls return
// the same one. The path getters test pPath themselves, so that merely reading a variable does not
// allocate.
PathTimelineState* PathState(CInstance* self)
{
    if (g_Host.pathState != nullptr) return g_Host.pathState(self);
    if (self->pPath == nullptr) self->pPath = new PathTimelineState;
    return self->pPath;
}

// Reports the bit to the script as 1.0 or 0.0. If given a mask of several bits, one set bit is
// enough for 1.0.
bool Flag(CInstance* self, uint32_t bit, RValue* result)
{
    return VarSetReal(result, (self->m_Instflags & bit) != 0 ? 1.0 : 0.0);
}

void SetFlag(CInstance* self, uint32_t bit, bool on)
{
    if (on) self->m_Instflags |= bit;
    else self->m_Instflags &= ~bit;
}

// Narrows the script number before it is compared with a float field. Writing 0.1 twice therefore
// counts as no change the second time, which a comparison against the double would miss.
float AsFloat(RValue* value)
{
    return static_cast<float>(VarNumber(value));
}

// ---- Position and motion ----

// A move also tells the collision tree.
void MoveTo(CInstance* self, float x, float y)
{
    // Writing the current position again costs neither a move nor a collision tree update.
    if (x == self->i_x && y == self->i_y) return;
    self->SetPosition(x, y);
    QueueTreeUpdate(self);
}

// SV_X and SV_Y each pass the other coordinate unchanged, so both share the early return and tree
// update in MoveTo.
bool SV_X(CInstance* self, int32_t, RValue* value)
{
    MoveTo(self, AsFloat(value), self->i_y);
    return true;
}

bool SV_Y(CInstance* self, int32_t, RValue* value)
{
    MoveTo(self, self->i_x, AsFloat(value));
    return true;
}

// The field is a template argument, so each field gets its own function with the plain getter
// signature that the variable table takes.
template <float CInstance::*Field>
bool GetFloat(CInstance* self, int32_t, RValue* r)
{
    return VarSetReal(r, self->*Field);
}

// A built-in whose getter reads the float field `Field`.
template <float CInstance::*Field>
void AddFloatVariable(const char* name, BuiltinVariableSetter setter)
{
    // The table receives both the field pointer and a getter. Taking both from one template
    // argument keeps them on the same field.
    AddBuiltinFloatVariable(name, Field, GetFloat<Field>, setter);
}

// A bare store: no dirty flag, tree update or draw-simple test. A field that needs one of these
// must have its own setter.
template <float CInstance::*Field>
bool SetFloat(CInstance* self, int32_t, RValue* value)
{
    self->*Field = AsFloat(value);
    return true;
}

// hspeed and vspeed describe the same motion as speed and direction. These four setters go through
// CInstance methods because a bare store would leave the other pair out of date.
bool SV_HSpeed(CInstance* self, int32_t, RValue* value)
{
    self->SetHSpeed(AsFloat(value));
    return true;
}

bool SV_VSpeed(CInstance* self, int32_t, RValue* value)
{
    self->SetVSpeed(AsFloat(value));
    return true;
}

bool SV_Direction(CInstance* self, int32_t, RValue* value)
{
    self->SetDirection(AsFloat(value));
    return true;
}

bool SV_Speed(CInstance* self, int32_t, RValue* value)
{
    self->SetSpeed(AsFloat(value));
    return true;
}

// ---- Identity and flags ----

bool GV_InCollisionTree(CInstance* self, int32_t, RValue* r) { return Flag(self, INSTANCE_IN_TREE, r); }
bool GV_ObjectIndex(CInstance* self, int32_t, RValue* r) { return VarSetReal(r, self->i_objectindex); }

// A self whose class name is exactly "Object" reads as -1; a null name is treated like any other
// class. Otherwise the id goes into the low half of a reference value: id 100000 gives the payload
// 0x7FF80000000186A0.
bool GV_Id(CInstance* self, int32_t, RValue* r)
{
    const char* name = AsObject(self)->className;
    if (name != nullptr && std::strcmp(name, "Object") == 0) return VarSetReal(r, -1);
    r->v64 = static_cast<int64_t>(self->i_id) | static_cast<int64_t>(0x7FF8000000000000LL);
    r->flags = 0;
    r->kind = VALUE_REF;
    return true;
}

bool GV_Solid(CInstance* self, int32_t, RValue* r) { return Flag(self, INSTANCE_SOLID, r); }

// Turning solid on marks the box dirty and queues a tree update. Turning it off takes the instance
// out of the tree only if nothing else needs it there: the tree does not hold all instances, and
// the object neither has collision events nor has been queried for collisions.
bool SV_Solid(CInstance* self, int32_t, RValue* value)
{
    if (VarNonZero(VarNumber(value))) {
        self->m_Instflags |= INSTANCE_SOLID | INSTANCE_BBOX_DIRTY;
        QueueTreeUpdate(self);
        return true;
    }
    self->m_Instflags &= ~INSTANCE_SOLID;
    // A missing hook counts as a tree that does not hold all instances, and an instance without an
    // object counts as not colliding.
    const bool allInstances = g_Host.collisionTreeAllInstances != nullptr && g_Host.collisionTreeAllInstances();
    const bool collides = self->i_object != nullptr &&
                          (self->i_object->m_flags & (OBJECT_HAS_COLLISION_EVENTS | OBJECT_COLLISION_QUERIED)) != 0;
    if (!allInstances && !collides && g_Host.removeFromCollisionTree != nullptr) g_Host.removeFromCollisionTree(self);
    return true;
}

bool GV_Visible(CInstance* self, int32_t, RValue* r) { return Flag(self, INSTANCE_VISIBLE, r); }

bool SV_Visible(CInstance* self, int32_t, RValue* value)
{
    SetFlag(self, INSTANCE_VISIBLE, VarNonZero(VarNumber(value)));
    return true;
}

bool GV_Managed(CInstance* self, int32_t, RValue* r) { return Flag(self, INSTANCE_MANAGED, r); }
bool GV_Persistent(CInstance* self, int32_t, RValue* r) { return Flag(self, INSTANCE_PERSISTENT, r); }

bool SV_Persistent(CInstance* self, int32_t, RValue* value)
{
    SetFlag(self, INSTANCE_PERSISTENT, VarNonZero(VarNumber(value)));
    return true;
}

bool SV_Depth(CInstance* self, int32_t, RValue* value)
{
    // The new depth is stored before the host is told, so the hook sees it in i_depth. Writing the
    // same depth again reports no change.
    const float v = AsFloat(value);
    if (v != self->i_depth) {
        self->i_depth = v;
        if (g_Host.addDepthChange != nullptr) g_Host.addDepthChange(self);
    }
    return true;
}

// ---- Alarms ----

bool GV_Alarm(CInstance* self, int32_t arrayIndex, RValue* r)
{
    // Getter and setter pass the script's index through the same VarSlot call, so a given index
    // reaches the same alarm in both.
    return VarSetReal(r, self->i_timer[VarSlot(arrayIndex, INSTANCE_ALARM_COUNT)]);
}

bool SV_Alarm(CInstance* self, int32_t arrayIndex, RValue* value)
{
    self->i_timer[VarSlot(arrayIndex, INSTANCE_ALARM_COUNT)] = DoubleToInt32Trunc(VarNumber(value));
    return true;
}

// ---- Bounding box ----

template <int Side>
bool GetBBox(CInstance* self, int32_t, RValue* r)
{
    // The box is brought up to date only when read. The flag is cleared afterwards, so reading all
    // four edges after one change computes the box once. Side indexes i_bbox directly.
    if ((self->m_Instflags & INSTANCE_BBOX_DIRTY) != 0) {
        if (g_Host.computeBoundingBox != nullptr) g_Host.computeBoundingBox(self);
        self->m_Instflags &= ~INSTANCE_BBOX_DIRTY;
    }
    return VarSetReal(r, self->i_bbox[Side]);
}

// ---- Sprite and image ----

bool GV_SpriteIndex(CInstance* self, int32_t, RValue* r) { return VarSetReal(r, self->i_spriteindex); }

// An installed hook takes over the whole change, including the store; the fallback only sets the
// field.
bool SV_SpriteIndex(CInstance* self, int32_t, RValue* value)
{
    const int32_t sprite = RValueToInt32(value);
    if (g_Host.setSpriteIndex != nullptr) g_Host.setSpriteIndex(self, sprite);
    else self->i_spriteindex = sprite;
    return true;
}

// image_index and image_single both read the frame through here, so they agree on it whether or
// not a hook supplies the value.
float ImageIndex(CInstance* self)
{
    return g_Host.imageIndex != nullptr ? g_Host.imageIndex(self) : self->i_imageindex;
}

bool GV_ImageIndex(CInstance* self, int32_t, RValue* r) { return VarSetReal(r, ImageIndex(self)); }

// Reads -1 while the image animates and the current frame while it stands still: frame 3 reads as
// 3 at image speed 0, but as -1 at speed 0.5.
bool GV_ImageSingle(CInstance* self, int32_t, RValue* r)
{
    return VarSetReal(r, self->i_imagespeed != 0.0f ? -1.0 : static_cast<double>(ImageIndex(self)));
}

// The reverse of the getter: a negative number starts the animation and leaves the frame alone,
// while any other number shows that frame and stops. The earlier speed is not remembered, so
// writing 3 and then -1 at speed 0.5 ends with speed 1.
bool SV_ImageSingle(CInstance* self, int32_t, RValue* value)
{
    const double v = VarNumber(value);
    if (v < 0) {
        self->i_imagespeed = 1.0f;
    } else {
        self->i_imageindex = static_cast<float>(v);
        self->i_imagespeed = 0.0f;
    }
    return true;
}

// Reads 0 when no sprite code is installed.
bool GV_ImageNumber(CInstance* self, int32_t, RValue* r)
{
    return VarSetReal(r, g_Host.imageNumber != nullptr ? g_Host.imageNumber(self) : 0.0f);
}

// Sprite size or origin times the scale; 0 when the index names no sprite.
template <int What>
bool GetSpriteMeasure(CInstance* self, int32_t, RValue* r)
{
    int32_t w = 0, h = 0, xo = 0, yo = 0;
    // The order of the tests matters: spriteInfo is called only with a non-negative index and
    // after the hook is known to exist.
    if (self->i_spriteindex < 0 || g_Host.spriteInfo == nullptr || !g_Host.spriteInfo(self->i_spriteindex, &w, &h, &xo, &yo))
        return VarSetReal(r, 0);
    // What picks width, height, x origin or y origin, in that order. The sign of the scale is
    // kept, so a sprite 32 wide at x scale -2 reads as -64.
    const float values[4] = {static_cast<float>(w) * self->i_imagescalex, static_cast<float>(h) * self->i_imagescaley,
                             static_cast<float>(xo) * self->i_imagescalex, static_cast<float>(yo) * self->i_imagescaley};
    return VarSetReal(r, values[What]);
}

// Used for scale and angle, which change both the box and the way the image is drawn. The field is
// stored first because UpdateDrawSimple reads it, and the box is marked dirty before the tree
// update is queued, so the hook does not mistake the old box for a current one.
template <float CInstance::*Field>
bool SetImageTransform(CInstance* self, int32_t, RValue* value)
{
    const float v = AsFloat(value);
    if (v != self->*Field) {
        self->*Field = v;
        UpdateDrawSimple(self);
        MarkDirty(self);
        QueueTreeUpdate(self);
    }
    return true;
}

// Alpha does not change the shape, so only the draw-simple test is repeated, without touching the
// box or the tree.
bool SV_ImageAlpha(CInstance* self, int32_t, RValue* value)
{
    self->i_imagealpha = AsFloat(value);
    UpdateDrawSimple(self);
    return true;
}

bool GV_ImageBlend(CInstance* self, int32_t, RValue* r) { return VarSetReal(r, self->i_imageblend); }

// As with alpha, only the drawing is affected. The draw-simple fallback accepts exactly 0xFFFFFF,
// so any other stored value, even one differing only in the top byte, clears the bit.
bool SV_ImageBlend(CInstance* self, int32_t, RValue* value)
{
    self->i_imageblend = HVGetUint32(value, 0);
    UpdateDrawSimple(self);
    return true;
}

bool GV_MaskIndex(CInstance* self, int32_t, RValue* r) { return VarSetReal(r, self->i_maskindex); }

bool SV_MaskIndex(CInstance* self, int32_t, RValue* value)
{
    self->SetMaskIndex(VarRoundThroughFloat(VarNumber(value)));
    return true;
}

// ---- Path and timeline ----

template <auto Field, int NoRecord>
bool GetPath(CInstance* self, int32_t, RValue* r)
{
    // Without a record the getter answers with NoRecord and allocates nothing. Field is declared
    // auto because the record has both float and int32_t members.
    if (self->pPath == nullptr) return VarSetReal(r, NoRecord);
    return VarSetReal(r, self->pPath->*Field);
}

// The value is converted before the record is fetched, so nothing runs between getting the pointer
// and storing through it. The write creates the record if there is none.
template <float PathTimelineState::*Field>
bool SetPathFloat(CInstance* self, int32_t, RValue* value)
{
    const float v = AsFloat(value);
    PathState(self)->*Field = v;
    return true;
}

// The counterpart of SetPathFloat for the integer members of the record, with the number rounded
// on the way in.
template <int32_t PathTimelineState::*Field>
bool SetPathRounded(CInstance* self, int32_t, RValue* value)
{
    const int32_t v = VarRoundThroughFloat(VarNumber(value));
    PathState(self)->*Field = v;
    return true;
}

// Values outside the range are pinned to the nearer end: -0.5 becomes 0 and 1.25 becomes 1. A NaN
// fails both comparisons and passes through unchanged.
float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// The position is a fraction of the path. A write past the end stays at the end and does not wrap,
// so 1.25 is stored as 1 and not as 0.25.
bool SV_PathPosition(CInstance* self, int32_t, RValue* value)
{
    const float v = Clamp01(AsFloat(value));
    PathState(self)->i_pathposition = v;
    return true;
}

// Held to the same range as the position, so the two remain comparable.
bool SV_PathPositionPrevious(CInstance* self, int32_t, RValue* value)
{
    const float v = Clamp01(AsFloat(value));
    PathState(self)->i_pathpositionprevious = v;
    return true;
}

bool GV_TimelineRunning(CInstance* self, int32_t, RValue* r) { return Flag(self, INSTANCE_TIMELINE_RUNNING, r); }

// Running and looping are kept in the instance flags and not in the path record, so setting them
// does not create a record.
bool SV_TimelineRunning(CInstance* self, int32_t, RValue* value)
{
    SetFlag(self, INSTANCE_TIMELINE_RUNNING, VarFlag(VarNumber(value)));
    return true;
}

bool GV_TimelineLoop(CInstance* self, int32_t, RValue* r) { return Flag(self, INSTANCE_TIMELINE_LOOP, r); }

bool SV_TimelineLoop(CInstance* self, int32_t, RValue* value)
{
    SetFlag(self, INSTANCE_TIMELINE_LOOP, VarFlag(VarNumber(value)));
    return true;
}

// ---- Layers and sequences ----

int32_t LayerKind(int32_t layerId)
{
    // Without the hook every id counts as naming no layer.
    return g_Host.layerKind != nullptr ? g_Host.layerKind(layerId) : 0;
}

// Only a named layer is reported. An instance on a dynamic layer (kind 2), or whose layer id no
// longer resolves (kind 0), reads as -1, the same as one on no layer.
bool GV_Layer(CInstance* self, int32_t, RValue* r)
{
    if ((self->m_Instflags & INSTANCE_ON_LAYER) == 0) return VarSetReal(r, -1);
    return VarSetReal(r, LayerKind(self->i_layer) == 1 ? self->i_layer : -1);
}

// The instance leaves its old layer before it joins the new one. The removal needs the old id, so
// it must run before i_layer is overwritten.
bool SV_Layer(CInstance* self, int32_t, RValue* value)
{
    const int32_t id = DoubleToInt32Trunc(VarNumber(value));
    if ((self->m_Instflags & INSTANCE_ON_LAYER) != 0) {
        if (LayerKind(self->i_layer) != 0 && g_Host.removeFromLayer != nullptr) {
            g_Host.removeFromLayer(self, self->i_layer);
        } else {
            // With the old layer gone, or no hook to call, the membership is cleared by hand;
            // otherwise the on-layer bit would outlive the layer.
            self->i_layer = -1;
            self->m_Instflags &= ~INSTANCE_ON_LAYER;
        }
    }
    // The id is stored even when it names no layer. This function does not set INSTANCE_ON_LAYER
    // itself, and the getter reads -1 while that bit is clear.
    self->i_layer = id;
    if (LayerKind(id) != 0 && g_Host.addToLayer != nullptr) g_Host.addToLayer(self, id);
    return true;
}

bool GV_InSequence(CInstance* self, int32_t, RValue* r) { return Flag(self, INSTANCE_IN_SEQUENCE, r); }

// Gives undefined when there is no sequence instance; otherwise the result points at the object
// itself, not at a copy.
bool GV_SequenceInstance(CInstance* self, int32_t, RValue* r)
{
    if (self->i_sequenceinstance == nullptr) {
        InitUndefined(*r);
        return true;
    }
    r->pObj = self->i_sequenceinstance;
    r->flags = 0;
    r->kind = VALUE_OBJECT;
    return true;
}

bool GV_DrawnBySequence(CInstance* self, int32_t, RValue* r) { return Flag(self, INSTANCE_DRAWN_BY_SEQUENCE, r); }

bool SV_DrawnBySequence(CInstance* self, int32_t, RValue* value)
{
    SetFlag(self, INSTANCE_DRAWN_BY_SEQUENCE, HVGetBool(value, 0));
    return true;
}

} // namespace

// Replaces the whole table, so a hook left unset in the argument becomes null even if it was
// installed before. To change one hook, copy the current table, edit the copy and set that.
void InstanceVariableHost_Set(const InstanceVariableHost& host)
{
    g_Host = host;
}

// Refers to the live table, so a later InstanceVariableHost_Set shows through a reference kept
// from here.
const InstanceVariableHost& InstanceVariableHost_Get()
{
    return g_Host;
}

// Ties each script name to its accessors. A null setter means this code supplies no way to write
// the variable.
void RegisterInstanceVariables()
{
    AddFloatVariable<&CInstance::i_x>("x", SV_X);
    AddFloatVariable<&CInstance::i_y>("y", SV_Y);
    AddFloatVariable<&CInstance::i_xprevious>("xprevious", SetFloat<&CInstance::i_xprevious>);
    AddFloatVariable<&CInstance::i_yprevious>("yprevious", SetFloat<&CInstance::i_yprevious>);
    AddFloatVariable<&CInstance::i_xstart>("xstart", SetFloat<&CInstance::i_xstart>);
    AddFloatVariable<&CInstance::i_ystart>("ystart", SetFloat<&CInstance::i_ystart>);
    AddFloatVariable<&CInstance::i_hspeed>("hspeed", SV_HSpeed);
    AddFloatVariable<&CInstance::i_vspeed>("vspeed", SV_VSpeed);
    AddFloatVariable<&CInstance::i_direction>("direction", SV_Direction);
    AddFloatVariable<&CInstance::i_speed>("speed", SV_Speed);
    AddFloatVariable<&CInstance::i_friction>("friction", SetFloat<&CInstance::i_friction>);
    AddFloatVariable<&CInstance::i_gravity>("gravity", SetFloat<&CInstance::i_gravity>);
    AddFloatVariable<&CInstance::i_gravitydir>("gravity_direction", SetFloat<&CInstance::i_gravitydir>);
    AddBuiltinVariable("in_collision_tree", GV_InCollisionTree, nullptr);
    AddBuiltinVariable("object_index", GV_ObjectIndex, nullptr);
    AddBuiltinVariable("id", GV_Id, nullptr);
    AddBuiltinVariable("alarm", GV_Alarm, SV_Alarm);
    AddBuiltinVariable("solid", GV_Solid, SV_Solid);
    AddBuiltinVariable("visible", GV_Visible, SV_Visible);
    AddBuiltinVariable("managed", GV_Managed, nullptr);
    AddBuiltinVariable("persistent", GV_Persistent, SV_Persistent);
    AddFloatVariable<&CInstance::i_depth>("depth", SV_Depth);
    AddBuiltinVariable("bbox_left", GetBBox<0>, nullptr);
    // The template numbers follow i_bbox, which holds left, top, right, bottom; that is why right
    // is 2 and top is 1.
    AddBuiltinVariable("bbox_right", GetBBox<2>, nullptr);
    AddBuiltinVariable("bbox_top", GetBBox<1>, nullptr);
    AddBuiltinVariable("bbox_bottom", GetBBox<3>, nullptr);
    AddBuiltinVariable("sprite_index", GV_SpriteIndex, SV_SpriteIndex);
    // Not registered as a float variable, because its getter must ask ImageIndex and not read the
    // field. Writes still go straight to the field.
    AddBuiltinVariable("image_index", GV_ImageIndex, SetFloat<&CInstance::i_imageindex>);
    AddBuiltinVariable("image_single", GV_ImageSingle, SV_ImageSingle);
    AddBuiltinVariable("image_number", GV_ImageNumber, nullptr);
    AddBuiltinVariable("sprite_width", GetSpriteMeasure<0>, nullptr);
    AddBuiltinVariable("sprite_height", GetSpriteMeasure<1>, nullptr);
    AddBuiltinVariable("sprite_xoffset", GetSpriteMeasure<2>, nullptr);
    AddBuiltinVariable("sprite_yoffset", GetSpriteMeasure<3>, nullptr);
    AddFloatVariable<&CInstance::i_imagescalex>("image_xscale", SetImageTransform<&CInstance::i_imagescalex>);
    AddFloatVariable<&CInstance::i_imagescaley>("image_yscale", SetImageTransform<&CInstance::i_imagescaley>);
    AddFloatVariable<&CInstance::i_imageangle>("image_angle", SetImageTransform<&CInstance::i_imageangle>);
    AddFloatVariable<&CInstance::i_imagealpha>("image_alpha", SV_ImageAlpha);
    AddBuiltinVariable("image_blend", GV_ImageBlend, SV_ImageBlend);
    AddFloatVariable<&CInstance::i_imagespeed>("image_speed", SetFloat<&CInstance::i_imagespeed>);
    AddBuiltinVariable("mask_index", GV_MaskIndex, SV_MaskIndex);
    // The second argument is what a script reads before a record exists: -1 for path_index and the
    // timeline values, 0 for the other path values.
    AddBuiltinVariable("path_index", GetPath<&PathTimelineState::i_pathindex, -1>, nullptr);
    AddBuiltinVariable("path_position", GetPath<&PathTimelineState::i_pathposition, 0>, SV_PathPosition);
    AddBuiltinVariable("path_positionprevious", GetPath<&PathTimelineState::i_pathpositionprevious, 0>,
                       SV_PathPositionPrevious);
    AddBuiltinVariable("path_speed", GetPath<&PathTimelineState::i_pathspeed, 0>,
                       SetPathFloat<&PathTimelineState::i_pathspeed>);
    AddBuiltinVariable("path_scale", GetPath<&PathTimelineState::i_pathscale, 0>,
                       SetPathFloat<&PathTimelineState::i_pathscale>);
    AddBuiltinVariable("path_orientation", GetPath<&PathTimelineState::i_pathorientation, 0>,
                       SetPathFloat<&PathTimelineState::i_pathorientation>);
    AddBuiltinVariable("path_endaction", GetPath<&PathTimelineState::i_pathend, 0>,
                       SetPathRounded<&PathTimelineState::i_pathend>);
    AddBuiltinVariable("timeline_index", GetPath<&PathTimelineState::i_timelineindex, -1>,
                       SetPathRounded<&PathTimelineState::i_timelineindex>);
    AddBuiltinVariable("timeline_position", GetPath<&PathTimelineState::i_timelineposition, -1>,
                       SetPathFloat<&PathTimelineState::i_timelineposition>);
    AddBuiltinVariable("timeline_speed", GetPath<&PathTimelineState::i_timelinespeed, -1>,
                       SetPathFloat<&PathTimelineState::i_timelinespeed>);
    AddBuiltinVariable("timeline_running", GV_TimelineRunning, SV_TimelineRunning);
    AddBuiltinVariable("timeline_loop", GV_TimelineLoop, SV_TimelineLoop);
}

void RegisterInstanceLayerVariables()
{
    AddBuiltinVariable("layer", GV_Layer, SV_Layer);
    AddBuiltinVariable("in_sequence", GV_InSequence, nullptr);
    AddBuiltinVariable("sequence_instance", GV_SequenceInstance, nullptr);
    AddBuiltinVariable("drawn_by_sequence", GV_DrawnBySequence, SV_DrawnBySequence);
}
