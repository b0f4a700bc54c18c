// Built-ins over the host's services: URLs and saved files handed to the
// browser opener (a stand-in opener on PATH records what it was given), the
// operating-system information map and the clipboard.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../core/files_test_env.h"
#include "device_test_support.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "resource/platform_service_builtins.h"
#include "resource/url_open.h"

namespace {

// Backslashes become slashes and runs of slashes shrink to one, except that two remain after a
// scheme's colon. So three slashes after https: become two, while a leading pair with no scheme
// becomes one. The mail address has no slashes and passes unchanged.
TEST(OpenUrl, SlashesAreNormalised)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://example.com//a\\b", "http://example.com/a/b"},
        {"https:///triple", "https://triple"},
        {"//start", "/start"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
    };
    for (const auto& c : cases) EXPECT_EQ(OpenURL_Normalise(c.in), c.out) << c.in;
}

// A stand-in browser opener first on PATH that writes its argument to a file.
class UrlOpenTest : public FileAreaTest {
protected:
    void SetUp() override
    {
        FileAreaTest::SetUp();
        RegisterDeviceFunctionsOnce();
        const std::string bin = root + "/bin";
        std::filesystem::create_directories(bin);
        record_ = root + "/opened.txt";
        // The script writes to a .tmp name and then renames it, so the record appears under its
        // final name only when it is complete. Opened waits for that name and therefore can't read
        // half a line.
        std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record_ << ".tmp' && mv '"
                                         << record_ << ".tmp' '" << record_ << "'\n";
        // Without the execute permission the search through PATH would pass over this script.
        std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        // Copied into a string at once, because getenv may return null and the setenv below may
        // invalidate its pointer.
        oldPath_ = path ? path : "";
        // The old entries stay behind the new folder, since the script itself needs mv from them.
        setenv("PATH", (bin + ":" + oldPath_).c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", oldPath_.c_str(), 1);
        FileAreaTest::TearDown();
    }
    // What the opener was given, waiting up to five seconds for it.
    std::string Opened()
    {
        // The opener may still be running when the built-in returns, so the file is polled, 500
        // times at 10 ms.
        for (int i = 0; i < 500 && !std::filesystem::exists(record_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ReadText(record_);
    }
    std::string record_;
    std::string oldPath_;
};

TEST_F(UrlOpenTest, WebAddressesAndSavedFilesReachTheOpener)
{
    Call web("url_open", {Text("http://example.com//docs\\page")});
    EXPECT_EQ(web.error, "");
    EXPECT_EQ(web.Real(), 0);
    EXPECT_EQ(Opened(), "http://example.com/docs/page");

    // Removed so that the second Opened waits for the new record and doesn't read the first one
    // again.
    std::filesystem::remove(record_);
    // The file has to exist in the save area: its bare name has no protocol and is accepted only
    // as a saved or included file. The opener then gets the full path behind "file:".
    WriteText(save + "help.html", "<p>");
    Call file("url_open_ext", {Text("help.html"), Text("_blank")});
    EXPECT_EQ(file.Real(), 0);
    EXPECT_EQ(Opened(), "file:" + save + "help.html");
}

TEST_F(UrlOpenTest, RefusedForms)
{
    EXPECT_EQ(Call("url_open", {Text("nowhere.html")}).error,
              "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included "
              "file.");
    // The mixed case shows that the protocol is matched without regard to case.
    EXPECT_EQ(Call("url_open", {Text("FiLe:/etc/passwd")}).error, "file URI protocol not support.");
    EXPECT_EQ(Call("url_open_ext").error, "Illegal argument count");
    EXPECT_EQ(Call("url_open", {RValue{{1.0}, 0, VALUE_REAL}}).error, "Illegal argument type");
    // The answer is "localhost", not the host in the given address.
    Call domain("url_get_domain", {Text("http://example.com")});
    EXPECT_EQ(TextOf(domain), "localhost");
}

TEST(OsInfo, EachCallMakesANewMap)
{
    RegisterDeviceFunctionsOnce();
    const double first = Call("os_get_info").Real();
    const double second = Call("os_get_info").Real();
    EXPECT_NE(first, second);
    // A map's id travels through script code as a real, so it is cast back to an integer for the
    // lookup.
    DsMap* map = DsMap_Get(static_cast<int32_t>(second));
    ASSERT_NE(map, nullptr);
    RValue key;
    InitUndefined(key);
    SetStringRValue(&key, "is64bit");
    const DsMapNode* node = map->Find(&key);
    // The key serves only for the lookup. The node belongs to the map and is still read after the
    // key is freed.
    FreeRValue(&key);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->value.val, 1);
}

TEST(Clipboard, TextRoundTripsAndAnEmptyTextEmptiesIt)
{
    // The final 0 keeps a video driver that the environment has already chosen.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    RegisterDeviceFunctionsOnce();
    int32_t id = -1;
    // Registers the clipboard functions only if the name is still unknown, so they aren't added
    // twice.
    if (!FindFunctionIndex("clipboard_get_text", &id)) RegisterClipboardFunctions();
    Call("clipboard_set_text", {Text("copied text")});
    EXPECT_EQ(Call("clipboard_has_text").Real(), 1);
    EXPECT_EQ(TextOf(Call("clipboard_get_text")), "copied text");
    Call("clipboard_set_text", {Text("")});
    EXPECT_EQ(Call("clipboard_has_text").Real(), 0);
    EXPECT_EQ(TextOf(Call("clipboard_get_text")), "");
}

} // namespace
