// Whole-buffer operations: hashes, base64, compression, files in the save
// sandbox and surface transfers.
#include <zlib.h>

#include "../core/files_test_env.h"
#include "buffer_test_util.h"
#include "core/memory_manager.h"

namespace {

// The buffer is exactly as large as the text and belongs to the caller. The write leaves the
// position at the end, which does not matter to operations that take their own offset.
StandardBuffer* BufferOf(const std::string& bytes, int32_t kind = buffer_fixed)
{
    auto* b = new StandardBuffer(static_cast<int32_t>(bytes.size()), kind, 1);
    b->WriteBytes(bytes.data(), 1, static_cast<int32_t>(bytes.size()));
    return b;
}

// A value of another kind gives a marker text, so a wrong result fails the comparison with a
// readable message.
std::string TextOf(const RValue& v) { return KindOf(v) == VALUE_STRING ? GetStringOrEmpty(&v) : "<not a string>"; }

TEST(BufferWhole, HashesOverTheCapacityRange)
{
    std::unique_ptr<IBuffer> abc(BufferOf("abc"));
    RValue out;
    InitUndefined(out);
    abc->Crc32(&out, 0, -1);
    // The checksum is an unsigned 32-bit number that can pass INT32_MAX, as it does here, and is
    // returned as a real.
    EXPECT_EQ(out.val, 3403398717.0);
    abc->Md5(&out, 0, -1);
    EXPECT_EQ(TextOf(out), "900150983cd24fb0d6963f7d28e17f72");
    // The hash text belongs to the result, so it is freed before the variable is used again.
    FreeRValue(&out);
    abc->Sha1(&out, 0, -1);
    EXPECT_EQ(TextOf(out), "a9993e364706816aba3e25717850c26c9cd0d89d");
    FreeRValue(&out);
    // Offsets are clamped, counts clipped.
    abc->Crc32(&out, 5, 10);
    std::unique_ptr<IBuffer> c(BufferOf("c"));
    RValue single;
    c->Crc32(&single, 0, -1);
    // Offset 5 is pulled back to the last byte, 2, and the count of 10 is cut to the one byte left
    // there: "c".
    EXPECT_EQ(out.val, single.val);

    // A wrap buffer hashes on past its end: offset 2, count 6 of "wxyz" is "yzwxyz".
    std::unique_ptr<IBuffer> wrap(BufferOf("wxyz", buffer_wrap));
    std::unique_ptr<IBuffer> flat(BufferOf("yzwxyz"));
    RValue a, b;
    InitUndefined(a);
    InitUndefined(b);
    // Offset -2 counts back from the end to position 2, so the range is "yz" followed by all of
    // "wxyz". The CRC below reaches the same bytes with a plain offset of 2.
    wrap->Md5(&a, -2, 6);
    flat->Md5(&b, 0, -1);
    EXPECT_EQ(TextOf(a), TextOf(b));
    FreeRValue(&a);
    FreeRValue(&b);
    wrap->Crc32(&a, 2, 6);
    flat->Crc32(&b, 0, -1);
    EXPECT_EQ(a.val, b.val);

    // MD5 of an empty buffer leaves the result alone; SHA-1 hashes the empty input.
    StandardBuffer empty(0, buffer_grow, 1);
    // Puts the result in a known state, so that the check can see that Md5 did not touch it.
    InitUndefined(out);
    empty.Md5(&out, 0, -1);
    EXPECT_EQ(out.kind, VALUE_UNDEFINED);
    empty.Sha1(&out, 0, -1);
    EXPECT_EQ(TextOf(out), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    FreeRValue(&out);
}

TEST(BufferWhole, Base64OutAndIn)
{
    std::unique_ptr<IBuffer> b(BufferOf("hello!"));
    // Leaves the "!" outside the used bytes. Base64 output stops at usedSize, whereas the hashes
    // above run over the whole capacity.
    b->usedSize = 5;
    RValue out;
    InitUndefined(out);
    b->ToBase64(&out, 0, -1);
    EXPECT_EQ(TextOf(out), "aGVsbG8=");
    FreeRValue(&out);
    b->ToBase64(&out, 1, 2);
    EXPECT_EQ(TextOf(out), "ZWw=");
    FreeRValue(&out);

    // Text that yields no bytes, whether empty or only padding, counts as failure and leaves the
    // grow buffer at size 0. Otherwise the buffer grows to exactly the decoded length.
    const struct {
        const char* text;
        int32_t result;
        int32_t bytes;
    } cases[] = {{"QQ==", 1, 1}, {"QUJD", 1, 3}, {"QUJDRA==", 1, 4}, {"", 0, 0}, {"====", 0, 0}};
    for (const auto& c : cases) {
        StandardBuffer g(0, buffer_grow, 1);
        EXPECT_EQ(g.FromBase64(c.text, 0, -1), c.result) << c.text;
        EXPECT_EQ(g.size, c.bytes) << c.text;
    }
    EXPECT_EQ(b->FromBase64(nullptr, 0, -1), 0);
    // Into a fixed buffer at an offset, clipped at the end.
    StandardBuffer f(4, buffer_fixed, 1);
    // "QUJD" decodes to "ABC". Only two bytes fit from offset 2, and dropping the "C" still counts
    // as success.
    EXPECT_EQ(f.FromBase64("QUJD", 2, -1), 1);
    EXPECT_EQ(Bytes(f, 4), (std::vector<uint8_t>{0, 0, 'A', 'B'}));
}

TEST(BufferWhole, CompressionRoundTripAndFailures)
{
    std::string text;
    // Repeated text, so that the compressed length is sure to be below the original.
    for (int i = 0; i < 200; ++i) text += "compressible text ";
    std::unique_ptr<IBuffer> b(BufferOf(text));
    int32_t length = 0;
    uint8_t* packed = b->Compress(0, -1, &length);
    ASSERT_NE(packed, nullptr);
    EXPECT_LT(length, static_cast<int32_t>(text.size()));
    EXPECT_EQ(packed[0], 0x78);  // a zlib stream header
    // The last argument hands the packed block to z, which frees it, so this test must not free it
    // as well.
    StandardBuffer z(packed, length, buffer_fixed, 1, true);
    // Decompress reads the used bytes only, and a buffer made over existing memory has to be told
    // how many there are.
    z.usedSize = length;
    int32_t unpackedLength = 0;
    uint8_t* unpacked = z.Decompress(&unpackedLength);
    ASSERT_NE(unpacked, nullptr);
    // The length comes from the call, since unpacked bytes need not end with a zero.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(unpacked), static_cast<size_t>(unpackedLength)), text);
    MemoryManager::Free(unpacked);

    StandardBuffer empty(8, buffer_fixed, 1);
    // The buffer has 8 bytes of capacity but none in use, which counts as nothing to compress.
    EXPECT_EQ(empty.Compress(0, -1, &length), nullptr);
    EXPECT_EQ(empty.Decompress(&length), nullptr);
    EXPECT_EQ(length, 0);

    // Takes away earlier console output, so that the search below sees only this failure.
    ConsoleText();
    std::unique_ptr<IBuffer> junk(BufferOf("this is no zlib stream"));
    EXPECT_EQ(junk->Decompress(&length), nullptr);
    // -3 is zlib's Z_DATA_ERROR, given here because the text has no valid stream header.
    EXPECT_NE(ConsoleText().find("inflate failed with error:-3 "), std::string::npos);

    // 20000 bytes from a short stream: the output block grows in 8192-byte steps.
    std::vector<uint8_t> zeros(20000, 0);
    // compressBound gives the worst case for the output; compress then puts the real length in
    // size, and only that many bytes go into the buffer.
    uLongf size = compressBound(20000);
    std::vector<uint8_t> stream(size);
    ASSERT_EQ(compress(stream.data(), &size, zeros.data(), 20000), Z_OK);
    StandardBuffer s(static_cast<int32_t>(size), buffer_fixed, 1);
    s.WriteBytes(stream.data(), 1, static_cast<int32_t>(size));
    uint8_t* big = s.Decompress(&length);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(length, 20000);
    MemoryManager::Free(big);
    // A truncated stream fails instead of waiting for more input.
    s.usedSize = static_cast<int32_t>(size) / 2;
    EXPECT_EQ(s.Decompress(&length), nullptr);
}

class BufferFiles : public FileAreaTest {};

TEST_F(BufferFiles, SaveAndLoadRoundTripThroughTheSaveArea)
{
    std::unique_ptr<IBuffer> b(BufferOf("0123456789"));
    // Saving with size -1 stops at the used bytes, so only "012345" reaches the file.
    b->usedSize = 6;
    ASSERT_TRUE(b->Save("sub/out.bin", 0, -1));
    EXPECT_EQ(ReadText(save + "sub/out.bin"), "012345");
    ASSERT_TRUE(b->Save("part.bin", 2, 3));
    EXPECT_EQ(ReadText(save + "part.bin"), "234");
    b->usedSize = 0;
    // Having nothing to save is not a failure: an empty file is made.
    ASSERT_TRUE(b->Save("empty.bin", 0, -1));
    EXPECT_EQ(ReadText(save + "empty.bin"), "");
    EXPECT_FALSE(b->Save("/etc/not-in-the-sandbox.bin", 0, -1));

    StandardBuffer g(4, buffer_grow, 1);
    EXPECT_EQ(g.Load("sub/out.bin", 0, -1, 8), 1);
    // Six bytes at offset 8 need 14, and loading grows to exactly that, not to the next doubling.
    EXPECT_EQ(g.size, 14);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(g.data + 8), 6), "012345");
    EXPECT_EQ(g.usedSize, 14);

