/*
 * Runs the phy_* variables against a real world and real bodies, from the built-in getter or
 * setter down to the body and back to the instance after a frame. The fixture loads one object
 * without collision events and registers the variables on top of the base setup.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/variable_registrar.h"
#include "object/instance.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "physics_fixture.h"
#include "value/runtime_error.h"
#include "vm/builtin_variables.h"

namespace {

// The phy_* instance variables reach bodies through the host the physics
// registrar installs.
class VariablesTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        GameBuilder b;
        b.objects = {CollidingObject(b, "thing", {})};
        Load(b);
        RegisterAllVariables();
        // No gravity, so a body stays where a test puts it across a frame.
        MakeWorld(0.1f, 60)->SetGravity(0, 0);
    }
    void TearDown() override
    {
        FreeBuiltinVariables();
        PhysicsTest::TearDown();
    }

    // Returns -999 for a result that is not a real, so an undefined read cannot pass for a
    // position.
    double Get(CInstance* self, const char* name)
    {
        RValue v;
        InitUndefined(v);
        EXPECT_TRUE(CallBuiltinGetter(self, FindBuiltinVariable(name), BUILTIN_NO_INDEX, &v));
        const double d = KindOf(v) == VALUE_REAL ? v.val : -999;
        FreeRValue(&v);
        return d;
    }

    // Returns the text of the script error raised, or "" when the write succeeds.
    std::string Set(CInstance* self, const char* name, double value)
    {
        RValue v;
        InitReal(v, value);
        try {
            CallBuiltinSetter(self, FindBuiltinVariable(name), BUILTIN_NO_INDEX, &v);
        } catch (const HVQESException& e) {
            return e.message;
        }
        return "";
    }
};

TEST_F(VariablesTest, PositionReadsAndMovesTheBodyInPixels)
{
    CInstance* i = Spawn(0, 50, 60);
    BindCircle(i, 5, 1);
    EXPECT_NEAR(Get(i, "phy_position_x"), 50.0, 1e-4);
    EXPECT_NEAR(Get(i, "phy_position_y"), 60.0, 1e-4);
    EXPECT_EQ(Set(i, "phy_position_x", 80), "");
    // The write moves the body at once, 80 px x 0.1 = 8 metres; i_x is checked after Frame, which
    // copies the body back to the instance.
    EXPECT_FLOAT_EQ(PhysicsObject_Of(i)->body->GetPosition().x, 8.0f);
    Frame();
    EXPECT_FLOAT_EQ(i->i_x, 80.0f);
    EXPECT_NEAR(Get(i, "phy_position_xprevious"), 80.0, 1e-4);
}

TEST_F(VariablesTest, SettingWithoutABodyNamesTheObject)
{
    // No fixture is bound, so the instance has no body.
    CInstance* i = Spawn(0, 0, 0);
    EXPECT_EQ(Set(i, "phy_position_x", 1),
              "Can not set the physics property for object \"thing\", as physics have not been enabled for this object.");
}

} // namespace
