// Secure map images: the machine-bound key, saving and loading through files
// in the save area and through buffers, and every way a load refuses.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../core/files_test_env.h"
#include "core/base64.h"
#include "core/memory_manager.h"
#include "data/buffer_table.h"
#include "data/ds_map.h"
#include "data/ds_map_secure.h"
#include "data/ds_tables.h"
#include "data/json_convert.h"
#include "ds_test_util.h"
#include "platform/machine/machine_id.h"

namespace {

class SecureMap : public FileAreaTest {
protected:
    void SetUp() override
    {
        // The base fixture runs first, and the built-ins must be registered before a test can
        // reach them by name through Call.
        FileAreaTest::SetUp();
        EnsureDsRegistered();
        ConsoleText();
    }

    std::string ReadSaved(const std::string& name) const
    {
        // Binary mode keeps the bytes exactly as saved. A file that cannot be opened reads as an
        // empty string, so a failed save shows up in the caller's checks.
        std::ifstream in(save + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void WriteSaved(const std::string& name, const std::string& bytes) const { WriteText(save + name, bytes); }
};

std::string Base64Of(const std::string& bytes)
{
    // The buffer is one character longer than the encoded length, and that last character is
    // removed again, so the result can be compared directly with the body of an image.
    std::string text(static_cast<size_t>(Base64EncodedLength(static_cast<int32_t>(bytes.size()))) + 1, '\0');
    Base64Encode(bytes.data(), static_cast<int32_t>(bytes.size()), text.data(), static_cast<int32_t>(text.size()));
    text.pop_back();
    return text;
}

std::string DecodedBody(const std::string& image)
{
    // The image must hold at least the key, since substr throws when it starts past the end. Four
    // Base64 characters decode to at most three bytes, so a buffer as long as the body is large
    // enough; the result is then cut to the decoded length.
    const std::string body = image.substr(SecureSaveKeyLength);
    std::vector<uint8_t> bytes(body.size());
    Base64Decode(body.c_str(), static_cast<int32_t>(bytes.size()), bytes.data(), false);
    return std::string(bytes.begin(), bytes.begin() + Base64DecodedLength(body.c_str()));
}

Val MapOf(std::initializer_list<std::pair<const char*, Val>> entries)
{
    Val map = Call("ds_map_create");
    for (const auto& [key, value] : entries) Call("ds_map_add", {map, key, value});
    return map;
}

TEST(SecureSaveKey, IsEightyHexDigitsBoundToTheIdentifier)
{
    const std::vector<std::string> ids = {"0123456789abcdef0123456789abcdef", "NOT SUPPORTED", "x", "ab",
                                          std::string(300, 'z')};
    std::vector<std::string> keys;
    for (const std::string& id : ids) {
        const std::string key = SecureSaveKey_Build(id);
        ASSERT_EQ(key.size(), 80u) << id;
        for (char c : key) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(c)) << key;
        EXPECT_EQ(SecureSaveKey_Build(id), key) << "the key is the same on every use";
        // Each new key is compared with the ones before it, which covers every pair of identifiers
        // once.
        for (const std::string& other : keys) EXPECT_NE(other, key);
        keys.push_back(key);
    }
    EXPECT_EQ(SecureSaveKey_Build(""), SecureSaveKey_Build("NOT SUPPORTED"));
    EXPECT_EQ(SecureSaveKey(), SecureSaveKey_Build(OsMachine_IdText()));
    EXPECT_FALSE(OsMachine_IdText().empty());

    const std::string key = SecureSaveKey();
    std::string header = key;
    EXPECT_TRUE(SecureSaveKey_Matches(header.c_str(), key));
    // Index 79 is the last of the 80 characters. A '0' becomes '1' and anything else becomes '0',
    // so the character surely changes, and a comparison that stopped one short would be caught.
    header[79] = header[79] == '0' ? '1' : '0';
    EXPECT_FALSE(SecureSaveKey_Matches(header.c_str(), key));
}

TEST_F(SecureMap, FileRoundTripGivesANewEqualMapEachTime)
{
    Val list = Call("ds_list_create");
    Call("ds_list_add", {list, 1});
    Call("ds_list_add", {list, "two"});
    Val map = MapOf({{"name", Val("player")}, {"score", Val(12.5)}});
    Call("ds_map_add_list", {map, "items", list});

    EXPECT_TRUE(Call("ds_map_secure_save", {map, "saves/secure.dat"}).isNum(0));
    const std::string image = ReadSaved("saves/secure.dat");
    ASSERT_GT(image.size(), 80u);
    EXPECT_EQ(image.substr(0, 80), SecureSaveKey());
    char* json = nullptr;
    // The JSON text is allocated for the caller and goes back through MemoryManager::Free. The
    // image body carries its closing zero byte too, hence the added '\0' in the comparison.
    DsMap_ToJsonString(static_cast<int32_t>(map.num()), &json);
    EXPECT_EQ(DecodedBody(image), std::string(json) + '\0');
    MemoryManager::Free(json);

    // Loading builds a fresh map on each call, so both results must differ from each other, and
    // the first also from the map that was saved.
    const Val first = Call("ds_map_secure_load", {"saves/secure.dat"});
    const Val second = Call("ds_map_secure_load", {"saves/secure.dat"});
    ASSERT_GE(first.num(), 0);
    ASSERT_GE(second.num(), 0);
    EXPECT_NE(first.num(), map.num());
    EXPECT_NE(first.num(), second.num());
    EXPECT_TRUE(Call("ds_map_find_value", {first, "name"}).isStr("player"));
    EXPECT_TRUE(Call("ds_map_find_value", {first, "score"}).isNum(12.5));
    // The nested list has to come back marked as a list, under a handle that the list functions
    // accept; index 1 is its second element.
    EXPECT_TRUE(Call("ds_map_is_list", {first, "items"}).num() != 0);
    const Val items = Call("ds_map_find_value", {first, "items"});
    EXPECT_TRUE(Call("ds_list_find_value", {items, 1}).isStr("two"));
}

TEST_F(SecureMap, DestroyedMapSavesAnEmptyObject)
{
    Val map = Call("ds_map_create");
    Call("ds_map_destroy", {map});
    // The handle no longer names a map, yet saving succeeds and writes an empty object. "{ }" with
    // its zero byte is four bytes, or eight Base64 characters, after the key.
    EXPECT_TRUE(Call("ds_map_secure_save", {map, "empty.dat"}).isNum(0));
    const std::string image = ReadSaved("empty.dat");
    EXPECT_EQ(image, SecureSaveKey() + Base64Of(std::string("{ }") + '\0'));
    const Val loaded = Call("ds_map_secure_load", {"empty.dat"});
    ASSERT_GE(loaded.num(), 0);
    EXPECT_TRUE(Call("ds_map_size", {loaded}).isNum(0));
}

TEST_F(SecureMap, LoadRefusesForeignShortMissingAndCorruptImages)
{
    const std::string body = Base64Of(std::string("{ \"k\": 1 }") + '\0');
    // The same valid body serves the foreign and the good image, so the key alone decides between
    // refusal and success.
    WriteSaved("foreign.dat", SecureSaveKey_Build("another-machine") + body);
    // One character short of a whole key, while the next file has the whole key but no body. The
    // garbage file passes the key check and fails only when its decoded text is parsed.
    WriteSaved("short.dat", SecureSaveKey().substr(0, 79));
    WriteSaved("header-only.dat", SecureSaveKey());
    WriteSaved("garbage.dat", SecureSaveKey() + Base64Of(std::string("not json {") + '\0'));
    WriteSaved("good.dat", SecureSaveKey() + body);

    // The JSON reader reports parse errors on standard output, so the output is captured to keep
    // the test log quiet.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Call("ds_map_secure_load", {"foreign.dat"}).isNum(-1));
    EXPECT_TRUE(Call("ds_map_secure_load", {"short.dat"}).isNum(-1));
    EXPECT_TRUE(Call("ds_map_secure_load", {"header-only.dat"}).isNum(-1));
    EXPECT_TRUE(Call("ds_map_secure_load", {"garbage.dat"}).isNum(-1));
    EXPECT_TRUE(Call("ds_map_secure_load", {"missing.dat"}).isNum(-1));
    EXPECT_TRUE(Call("ds_map_secure_load", {"/etc/passwd"}).isNum(-1));
    testing::internal::GetCapturedStdout();
    const Val good = Call("ds_map_secure_load", {"good.dat"});
    ASSERT_GE(good.num(), 0);
    EXPECT_TRUE(Call("ds_map_find_value", {good, "k"}).isNum(1));
}

TEST_F(SecureMap, BufferFormsWriteAndReadAtThePosition)
{
    Val map = MapOf({{"k", Val("v")}});
    // Sixteen bytes cannot even hold the key, so the save must make the buffer grow.
    const int32_t index = CreateBuffer(16, buffer_grow, 1);
    IBuffer* buffer = GetBuffer(index);
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(Call("ds_map_secure_save_buffer", {map, index}).isNum(0));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->data), 80), SecureSaveKey());
    const int32_t written = buffer->position;

    // Saving leaves the position behind the image, and loading reads from the current position, so
    // the buffer is rewound first.
    buffer->position = 0;
    const Val loaded = Call("ds_map_secure_load_buffer", {index});
    ASSERT_GE(loaded.num(), 0);
    EXPECT_TRUE(Call("ds_map_find_value", {loaded, "k"}).isStr("v"));

    buffer->position = 1;
    EXPECT_TRUE(Call("ds_map_secure_load_buffer", {index}).isNum(-1)) << "not at the start of an image";
    // Starting at 1, the 80 header bytes end at 81. The shifted key does not match, and the body
    // is left unread.
    EXPECT_EQ(buffer->position, 81) << "only the header was read";

    // An unknown index makes a load return -1, whereas a save raises a runtime error.
    EXPECT_TRUE(Call("ds_map_secure_load_buffer", {9999}).isNum(-1));
    EXPECT_TRUE(Call("ds_map_secure_load_buffer", {-1}).isNum(-1));
    EXPECT_EQ(CallError("ds_map_secure_save_buffer", {map, 9999}), "Illegal Buffer Index 9999");

    // A fixed buffer too small for the image reports the write's code.
    const int32_t tiny = CreateBuffer(8, buffer_fixed, 1);
    EXPECT_LT(Call("ds_map_secure_save_buffer", {map, tiny}).num(), 0);
    EXPECT_GT(written, 80);
    DeleteBuffer(index);
    DeleteBuffer(tiny);
}

}  // namespace