    StandardBuffer f(4, buffer_fixed, 1);
    // From file offset 1 only 5 of the 10 bytes asked for exist, and only 2 of those fit from
    // position 2.
    EXPECT_EQ(f.Load("sub/out.bin", 1, 10, 2), 1);
    EXPECT_EQ(Bytes(f, 4), (std::vector<uint8_t>{0, 0, '1', '2'}));
    EXPECT_EQ(f.Load("sub/out.bin", 0, -1, 9), 1);  // nothing fits: still read
    StandardBuffer w(4, buffer_wrap, 1);
    EXPECT_EQ(w.Load("sub/out.bin", 0, -1, -1), 1);
    // Destination -1 is position 3, which takes "0". "1234" then fills positions 0 to 3, and "5"
    // overwrites position 0.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(w.data), 4), "5234");
}

TEST_F(BufferFiles, LoadPrefersTheSaveAreaAndRefusesUrlsAndMissingFiles)
{
    WriteText(game + "both.txt", "game");
    WriteText(save + "both.txt", "saved");
    WriteText(game + "only.txt", "from the game");
    StandardBuffer b(0, buffer_grow, 1);
    EXPECT_EQ(b.Load("both.txt", 0, -1, 0), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data), 5), "saved");
    StandardBuffer c(0, buffer_grow, 1);
    // The file is not in the save area, so the game's own folder supplies it.
    EXPECT_EQ(c.Load("only.txt", 0, -1, 0), 1);
    EXPECT_EQ(c.size, 13);
    // A URL gives the same 0 as a missing file.
    EXPECT_EQ(b.Load("https://example.com/x", 0, -1, 0), 0);
    EXPECT_EQ(b.Load("http://example.com/x", 0, -1, 0), 0);
    EXPECT_EQ(b.Load("missing.bin", 0, -1, 0), 0);
}

