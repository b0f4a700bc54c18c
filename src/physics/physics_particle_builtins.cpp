// The physics particle built-ins: single particles, region deletes, groups
// built in three steps, group queries, drawing, particle data copied into
// buffers and the particle system's parameters.
#include <string>
#include <vector>

#include "data/buffer_table.h"
#include "data/ds_list.h"
#include "data/ds_tables.h"
#include "object/room_services.h"
#include "physics/physics_builtin_support.h"
#include "physics/physics_world.h"
#include "value/arg_fetchers.h"
#include "value/runtime_error.h"

namespace {

using R = RValue;
using I = CInstance;

// Check P: the built-in's own name before the missing-world text.
CPhysicsWorld* WorldOr(const char* name)
{
    CPhysicsWorld* w = PhysicsWorld_Current();
    // Null is still returned after the raise, so callers test the pointer before using it.
    if (w == nullptr) RaiseRuntimeError("%s %s", name, kNoWorldText);
    return w;
}

// Like WorldOr, gives null after raising, and callers stop there without writing.
IBuffer* BufferOrRaise(int32_t index)
{
    IBuffer* buffer = GetBuffer(index);
    if (buffer == nullptr) RaiseRuntimeError("Illegal Buffer Index");
    return buffer;
}

// For real-valued arguments only. Ids, flags and counts use the integer fetchers, because a float
// holds whole numbers exactly only up to 2^24: 16777217 would arrive as 16777216.
float F(R* args, int i)
{
    return HVGetFloat(args, i);
}

void F_Create(R& result, I*, I*, int, R* args)
{
    // The result is set to -1 before anything can fail, and the world's answer replaces it only
    // when there is a world. The other routines that return a value begin the same way.
    PhysicsResult(result, -1);
    CPhysicsWorld* w = WorldOr("physics_particle_create()");
    if (w == nullptr) return;
    PhysicsResult(result, w->CreateParticle(HVGetUint32(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4),
                                            HVGetUint32(args, 5), F(args, 6), HVGetInt32(args, 7)));
}

void F_Delete(R&, I*, I*, int, R* args)
{
    if (CPhysicsWorld* w = WorldOr("physics_particle_delete()")) w->DeleteParticle(HVGetInt32(args, 0));
}

void F_DeleteCircle(R&, I*, I*, int, R* args)
{
    if (CPhysicsWorld* w = WorldOr("physics_particle_delete_region_circle()"))
        w->DeleteParticlesInCircle(F(args, 0), F(args, 1), F(args, 2));
}

void F_DeleteBox(R&, I*, I*, int, R* args)
{
    if (CPhysicsWorld* w = WorldOr("physics_particle_delete_region_box()"))
        w->DeleteParticlesInBox(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}

// The list holds x, y pairs in pixels; values that are not numbers count as 0.
void F_DeletePoly(R&, I*, I*, int, R* args)
{
    // The world is checked before the list, so with neither present the script gets the
    // missing-world error and not the one about the data structure.
    CPhysicsWorld* w = WorldOr("physics_particle_delete_region_poly()");
    if (w == nullptr) return;
    DsList* list = DsListTable.Get(HVGetInt32(args, 0));
    if (list == nullptr) {
        RaiseRuntimeError("Data structure with index does not exist.");
        return;
    }
    const int32_t n = list->Count();
    // An empty list is no error: nothing is deleted and nothing is raised.
    if (n <= 0) return;
    // Reads one list entry as a float. Real, 32-bit and 64-bit integer entries carry a value; an
    // entry of another kind reads 0 but keeps its place, so the x and y pairing of the later
    // entries does not shift.
    const auto number = [&](int32_t i) {
        const RValue& v = list->Items()[i];
        const uint32_t kind = KindOf(v);
        if (kind == VALUE_REAL) return static_cast<float>(v.val);
        if (kind == VALUE_INT32) return static_cast<float>(v.v32);
        if (kind == VALUE_INT64) return static_cast<float>(v.v64);
        return 0.0f;
    };
    std::vector<b2Vec2> points;
    // An odd last value has no partner and is dropped. Seven values give three points, from i = 0,
    // 2 and 4; at i = 6 the test 7 < 7 ends the loop.
    for (int32_t i = 0; i + 1 < n; i += 2) points.emplace_back(number(i), number(i + 1));
    // Reached with no points when the list holds a single value.
    if (points.empty()) return;
    // The pointer leads into a local vector and is good only during this call. The points are
    // still in pixels here.
    w->DeleteParticlesInPolygon(points.data(), static_cast<int32_t>(points.size()));
}

// Flags are fetched unsigned so that the highest of the 32 bits can be used as a flag too.
void F_SetFlags(R&, I*, I*, int, R* args)
{
    if (CPhysicsWorld* w = WorldOr("physics_particle_group_delete()"))
        w->SetParticleFlags(HVGetInt32(args, 0), HVGetUint32(args, 1));
}

void F_SetCategoryFlags(R&, I*, I*, int, R* args)
{
    if (CPhysicsWorld* w = WorldOr("physics_particle_group_delete()"))
        w->SetParticleCategoryFlags(HVGetInt32(args, 0), HVGetUint32(args, 1));
}

// A sprite that does not exist draws nothing and raises nothing.
void F_Draw(R&, I*, I*, int, R* args)
{
    CPhysicsWorld* w = WorldOr("physics_particles_draw()");
    if (w == nullptr) return;
    const int32_t sprite = HVGetInt32(args, 2);
    // Tests for a negative count only, so a sprite with zero frames still goes on to
    // DrawParticles.
    if (Sprite_FrameCount(sprite) < 0) return;
    w->DrawParticles(HVGetUint32(args, 0), HVGetInt32(args, 1), sprite, HVGetInt32(args, 3));
}

// Runs the same checks as F_Draw, then reads five more arguments. Argument 6 is an angle in
// degrees and is handed on in radians, so 90 becomes about 1.5708; the others go on unchanged.
void F_DrawExt(R&, I*, I*, int, R* args)
{
    CPhysicsWorld* w = WorldOr("physics_particles_draw()");
    if (w == nullptr) return;
    const int32_t sprite = HVGetInt32(args, 2);
    if (Sprite_FrameCount(sprite) < 0) return;
    w->DrawParticlesExt(HVGetUint32(args, 0), HVGetInt32(args, 1), sprite, HVGetInt32(args, 3), F(args, 4), F(args, 5),
                        F(args, 6) * kPhysicsPi / 180.0f, HVGetUint32(args, 7), F(args, 8));
}

// A world without particles gives 0, so a script can tell it from a missing world, which leaves
// -1.
void F_Count(R& result, I*, I*, int, R*)
{
    PhysicsResult(result, -1);
    if (CPhysicsWorld* w = WorldOr("physics_particle_count()")) PhysicsResult(result, w->particles.Count());
}

// The data goes into the buffer, not into the result: -1 stays there even after a successful
// write, so it does not tell success from failure.
void F_GetData(R& result, I*, I*, int, R* args)
{
    PhysicsResult(result, -1);
    if (WorldOr("physics_particle_data()") == nullptr) return;
    IBuffer* buffer = BufferOrRaise(HVGetInt32(args, 0));
    if (buffer != nullptr) PhysicsWorld_Current()->WriteAllParticleData(buffer, HVGetUint32(args, 1));
}

void F_GetDataParticle(R& result, I*, I*, int, R* args)
{
    PhysicsResult(result, -1);
    if (WorldOr("physics_particle_get_data_particle()") == nullptr) return;
    // The buffer is looked up before the particle id and the field mask are read, so a bad buffer
    // index ends the call first. As in F_GetData, the result remains -1.
    IBuffer* buffer = BufferOrRaise(HVGetInt32(args, 1));
    if (buffer == nullptr) return;
    const uint32_t fields = HVGetUint32(args, 2);
    PhysicsWorld_Current()->WriteOneParticleData(HVGetInt32(args, 0), buffer, fields);
}

// First step of building a group. F_GroupEnd takes no arguments, so what it builds rests on what
// this call and the shape calls left in the world. For a triangle a script calls begin, polygon,
// add_point three times, then end. Each step looks up the current world anew, so the whole
// sequence has to run while the same world is current.
void F_GroupBegin(R&, I*, I*, int, R* args)
{
    if (CPhysicsWorld* w = WorldOr("physics_particle_group_begin()"))
        w->BeginParticleGroup(HVGetUint32(args, 0), HVGetUint32(args, 1), F(args, 2), F(args, 3), F(args, 4),
                              F(args, 5), F(args, 6), F(args, 7), HVGetUint32(args, 8), F(args, 9), F(args, 10),
                              HVGetInt32(args, 11));
}

void F_GroupCircle(R&, I*, I*, int, R* args)
{
    if (CPhysicsWorld* w = WorldOr("physics_particle_group_circle()")) w->SetParticleGroupCircle(F(args, 0));
}

void F_GroupBox(R&, I*, I*, int, R* args)
{
    if (CPhysicsWorld* w = WorldOr("physics_particle_group_box()")) w->SetParticleGroupBox(F(args, 0), F(args, 1));
}

// Takes no arguments: the corners come one at a time through F_GroupAddPoint, whereas circle and
// box get their sizes in a single call.
void F_GroupPolygon(R&, I*, I*, int, R*)
{
    if (CPhysicsWorld* w = WorldOr("physics_particle_group_polygon()")) w->SetParticleGroupPolygon();
}

void F_GroupAddPoint(R&, I*, I*, int, R* args)
{
    if (CPhysicsWorld* w = WorldOr("physics_particle_group_add_point()"))
        w->AddParticleGroupPoint(F(args, 0), F(args, 1));
}

// Last step, and the only one of the building calls that returns something: the value from
// EndParticleGroup, or -1 without a world.
void F_GroupEnd(R& result, I*, I*, int, R*)
{
    PhysicsResult(result, -1);
    if (CPhysicsWorld* w = WorldOr("physics_particle_group_end()")) PhysicsResult(result, w->EndParticleGroup());
}

// The two ids are passed on in the script's order.
void F_GroupJoin(R&, I*, I*, int, R* args)
{
    if (CPhysicsWorld* w = WorldOr("physics_particle_group_join()"))
        w->JoinParticleGroups(HVGetInt32(args, 0), HVGetInt32(args, 1));
}

void F_GroupDelete(R&, I*, I*, int, R* args)
{
    if (CPhysicsWorld* w = WorldOr("physics_particle_group_delete()")) w->DeleteParticleGroup(HVGetInt32(args, 0));
}

void F_SetGroupFlags(R&, I*, I*, int, R* args)
{
    if (CPhysicsWorld* w = WorldOr("physics_particle_group_delete()"))
        w->SetParticleGroupFlags(HVGetInt32(args, 0), HVGetUint32(args, 1));
}

void F_GetGroupFlags(R& result, I*, I*, int, R* args)
{
    PhysicsResult(result, -1);
    if (CPhysicsWorld* w = WorldOr("physics_particle_create()"))
        PhysicsResult(result, w->GetParticleGroupFlags(HVGetInt32(args, 0)));
}

// Without a world the result is -1; otherwise the answer, also for an id that names no group, is
// whatever the world's method returns.
void F_GroupCount(R& result, I*, I*, int, R* args)
{
    PhysicsResult(result, -1);
    if (CPhysicsWorld* w = WorldOr("physics_particle_group_count()"))
        PhysicsResult(result, w->GetParticleGroupCount(HVGetInt32(args, 0)));
}

void F_GroupGetData(R& result, I*, I*, int, R* args)
{
    PhysicsResult(result, -1);
    CPhysicsWorld* w = WorldOr("physics_particle_group_get_data()");
    if (w == nullptr) return;
    // Same order as in F_GetDataParticle: world, buffer, field mask, and the group id last. The
    // result stays -1 here as well.
    IBuffer* buffer = BufferOrRaise(HVGetInt32(args, 1));
    if (buffer == nullptr) return;
    const uint32_t fields = HVGetUint32(args, 2);
    w->WriteParticleGroupData(HVGetInt32(args, 0), buffer, fields);
}

using GroupGetter = float (CPhysicsWorld::*)(int32_t) const;

// Makes one built-in out of each float getter that takes a group id. The getter is a template
// argument, so each use yields its own plain static function, which the table can hold like a
// handwritten routine. A new getter also needs its own definition of name below, since the
// template only declares it.
template <GroupGetter Get>
struct GroupQuery {
    static const char* name;
    static void Call(R& result, I*, I*, int, R* args)
    {
        PhysicsResult(result, -1);
        // Calls the member function chosen at compile time on the current world; argument 0 is the
        // group id.
        if (CPhysicsWorld* w = WorldOr(name)) PhysicsResult(result, (w->*Get)(HVGetInt32(args, 0)));
    }
};

// These definitions must stay above the table: a specialization has to be declared before the
// first use that would instantiate it, and taking the address of Call in the table is such a use.
template <> const char* GroupQuery<&CPhysicsWorld::GetParticleGroupMass>::name = "physics_particle_group_get_mass()";
template <> const char* GroupQuery<&CPhysicsWorld::GetParticleGroupInertia>::name = "physics_particle_group_get_inertia()";
template <> const char* GroupQuery<&CPhysicsWorld::GetParticleGroupCentreX>::name = "physics_particle_group_get_centre_x()";
template <> const char* GroupQuery<&CPhysicsWorld::GetParticleGroupCentreY>::name = "physics_particle_group_get_centre_y()";
template <> const char* GroupQuery<&CPhysicsWorld::GetParticleGroupVelX>::name = "physics_particle_group_get_vel_x()";
template <> const char* GroupQuery<&CPhysicsWorld::GetParticleGroupVelY>::name = "physics_particle_group_get_vel_y()";
template <> const char* GroupQuery<&CPhysicsWorld::GetParticleGroupAngVel>::name = "physics_particle_group_get_x()";
template <> const char* GroupQuery<&CPhysicsWorld::GetParticleGroupX>::name = "physics_particle_group_get_x()";
template <> const char* GroupQuery<&CPhysicsWorld::GetParticleGroupY>::name = "physics_particle_group_get_y()";
template <> const char* GroupQuery<&CPhysicsWorld::GetParticleGroupAngle>::name = "physics_particle_group_get_angle()";

// Particle-system parameters.
enum class Parameter { MaxCount, Radius, Density, Damping, GravityScale };

// One routine is made per parameter, and P is known at compile time, so each instance takes a
// single branch of the switch.
template <Parameter P>
void F_GetParameter(R& result, I*, I*, int, R*)
{
    // Indexed by the value of the enum, so the order must follow Parameter: Radius is 1 and picks
    // the second text. A new parameter needs a text at the matching place here and in
    // F_SetParameter.
    static const char* const kNames[] = {"physics_particle_max_count()", "physics_particle_radius()",
                                         "physics_particle_density()", "physics_particle_damping()",
                                         "physics_particle_gravity_scale()"};
    PhysicsResult(result, -1);
    CPhysicsWorld* w = WorldOr(kNames[static_cast<int>(P)]);
    if (w == nullptr) return;
    const PhysicsParticleSystem& s = w->particles;
    switch (P) {
    case Parameter::MaxCount: PhysicsResult(result, s.maxCount); break;
    // The system stores a diameter in metres, while scripts use a radius in pixels; scale is
    // metres per pixel. A diameter of 0.4 at scale 0.1 gives 0.2 metres, which is 2 pixels.
    case Parameter::Radius: PhysicsResult(result, s.diameter * 0.5f / w->scale); break;
    case Parameter::Density: PhysicsResult(result, s.density); break;
    case Parameter::Damping: PhysicsResult(result, s.dampingStrength); break;
    case Parameter::GravityScale: PhysicsResult(result, s.gravityScale); break;
    }
}

template <Parameter P>
void F_SetParameter(R&, I*, I*, int, R* args)
{
    static const char* const kNames[] = {"physics_particle_set_max_count()", "physics_particle_set_radius()",
                                         "physics_particle_set_radius()", "physics_particle_set_damping()",
                                         "physics_particle_set_gravity_scale()"};
    CPhysicsWorld* w = WorldOr(kNames[static_cast<int>(P)]);
    if (w == nullptr) return;
    // Has to be a reference: with a copy, the assignments below would be lost when the routine
    // returns.
    PhysicsParticleSystem& s = w->particles;
    switch (P) {
    case Parameter::MaxCount: s.maxCount = HVGetInt32(args, 0); break;
    // The reverse of the getter: a radius of 2 pixels at scale 0.1 is stored as 2 * 0.1 * 2 = 0.4.
    // Both sides must change together, or a value read back would differ from the one set.
    case Parameter::Radius: s.diameter = F(args, 0) * w->scale * 2.0f; break;
    case Parameter::Density: s.density = F(args, 0); break;
    case Parameter::Damping: s.dampingStrength = F(args, 0); break;
    case Parameter::GravityScale: s.gravityScale = F(args, 0); break;
    }
}

// For rows where the two counts differ. Reads goes to the guard as a template argument, and
// registered is the count stored in the entry; physics_particle_group_circle, for instance, has 1
// and 2.
template <TRoutine Fn, int Reads>
constexpr BuiltinEntry Row(const char* name, int32_t registered)
{
    return {name, PhysicsGuarded<Fn, Reads>, registered};
}

// For rows where one number serves as both counts. The compiler tells the two forms apart by
// whether a second function argument is given.
template <TRoutine Fn, int N>
constexpr BuiltinEntry Row(const char* name)
{
    return {name, PhysicsGuarded<Fn, N>, N};
}

// The number in a row's template arguments is one more than the highest index its routine reads
// from args: F_DrawExt reads up to args[8] and has 9, and routines that read none have 0. Keep
// them in step when a routine gains an argument. The names here are separate strings from the ones
// the routines put in their error texts.
const BuiltinEntry kParticleBuiltins[] = {
    Row<F_Create, 8>("physics_particle_create"),
    Row<F_Delete, 1>("physics_particle_delete"),
    Row<F_DeleteCircle, 3>("physics_particle_delete_region_circle"),
    Row<F_DeleteBox, 4>("physics_particle_delete_region_box"),
    Row<F_DeletePoly, 1>("physics_particle_delete_region_poly"),
    Row<F_SetFlags, 2>("physics_particle_set_flags"),
    Row<F_SetCategoryFlags, 2>("physics_particle_set_category_flags"),
    Row<F_Draw, 4>("physics_particle_draw"),
    Row<F_DrawExt, 9>("physics_particle_draw_ext"),
    Row<F_Count, 0>("physics_particle_count"),
    Row<F_GetData, 2>("physics_particle_get_data"),
    Row<F_GetDataParticle, 3>("physics_particle_get_data_particle", 2),
    Row<F_GroupBegin, 12>("physics_particle_group_begin"),
    Row<F_GroupCircle, 1>("physics_particle_group_circle", 2),
    Row<F_GroupBox, 2>("physics_particle_group_box", 3),
    Row<F_GroupPolygon, 0>("physics_particle_group_polygon", 1),
    Row<F_GroupAddPoint, 2>("physics_particle_group_add_point", 3),
    Row<F_GroupEnd, 0>("physics_particle_group_end"),
    Row<F_GroupJoin, 2>("physics_particle_group_join"),
    Row<F_GroupDelete, 1>("physics_particle_group_delete"),
    Row<F_GroupCount, 1>("physics_particle_group_count"),
    Row<F_GroupGetData, 3>("physics_particle_group_get_data"),
    Row<GroupQuery<&CPhysicsWorld::GetParticleGroupMass>::Call, 1>("physics_particle_group_get_mass"),
    Row<GroupQuery<&CPhysicsWorld::GetParticleGroupInertia>::Call, 1>("physics_particle_group_get_inertia"),
    Row<GroupQuery<&CPhysicsWorld::GetParticleGroupCentreX>::Call, 1>("physics_particle_group_get_centre_x"),
    Row<GroupQuery<&CPhysicsWorld::GetParticleGroupCentreY>::Call, 1>("physics_particle_group_get_centre_y"),
    Row<GroupQuery<&CPhysicsWorld::GetParticleGroupVelX>::Call, 1>("physics_particle_group_get_vel_x"),
    Row<GroupQuery<&CPhysicsWorld::GetParticleGroupVelY>::Call, 1>("physics_particle_group_get_vel_y"),
    Row<GroupQuery<&CPhysicsWorld::GetParticleGroupAngVel>::Call, 1>("physics_particle_group_get_ang_vel"),
    Row<GroupQuery<&CPhysicsWorld::GetParticleGroupX>::Call, 1>("physics_particle_group_get_x"),
    Row<GroupQuery<&CPhysicsWorld::GetParticleGroupY>::Call, 1>("physics_particle_group_get_y"),
    Row<GroupQuery<&CPhysicsWorld::GetParticleGroupAngle>::Call, 1>("physics_particle_group_get_angle"),
    Row<F_SetGroupFlags, 2>("physics_particle_set_group_flags"),
    Row<F_GetGroupFlags, 1>("physics_particle_get_group_flags"),
    Row<F_GetParameter<Parameter::MaxCount>, 0>("physics_particle_get_max_count"),
    Row<F_GetParameter<Parameter::Radius>, 0>("physics_particle_get_radius"),
    Row<F_GetParameter<Parameter::Density>, 0>("physics_particle_get_density"),
    Row<F_GetParameter<Parameter::Damping>, 0>("physics_particle_get_damping"),
    Row<F_GetParameter<Parameter::GravityScale>, 0>("physics_particle_get_gravity_scale"),
    Row<F_SetParameter<Parameter::MaxCount>, 1>("physics_particle_set_max_count"),
    Row<F_SetParameter<Parameter::Radius>, 1>("physics_particle_set_radius"),
    Row<F_SetParameter<Parameter::Density>, 1>("physics_particle_set_density"),
    Row<F_SetParameter<Parameter::Damping>, 1>("physics_particle_set_damping"),
    Row<F_SetParameter<Parameter::GravityScale>, 1>("physics_particle_set_gravity_scale"),
};

} // namespace

// The array is static, so its entries and their names outlive this call.
void AddPhysicsParticleFunctions()
{
    AddBuiltinFunctions(kParticleBuiltins);
}
