/*
 * Builds a game image in memory, loads it through the prescan and chunk steps, and then reads its
 * objects from the kept OBJT chunk. The object services see a room made of two static vectors,
 * whose link fields are rebuilt whenever the head of a list is asked for. SetUp has to install the
 * built-ins and services before a test loads or spawns anything, and TearDown deletes the
 * instances before the objects they refer to are freed.
 */
#include "object_fixture.h"

#include <utility>

#include "game/game_data.h"
#include "game/game_file.h"
#include "game/game_strings.h"
#include "loaded_game.h"
#include "object/collision_pass.h"
#include "object/event_builtins.h"
#include "object/event_dispatch.h"
#include "object/event_lists.h"
#include "object/instance.h"
#include "object/instance_access_impl.h"
#include "object/object_table.h"
#include "object/room_services.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"
#include "vm/vm_services.h"

// These are static because Trace and the captureless service lambdas have no fixture pointer to
// reach them through. Their values therefore outlive a test, and SetUp resets each one.
std::vector<std::string> ObjectGameTest::trace;
std::vector<CInstance*> ObjectGameTest::room;
std::vector<CInstance*> ObjectGameTest::deactivated;
bool ObjectGameTest::roomExists = true;
bool ObjectGameTest::roomPersistent = false;
int32_t ObjectGameTest::switchCode = -1;

namespace {

// A call without a string as first argument records "?", and a null self records -1, so a call
// with neither gives "?@-1".
void Trace(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    InitUndefined(result);
    std::string text = argc > 0 && KindOf(args[0]) == VALUE_STRING ? args[0].pRefString->text : "?";
    text += "@" + std::to_string(self ? self->i_id : -1);
    ObjectGameTest::trace.push_back(text);
}

// The vector order decides the links and the last instance gets null, so tests may edit the
// vectors freely without touching i_roomnext.
void Relink(std::vector<CInstance*>& list)
{
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->i_roomnext = i + 1 < list.size() ? list[i + 1] : nullptr;
}

} // namespace

void ObjectGameTest::SetUp()
{
    ClearBuiltinFunctions();
    AddBuiltinFunction("trace", Trace, -1);
    RegisterEventFunctions();
    trace.clear();
    room.clear();
    deactivated.clear();
    roomExists = true;
    roomPersistent = false;
    switchCode = -1;
    RuntimeErrorsSuppressed = false;
    RuntimeErrorRaised = false;
    // Each game starts with an empty collision tree holding no object's instances.
    ResetCollisionTree();
    TreeHoldsAllObjects = false;
    ObjectServices services;
    services.roomExists = [] { return roomExists; };
    services.roomPersistent = [] { return roomPersistent; };
    services.firstActive = []() -> CInstance* {
        Relink(room);
        return room.empty() ? nullptr : room.front();
    };
    services.firstDeactivated = []() -> CInstance* {
        Relink(deactivated);
        return deactivated.empty() ? nullptr : deactivated.front();
    };
    services.roomSwitchCode = [] { return switchCode; };
    ObjectServices_Set(services);
    InstanceAccess_Install();
    VMServices vm;
    vm.gameString = GameStrings_Get;
    VM_SetServices(vm);
}

void ObjectGameTest::TearDown()
{
    // Each entry is deleted, so an instance may stand in just one of the two vectors, and once. It
    // leaves the id map first so that the map keeps no pointer to freed memory.
    for (std::vector<CInstance*>* list : {&room, &deactivated}) {
        for (CInstance* i : *list) {
            i->RemoveFromIdMap();
            delete i;
        }
        list->clear();
    }
    FreeLoadedGame();
}

ObjectDesc Obj(const std::string& name, int32_t parent, std::vector<ObjectEventDesc> events)
{
    ObjectDesc o;
    o.name = name;
    o.parent = parent;
    o.events = std::move(events);
    return o;
}

bool ObjectGameTest::Load(GameBuilder& builder, std::string* error,
                          const std::function<void(std::vector<uint8_t>&)>& patch)
{
    FreeGameData();
    m_image = builder.Build();
    if (patch)
        patch(m_image);
    GameFile_SetImage(m_image.data(), static_cast<uint32_t>(m_image.size()), false);
    // A failure here is a test failure and leaves error unset; a refused object chunk further down
    // is reported through the return value instead.
    if (!WadPrescan() || !ProcessChunks(g_pWadBase, g_WadSize)) {
        ADD_FAILURE() << GameData_LastError();
        return false;
    }
    ObjectChunkSource source;
    source.image = g_pWadBase;
    source.imageSize = g_WadSize;
    if (const GameChunk* c = GameData_KeptChunk(ChunkTag("OBJT"))) {
        source.payloadOffset = c->offset;
        source.payloadLength = c->length;
    }
    source.version = builder.header.dataVersion;
    source.spriteCount = m_spriteCount;
    std::string message;
    const bool ok = Object_Load(source, &message);
    if (error)
        *error = message;
    return ok;
}

void ObjectGameTest::LoadOrFail(GameBuilder& builder)
{
    std::string error;
    ASSERT_TRUE(Load(builder, &error)) << error;
}

void ObjectGameTest::TraceCode(GameBuilder& builder, const std::string& codeName, const std::string& text)
{
    // The text is pasted between quotes, so it must not contain a quote itself. The popz drops the
    // call's result to leave the stack balanced.
    builder.AddCode(codeName, "push.s \"" + text + "\"\nconv.s.v\ncall.i trace 1\npopz.v\nexit.i\n");
}

CInstance* ObjectGameTest::Spawn(int32_t objectIndex, float x, float y)
{
    CInstance* inst = CInstance::Create(x, y, m_nextId++, objectIndex, true);
    inst->AddToIdMap();
    room.push_back(inst);
    return inst;
}