TEST_F(BufferFiles, BuiltinsSaveAndLoad)
{
    // Clears buffers left by earlier tests from the shared table; the call at the end does the
    // same for later ones.
    FreeAllBuffers();
    const Val b = BufCall("buffer_create", {Val(4), Val(buffer_grow), Val(1)});
    BufCall("buffer_write", {b, Val(BUFFER_TEXT), Val("data")});
    EXPECT_TRUE(BufCall("buffer_save", {b, Val("a.bin")}).isNum(0));
    BufCall("buffer_save_ext", {b, Val("b.bin"), Val(1), Val(2)});
    EXPECT_EQ(ReadText(save + "a.bin"), "data");
    EXPECT_EQ(ReadText(save + "b.bin"), "at");

    const Val loaded = BufCall("buffer_load", {Val("a.bin")});
    // The pointer is borrowed from the table. The loads below change this same buffer, so l stays
    // usable, but its data may move and is read afresh.
    IBuffer* l = GetBuffer(static_cast<int32_t>(loaded.num()));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->kind, buffer_grow);
    EXPECT_EQ(l->size, 4);
    EXPECT_EQ(l->position, 0);

    BufCall("buffer_load_ext", {loaded, Val("b.bin"), Val(3)});
    // "at" is placed at offset 3 of "data", replacing the last "a" and growing the buffer by one
    // byte.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(l->data), 5), "datat");
    BufCall("buffer_load_partial", {loaded, Val("a.bin"), Val(1), Val(2), Val(0)});
    // Two bytes from file offset 1, "at", replace the "da" at the front and leave "tat" behind
    // them.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(l->data), 5), "attat");

    ConsoleText();
    EXPECT_TRUE(BufCall("buffer_load", {Val("nothing.bin")}).isNum(-1));
    EXPECT_EQ(ConsoleText(), "ERROR!!! :: Failed to open file: nothing.bin for buffer_load()\n");
    FreeAllBuffers();
}

