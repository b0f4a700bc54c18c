/*
 * Calls the platform, device and online-service built-ins by name and compares the kind, value and
 * error text of their results. It also checks the locale mapping behind the language functions,
 * the read-only platform variables, and the order and argument counts in the function table. Tests
 * on the fixture have the functions registered before they run. Some tests change process-wide
 * state, such as the environment, the pause notice or the bound grid functions, and either set it
 * up first or put it back afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "data/async_request.h"
#include "data/ds_builtin_util.h"
#include "data/ds_grid_builtins.h"
#include "device_test_support.h"
#include "game/frame_stages.h"
#include "game/variable_registrar.h"
#include "input/main_window.h"
#include "platform/machine/os_info.h"
#include "resource/device_queries.h"
#include "resource/device_variables.h"
#include "vm/builtin_variables.h"

namespace {

class DeviceBuiltins : public ::testing::Test {
protected:
    void SetUp() override { RegisterDeviceFunctionsOnce(); }
};

// Sets the locale variables for one test and restores them afterwards.
class LocaleEnv {
public:
    // Clears all three variables before setting LANG, because LC_ALL and LC_MESSAGES take
    // precedence over it and the machine's own locale would otherwise decide the result. A null
    // lang leaves the process with none of them set.
    explicit LocaleEnv(const char* lang)
    {
        for (int i = 0; i < 3; ++i) {
            const char* v = std::getenv(kNames[i]);
            // The text is copied, since the pointer from getenv may not stay valid once the
            // environment changes.
            if (v != nullptr) saved_[i] = v;
            unsetenv(kNames[i]);
        }
        if (lang != nullptr) setenv("LANG", lang, 1);
    }
    ~LocaleEnv()
    {
        for (int i = 0; i < 3; ++i) {
            // An empty optional means the variable was not set at all, which differs from set but
            // empty. The unsetenv also removes a variable that the test itself added, such as
            // LC_ALL.
            if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1);
            else unsetenv(kNames[i]);
        }
    }

private:
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::optional<std::string> saved_[3];
};

TEST_F(DeviceBuiltins, FixedAnswersOfThisPlatform)
{
    struct Case {
        const char* name;
        int args;
        double value;
    };
    const Case cases[] = {
        {"device_get_tilt_x", 0, 0},      {"device_get_tilt_y", 0, 0},       {"device_get_tilt_z", 0, 0},
        {"Halvenor_GetTiltX", 0, 0},      {"device_is_keypad_open", 0, 0},   {"Halvenor_IsKeypadOpen", 0, 0},
        {"code_is_compiled", 0, 0},       {"Halvenor_GetPlatform", 0, 0},    {"Halvenor_GetDevice", 0, -1},
        {"Halvenor_GetCPUDetails", 0, 0}, {"Halvenor_GetSessionKey", 0, 0},  {"os_request_permission", 1, 0},
        {"os_check_permission", 1, 0},    {"os_lock_orientation", 1, 0},     {"os_set_orientation_lock", 2, 0},
    };
    for (const Case& c : cases) {
        // Passes as many arguments as the case asks for, each the number 1, so one loop serves
        // built-ins with none, one or two.
        Call call(c.name, std::vector<RValue>(c.args, Num(1)));
        EXPECT_EQ(call.error, "") << c.name;
        EXPECT_EQ(call.Real(), c.value) << c.name;
    }
    // Kept out of the table because it returns undefined and not a number.
    Call powersave("os_powersave_enable", {Num(1)});
    EXPECT_EQ(KindOf(powersave.result), VALUE_UNDEFINED);
}

TEST_F(DeviceBuiltins, TimerAndConfiguration)
{
    Call first("get_timer");
    Call second("Halvenor_GetTimer");
    EXPECT_GE(first.Real(), 0);
    // Both names must read the same clock for this to hold; equal readings are allowed, as the
    // calls may fall in the same tick.
    EXPECT_GE(second.Real(), first.Real());
    Call config("os_get_config");
    EXPECT_EQ(TextOf(config), "Default");
    Call older("Halvenor_GetConfig");
    EXPECT_EQ(TextOf(older), "Default");
}

TEST_F(DeviceBuiltins, NetworkQueryTakesModesZeroToThree)
{
    Call plain("os_is_network_connected");
    ASSERT_EQ(KindOf(plain.result), VALUE_BOOL);
    // The connection state depends on the machine, so it is compared with the system query and not
    // with a fixed value.
    EXPECT_EQ(plain.result.val != 0, OsInfo_NetworkConnected());
    for (int mode = 0; mode <= 3; ++mode) {
        Call call("os_is_network_connected", {Num(mode)});
        EXPECT_EQ(call.error, "");
        EXPECT_EQ(KindOf(call.result), VALUE_BOOL);
        EXPECT_EQ(call.result.val, plain.result.val) << mode;
    }
    // An unsupported mode raises an error that quotes the value, yet the result is still set to a
    // false boolean, so the caller never sees an unset one.
    for (int mode : {4, -1}) {
        Call call("os_is_network_connected", {Num(mode)});
        EXPECT_NE(call.error.find("os_is_network_connected called with unsupported attempt_connection parameter (" +
                                  std::to_string(mode) + ")"),
                  std::string::npos)
            << call.error;
        EXPECT_EQ(KindOf(call.result), VALUE_BOOL);
        EXPECT_EQ(call.result.val, 0);
    }
}

TEST(DeviceLanguage, LocaleNamesGiveTheWindowsLanguageCodes)
{
    struct Case {
        const char* locale;
        const char* language;
        const char* region;
    };
    // The name passes through a numeric language id, so languages that share a Windows primary id
    // come out under one code: sr as hr, hsb as dsb. The region is the part after the underscore,
    // cut at a dot or an at sign, and it survives an unknown language: xx_YY gives "--" and "YY".
    const Case cases[] = {
        {"da_DK.UTF-8", "da", "DK"}, {"en_GB", "en", "GB"},      {"pt_BR.UTF-8@x", "pt", "BR"},
        {"hsb_DE.UTF-8", "dsb", "DE"}, {"nb_NO.UTF-8", "no", "NO"}, {"km_KH", "kh", "KH"},
        {"sr_RS@latin", "hr", "RS"}, {"fil_PH", "fil", "PH"},     {"de", "de", ""},
        {"xx_YY.UTF-8", "--", "YY"}, {"C", "--", ""},             {"C.UTF-8", "--", ""},
        {"POSIX", "--", ""},         {"", "--", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(Device_LanguageCode(Device_LanguageIdOfLocale(c.locale)), c.language) << c.locale;
        EXPECT_EQ(Device_RegionOfLocale(c.locale), c.region) << c.locale;
    }
    // Ids can also be looked up directly, and one without a code gives the same "--" as an unknown
    // locale.
    EXPECT_STREQ(Device_LanguageCode(0x06), "da");
    EXPECT_STREQ(Device_LanguageCode(0x29), "--");
}

TEST_F(DeviceBuiltins, LanguageAndRegionFollowTheUserLocale)
{
    {
        LocaleEnv env("da_DK.UTF-8");
        Call language("os_get_language");
        Call region("os_get_region");
        EXPECT_EQ(TextOf(language), "da");
        EXPECT_EQ(TextOf(region), "DK");
        // LC_ALL overrides LANG, and the change shows in the next call, so the language must be
        // read each time and not remembered from the first one.
        setenv("LC_ALL", "fr_CA.UTF-8", 1);
        Call overridden("os_get_language");
        EXPECT_EQ(TextOf(overridden), "fr");
    }
    {
        // With no locale variable set, the language falls back to "--" and the region to an empty
        // string.
        LocaleEnv env(nullptr);
        Call language("os_get_language");
        Call region("os_get_region");
        EXPECT_EQ(TextOf(language), "--");
        EXPECT_EQ(TextOf(region), "");
    }
}

TEST_F(DeviceBuiltins, PauseLastsExactlyOneFrameAfterDeactivation)
{
    // Starts from a cleared notice, since it is global and an earlier test may have left it set.
    g_PauseNotice = PauseNotice{};
    auto paused = [] { return Call("os_is_paused").Real(); };
    EXPECT_EQ(paused(), 0);
    g_PauseNotice.registered = true;  // the window lost activation to another application
    // The notice alone does not pause anything. The first DoIO turns it into a pause that lasts
    // for that frame, and the second DoIO ends it.
    EXPECT_EQ(paused(), 0);
    DoIO();
    EXPECT_EQ(paused(), 1);
    DoIO();
    EXPECT_EQ(paused(), 0);
}

TEST_F(DeviceBuiltins, WindowFocusWithoutAWindow)
{
    EXPECT_EQ(Call("window_has_focus").Real(), 1);
}

TEST(DeviceVariables, PlatformValuesAreReadOnly)
{
    // The variables must be registered by name before the platform getters can be installed on
    // them. This test does not use the fixture, so it builds the table itself and frees it at the
    // end.
    RegisterAllVariables();
    InstallDeviceVariables();
    // Reads a variable through its getter, as a plain value without an array index and with no
    // instance.
    auto read = [](const char* name) {
        RValue v;
        EXPECT_TRUE(CallBuiltinGetter(nullptr, FindBuiltinVariable(name), BUILTIN_NO_INDEX, &v)) << name;
        return v.val;
    };
    EXPECT_EQ(read("os_type"), 0);
    EXPECT_EQ(read("os_device"), -1);
    EXPECT_EQ(read("os_browser"), -1);
    EXPECT_EQ(read("os_version"), OsInfo_Version());
    EXPECT_GT(read("os_version"), 65536);  // a kernel of version 1.0 or later
    EXPECT_EQ(read("browser_width"), 0);   // no window is open
    EXPECT_EQ(read("browser_height"), 0);

    for (const char* name : {"os_type", "os_device", "os_version", "os_browser", "browser_width", "browser_height"}) {
        const BuiltinVariableEntry* entry = BuiltinVariableAt(FindBuiltinVariable(name));
        ASSERT_NE(entry, nullptr) << name;
        // Read-only is recorded twice, as a null setter and as a cleared flag, and the two must
        // agree.
        EXPECT_EQ(entry->setter, nullptr) << name;
        EXPECT_FALSE(entry->hasSetter) << name;
    }
    FreeBuiltinVariables();
}

TEST_F(DeviceBuiltins, RegistrationOrderAndArgumentCounts)
{
    // A name from each group, in registration order, with its argument count.
    const std::pair<const char*, int> expected[] = {
        {"iap_activate", 1}, {"iap_purchase_details", 2}, {"push_local_notification", 4},
        {"achievement_show_challenge_notifications", 3}, {"cloud_file_save", 2}, {"cloud_synchronise", 0},
        {"clickable_set_style", 2}, {"shop_leave_rating", 4}, {"Halvenor_GetTimer", 0}, {"os_get_config", 0},
        {"os_get_language", 0}, {"code_is_compiled", 0}, {"achievement_login_status", 0},
        {"Halvenor_GetTiltX", 0}, {"device_get_tilt_x", 0}, {"window_has_focus", 0}, {"base64_encode", 1},
        {"sha1_file", 1}, {"os_set_orientation_lock", 2}, {"analytics_event", 1}, {"analytics_event_ext", -1},
        {"winphone_tile_cycle_images", -1}, {"qes_release_mode", 1}, {"extension_stubfunc_real", 0},
        {"extension_stubfunc_string", 0}, {"ps4_share_screenshot_enable", 1}, {"xboxone_fire_event", -1},
        {"vmq_resume_movie_recording", 0}, {"vmq_rewarded_ad", 6}, {"vmq_payment", 2},
        {"ps5_share_features_enable", 1}, {"psn_post_uds_event", 3}, {"video_open", 1}, {"video_draw", 0},
        {"video_seek_to", 1}, {"video_get_volume", 0}, {"switch_get_operation_mode", 0},
        {"switch_controller_support_set_all", 8}, {"switch_controller_acceleration", -1},
        {"switch_show_store_aoc_list", -1}, {"switch_mask_profanity", 1},
    };
    // Starting at -1 lets the first name sit at index 0. Each later index must be higher than the
    // one before, though other functions may lie between them.
    int32_t previous = -1;
    for (const auto& [name, argc] : expected) {
        int32_t index = -1;
        ASSERT_TRUE(FindFunctionIndex(name, &index)) << name;
        EXPECT_GT(index, previous) << name;
        EXPECT_EQ(BuiltinFunctions[index].argCount, argc) << name;
        previous = index;
    }
    int32_t firstSwitch = -1;
    ASSERT_TRUE(FindFunctionIndex("switch_get_operation_mode", &firstSwitch));
    // After the loop, previous is the index of switch_mask_profanity, the last name in the list.
    // Both ends count, hence the + 1, so adding or dropping a function inside the row changes the
    // total.
    EXPECT_EQ(previous - firstSwitch + 1, 143) << "the whole stub row of that platform";
    // The reserved internal functions follow the device group.
    EXPECT_EQ(std::string(BuiltinFunctions[previous + 1].name).substr(0, 2), "@@");
}

TEST_F(DeviceBuiltins, StubsAnswerFixedValues)
{
    const struct {
        const char* name;
        double result;
    } reals[] = {
        {"xboxone_get_user_count", -1}, {"psn_tick", -1}, {"push_local_notification", 0},
        {"vmq_payment", 0}, {"clickable_exists", 0},
    };
    for (const auto& r : reals) {
        // The same single text is passed to each stub, whatever count it is registered with
        // (vmq_payment has 2), because the answer must not depend on the arguments.
        Call call(r.name, {Text("ignored")});
        EXPECT_EQ(call.Real(), r.result) << r.name;
    }
    Call text("extension_stubfunc_string");
    EXPECT_EQ(TextOf(text), "");
}

TEST_F(DeviceBuiltins, CloudAndAnalyticsCheckTheirArguments)
{
    Call ok("cloud_string_save", {RValue{{3.0}, 0, VALUE_REAL}, Text("data")});
    EXPECT_EQ(ok.error, "");
    // The returned value is the current async request counter, which serves as the id of the
    // request.
    EXPECT_EQ(ok.Real(), g_AsyncRequestCounter);
    EXPECT_EQ(Call("cloud_string_save", {RValue{{1.0}, 0, VALUE_REAL}, RValue{{2.0}, 0, VALUE_REAL}}).error,
              "Illegal argument type");
    EXPECT_EQ(Call("cloud_string_save", {Text("one")}).error, "Illegal argument count");
    // Two calls give the same number, so synchronising must not use up a new request id. The order
    // in which the two sides are evaluated does not matter here.
    EXPECT_EQ(Call("cloud_synchronise").Real(), Call("cloud_synchronise").Real());

    // The event name may be followed by a single number, by key and number pairs, or by both in
    // that order.
    EXPECT_EQ(Call("analytics_event_ext", {Text("event"), RValue{{1.0}, 0, VALUE_REAL}}).error, "");
    EXPECT_EQ(Call("analytics_event_ext", {Text("event"), Text("key"), RValue{{1.0}, 0, VALUE_REAL}}).error, "");
    const std::string malformed = "malformed analytics parameter must be string, number pair";
    EXPECT_EQ(Call("analytics_event_ext", {Text("event"), RValue{{1.0}, 0, VALUE_REAL}, Text("key")}).error,
              malformed);
    // After the name and its number comes one complete pair, then a key with no number behind it,
    // which makes the whole call malformed.
    EXPECT_EQ(Call("analytics_event_ext", {Text("e"), RValue{{1.0}, 0, VALUE_REAL}, Text("k"),
                                           RValue{{1.0}, 0, VALUE_REAL}, Text("k")})
                  .error,
              malformed);
    // A file that cannot be found is reported through the result 0 and not as a script error.
    Call missing("cloud_file_save", {Text("no such file here.sav"), Text("x")});
    EXPECT_EQ(missing.error, "");
    EXPECT_EQ(missing.Real(), 0);
}

TEST_F(DeviceBuiltins, ReleaseModeRebindsTheGridAccessors)
{
    int32_t set = -1;
    // The grid functions may already be registered by another test in the process, so they are
    // added only when the lookup fails.
    if (!FindFunctionIndex("ds_grid_set", &set)) RegisterDsGridFunctions();
    ASSERT_TRUE(FindFunctionIndex("ds_grid_set", &set));
    // Keeps the routine bound while checks are on, to tell later whether the table entry was
    // swapped and then restored.
    const TRoutine checked = BuiltinFunctions[set].function;
    // The argument is read as a boolean with the limit at 0.5: this value turns release mode on,
    // while 0.49 below turns it off.
    Call("qes_release_mode", {RValue{{0.5}, 0, VALUE_REAL}});
    EXPECT_NE(BuiltinFunctions[set].function, checked);
    EXPECT_FALSE(DsChecksEnabled);
    // This call also puts the checked accessors back, so later grid tests run with their checks
    // on.
    Call("qes_release_mode", {RValue{{0.49}, 0, VALUE_REAL}});
    EXPECT_EQ(BuiltinFunctions[set].function, checked);
    EXPECT_TRUE(DsChecksEnabled);
}

}  // namespace