// A 2 x 1 surface 7 whose pixels the test can see.
uint8_t g_Pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};

TEST(BufferWhole, SurfaceTransfersThroughTheRendererServices)
{
    // Stands in for the renderer with callbacks over g_Pixels. They capture nothing, so they can
    // be stored beyond this scope. Only surface 7 exists, and its 2 x 1 pixels of 4 bytes make 8
    // bytes.
    BufferSurfaceServices services;
    services.exists = [](int32_t id) { return id == 7; };
    services.getSize = [](int32_t, int32_t* w, int32_t* h) {
        *w = 2;
        *h = 1;
        return true;
    };
    services.readPixels = [](int32_t, uint8_t* pixels) {
        std::memcpy(pixels, g_Pixels, 8);
        return true;
    };
    services.writePixels = [](int32_t, const uint8_t* pixels) { std::memcpy(g_Pixels, pixels, 8); };
    Buffer_SetSurfaceServices(services);

    StandardBuffer g(0, buffer_grow, 1);
    g.GetSurface(7);
    EXPECT_EQ(g.size, 8);
    EXPECT_EQ(g.position, 8);
    EXPECT_EQ(Bytes(g, 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    StandardBuffer small(4, buffer_fixed, 1);
    small.GetSurface(7);
    // Four bytes cannot hold the surface, so nothing is taken and the position does not move.
    EXPECT_EQ(small.position, 0);

    std::memset(g.data, 9, 8);
    // The return value is 8 even though the buffer is too small and the pixels stay unchanged, so
    // it does not tell whether anything was drawn.
    EXPECT_EQ(small.SetSurface(7, 0), 8);
    EXPECT_EQ(g_Pixels[0], 1);
    EXPECT_EQ(g.SetSurface(7, 0), 8);
    EXPECT_EQ(g_Pixels[0], 9);
    EXPECT_EQ(g.SetSurface(3, 0), 0);

    FreeAllBuffers();
    const Val b = BufCall("buffer_create", {Val(8), Val(buffer_fixed), Val(1)});
    // The built-in raises an error for a surface that does not exist, where the method above just
    // returned 0.
    EXPECT_EQ(BufCallError("buffer_get_surface", {b, Val(3), Val(0)}), "surface does not exist 3");
    EXPECT_EQ(BufCallError("buffer_set_surface", {b, Val(4), Val(0)}), "surface does not exist 4");
    std::memcpy(g_Pixels, "abcdefgh", 8);
    BufCall("buffer_get_surface", {b, Val(7), Val(0)});
    // Id 0 is right only because the table was emptied before buffer_create.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(GetBuffer(0)->data), 8), "abcdefgh");
    FreeAllBuffers();
    // The services are shared by the whole program, so they are set back to empty for the tests
    // that follow.
    Buffer_SetSurfaceServices(BufferSurfaceServices{});
}

} // namespace
