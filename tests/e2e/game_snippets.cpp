/*
 * Builds game descriptions as text: small helpers return instruction lines, and larger ones join
 * them into event code, rooms and whole games. A string passed as an argument is itself code that
 * leaves one value on the stack, so calls nest. The frame helpers share global.frames, which the
 * game's create code must set to 0 first, and branch to labels that must be unique within one code
 * entry. The last functions fill a GameBuilder directly or build expected error text and a binary
 * side file.
 */
#include "game_snippets.h"

std::string Int(int v)
{
    return "push.i " + std::to_string(v) + "\nconv.i.v\n";
}

// The number is pasted as written, so spellings such as "1e12" and "inf" reach the description
// unchanged.
std::string Real(const char* v)
{
    return std::string("push.d ") + v + "\nconv.d.v\n";
}

// The text is not escaped: a double quote in it would end the literal early.
std::string Text(const std::string& v)
{
    return "push.s \"" + v + "\"\nconv.s.v\n";
}

// Arguments are emitted last to first, leaving the first on top of the stack at the call: f with
// {a, b} becomes b, a, "call.i f 2". The result stays on the stack for the caller to use or pop.
std::string Value(const std::string& name, const std::vector<std::string>& args)
{
    std::string out;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        out += *it;
    return out + "call.i " + name + " " + std::to_string(args.size()) + "\n";
}

// Drops the result, so the stack is as deep after the call as before it.
std::string Call(const std::string& name, const std::vector<std::string>& args)
{
    return Value(name, args) + "popz.v\n";
}

std::string Print(const std::string& push)
{
    return push + "call.i show_debug_message 1\npopz.v\n";
}

std::string Say(const std::string& text)
{
    return Print(Text(text));
}

// Needs at least one push, since pushes[0] is read unchecked. Each value goes through string
// before it is added, so numbers are joined as text: {a, b} prints a, a space, then b.
std::string Line(const std::vector<std::string>& pushes)
{
    std::string out = pushes[0] + "call.i string 1\n";
    for (size_t i = 1; i < pushes.size(); ++i)
        out += "push.s \" \"\nconv.s.v\nadd.v.v\n" + pushes[i] + "call.i string 1\nadd.v.v\n";
    return Print(out);
}

// Runs the script on one value under a catch hook. A normal return prints the result's type and
// text, then jumps over the handler; a throw lands at the label and prints the message. Both paths
// remove the hook before printing. The value's own code also runs under the hook, so a throw there
// is caught too.
std::string TryShape(const std::string& label, const std::string& script, const std::string& value)
{
    const std::string call = value + "call.i " + script + " 1\npop.v.v local.r\n";
    return "push.i -1\nconv.i.v\npush.i " + label + "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" + call +
           "call.i @@try_unhook@@ 0\npopz.v\n" +
           Print("push.l.v r\ncall.i typeof 1\npush.s \" \"\nconv.s.v\n"
                 "add.v.v\npush.l.v r\ncall.i string 1\nadd.v.v\n") +
           "b " + label + "_end\n" + label +
           ":\npop.v.v local.e\ncall.i @@finish_catch@@ 0\npopz.v\n"
           "call.i @@try_unhook@@ 0\npopz.v\n" +
           Print("push.l.v e\npush.v stacktop.message\n") + label + "_end:\n";
}

// Prints only if the body throws. The body must leave the stack as it found it, because nothing
// here pops a result.
std::string PrintCaught(const std::string& label, const std::string& body)
{
    return "push.i -1\nconv.i.v\npush.i " + label + "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" + body +
           "call.i @@try_unhook@@ 0\npopz.v\nb " + label + "_end\n" + label +
           ":\npop.v.v local.e\ncall.i @@finish_catch@@ 0\npopz.v\ncall.i @@try_unhook@@ 0\npopz.v\n" +
           Print("push.l.v e\npush.v stacktop.message\n") + label + "_end:\n";
}

std::string TryShapes(GameBuilder& b, const std::vector<ShapeScript>& shapes, const std::vector<std::string>& values)
{
    std::string code = Say("<<");
    // The count runs on across shapes because all the cases share one code entry: two shapes with
    // three values use case0 to case5.
    int label = 0;
    for (const ShapeScript& s : shapes) {
        b.AddCode(std::string("qes_Script_") + s.name, s.body, 1, 1);
        b.AddScript(s.name, std::string("qes_Script_") + s.name);
        code += Say(std::string("shape ") + s.name);
        for (const std::string& v : values)
            code += TryShape("case" + std::to_string(label++), s.name, v);
    }
    return code + Say(">>");
}

// Mirrors what TryShapes prints between its "<<" and ">>" marks; expected needs an entry for each
// shape, in the same order.
std::string ShapesOutput(const std::vector<ShapeScript>& shapes, const std::vector<std::vector<std::string>>& expected)
{
    std::string out;
    for (size_t s = 0; s < shapes.size(); ++s) {
        out += std::string("shape ") + shapes[s].name + "\n";
        for (const std::string& line : expected[s])
            out += line + "\n";
    }
    return out;
}

std::string Show(const std::string& variable)
{
    return Print("push.v " + variable + "\n");
}

std::string GameEnd(int code)
{
    return Call("game_end", {Int(code)});
}

// Reads builtin.async_load, so it belongs in the code of an asynchronous event.
std::string AsyncValue(const std::string& key)
{
    return Value("ds_map_find_value", {"push.v builtin.async_load\n", Text(key)});
}

std::string ShowAsync(const std::string& key)
{
    return Print(AsyncValue(key));
}

std::string GameHeader(const std::string& name, const std::string& setting)
{
    return "header name \"" + name + "\"\nheader version 17\nheader " + setting + "\n";
}

// Looks the layer up by the name "Assets", which the room must have, as the one from
// AssetLayerRoom does.
std::string NewAssetElement(const std::string& function, int x, int y, int index)
{
    return Value(function, {Value("layer_get_id", {Text("Assets")}), Int(x), Int(y), Int(index)});
}

std::string AssetLayerRoom(const std::string& object)
{
    return "room room_only\n    layer Assets 1 0 type 3\n    layer Instances 2 0\n    instance " + object +
           " 0 0 layer Instances\nend\n";
}

// The keys fill the length of 6 without a gap: 0 + 2 = 2, 2 + 1 = 3, 3 + 3 = 6. They show frames
// 0, 1 and 3, so frame 2 never appears and a frame number can't be mistaken for a key's index.
std::string WalkSprite(int loopMode)
{
    return R"(
texturepage 8 2 fill 0xFFFFFFFF
sprite sprite_walk size 2 2 frames 4
    frame 0 0 0 2 2
    frame 0 2 0 2 2
    frame 0 4 0 2 2
    frame 0 6 0 2 2
end

sequence sequence_walk sprite sprite_walk length 6 loop )" +
           std::to_string(loopMode) + R"( speed 1 speedtype 1 origin 1 2
    track SpriteFramesTrack frames
    key 0 2 ch 0 0
    key 2 1 ch 0 1
    key 3 3 ch 0 3
end
)";
}

// Carries the bytes as base64 inside a string literal; the game decodes them into a buffer, saves
// it and deletes it. The buffer's id passes through global.saved_buffer, which each use
// overwrites.
std::string SaveFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes make 24 bits, read as four 6-bit indices; bytes past the end count as 0. The
        // single byte 0x4D gives indices 19 and 16, then padding: "TQ==".
        const uint32_t n = static_cast<uint32_t>(bytes[i]) << 16 |
                           (i + 1 < bytes.size() ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        text += kAlphabet[n >> 18 & 63];
        text += kAlphabet[n >> 12 & 63];
        text += i + 1 < bytes.size() ? kAlphabet[n >> 6 & 63] : '=';
        text += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    return Value("buffer_base64_decode", {Text(text)}) + "pop.v.v global.saved_buffer\n" +
           Call("buffer_save", {"push.v global.saved_buffer\n", Text(name)}) +
           Call("buffer_delete", {"push.v global.saved_buffer\n"});
}

// Must run once per frame, or the frame numbers tested by the other helpers drift.
std::string CountFrame()
{
    return "push.v global.frames\npush.i 1\nadd.i.v\npop.v.v global.frames\n";
}

// Falls through in the given frame and jumps to the label in the others; the caller must place
// that label.
std::string UnlessFrame(int frame, const std::string& label)
{
    return "push.v global.frames\npush.i " + std::to_string(frame) + "\nset.i.v eq\nbf " + label + "\n";
}

// The label comes from the frame number, so a code entry can use each number only once.
std::string AtFrame(int frame, const std::string& code)
{
    const std::string label = "not_frame_" + std::to_string(frame);
    return UnlessFrame(frame, label) + code + label + ":\n";
}

// Holds the game at frame - 1 until ready leaves true. It must stand before CountFrame, since
// exit.i then skips the count. global.waits must start at 0 and is shared by all waits: the 600th
// unsuccessful check goes on regardless, so a condition that never comes true can't hang the game.
std::string WaitBefore(int frame, const std::string& ready)
{
    const std::string go = "frame_" + std::to_string(frame) + "_ready";
    return UnlessFrame(frame - 1, go) + ready + "bt " + go + "\n" +
           "push.v global.waits\npush.i 1\nadd.i.v\npop.v.v global.waits\npush.v global.waits\npush.i 600\n"
           "set.i.v lt\nbf " + go + "\nexit.i\n" + go + ":\n";
}

// Prints "<<" in frame 1 and the variable in each frame, then ">>" and a game end in frame last.
// The labels "shown" and "done" are fixed, so use it once per code entry.
std::string ShowEachFrame(const std::string& variable, int last)
{
    return CountFrame() + UnlessFrame(1, "shown") + Say("<<") + "shown:\n" + Show(variable) + UnlessFrame(last, "done") +
           Say(">>") + GameEnd(0) + "done:\n";
}

namespace {

// Each line of the code as a "line" of the stage.
std::string ShaderLines(const char* stage, const std::string& code)
{
    std::string out;
    size_t start = 0;
    while (start < code.size()) {
        size_t end = code.find('\n', start);
        // The last line may lack a newline; a final newline adds no empty line.
        if (end == std::string::npos) end = code.size();
        out += std::string("    ") + stage + " line \"" + code.substr(start, end - start) + "\"\n";
        start = end + 1;
    }
    return out;
}

const char* const kDrawingVertexCode = R"(#version 330 core
layout(std140, row_major) uniform Matrices { mat4 zk_Matrices[5]; };
in vec3 zk_Position;
in vec4 zk_Colour;
in vec2 zk_TexCoord;
out vec4 v_Colour;
out vec2 v_TexCoord;
void main()
{
    gl_Position = vec4(zk_Position, 1.0) * zk_Matrices[4];
    v_Colour = zk_Colour;
    v_TexCoord = zk_TexCoord;
}
)";

} // namespace

// The block size must match kDrawingVertexCode: five 4 x 4 float matrices of 64 bytes are 320.
// pixelTables goes in as whole lines, each with its newline.
std::string DrawingShader(const std::string& name, const std::string& pixelCode, const std::string& pixelTables)
{
    std::string out = "shader " + name + " programs\n    attribute in_Position in_Colour in_TextureCoord\n" +
                      ShaderLines("vertex", kDrawingVertexCode) +
                      "    vertex block Matrices 320\n    vertex uniform _zk_Matrices 0 320 elements 5\n"
                      "    vertex input POSITION COLOR TEXCOORD\n" +
                      ShaderLines("pixel", pixelCode) + pixelTables;
    // A plain text search decides this, so even a mention in a shader comment declares the
    // sampler.
    if (pixelCode.find("zk_BaseTexture") != std::string::npos) out += "    pixel sampler zk_BaseTexture\n";
    return out + "end\n";
}

// The counter is zeroed before create runs, and finish runs in the step that counts to frame. The
// label "wait" is taken in the step code.
std::string PainterGame(const std::string& create, const std::string& draw, int frame, const std::string& finish,
                        const std::string& roomAttributes)
{
    return "code painter_create\n    push.i 0\n    pop.v.i global.frames\n" + create + "    exit.i\nend\n\n" +
           "code painter_draw\n" + draw + "    exit.i\nend\n\n" + "code painter_step\n" + CountFrame() +
           UnlessFrame(frame, "wait") + finish + "wait:\n    exit.i\nend\n\n" +
           "object painter\n    event 0 0 painter_create\n    event 3 0 painter_step\n"
           "    event 8 0 painter_draw\nend\n\n" +
           "room room_only " + roomAttributes + "\n    instance painter 0 0\nend\n";
}

void AddTesterRoom(GameBuilder& builder, const std::string& createCode)
{
    ObjectDesc tester;
    tester.name = "tester";
    tester.events = {{0, 0, createCode}};
    // Replaces any objects already in the builder, which makes the tester object 0, the index its
    // instance uses below.
    builder.objects = {tester};
    RoomDesc room;
    room.name = "room0";
    RoomLayerDesc layer;
    layer.name = "Instances";
    layer.id = 1;
    room.instances.push_back(RoomInstanceDesc{});
    room.instances[0].object = 0;
    // Layers refer to instances by their index in room.instances, not by id.
    layer.instances.push_back(0);
    room.layers.push_back(layer);
    builder.rooms.push_back(room);
}

void AddRoomOfInstances(GameBuilder& builder, const std::vector<int32_t>& objects)
{
    RoomDesc room;
    room.name = "room0";
    RoomLayerDesc layer;
    layer.name = "Instances";
    layer.id = 1;
    for (int32_t object : objects) {
        RoomInstanceDesc d;
        d.object = object;
        // The size is read before the push, so it is the new instance's index: the first gets id
        // 100001 and index 0, the second 100002 and 1.
        d.id = 100001 + static_cast<int32_t>(room.instances.size());
        layer.instances.push_back(static_cast<int32_t>(room.instances.size()));
        room.instances.push_back(d);
    }
    room.layers.push_back(layer);
    builder.rooms.push_back(room);
}

// The body must end in its own newline, because the closing rule follows it directly.
std::string TesterCreateError(const std::string& body, const std::vector<std::string>& stack, int32_t action)
{
    const std::string rule(92, '#');
    std::string text = "ERROR!!! :: " + rule + "\nERROR in\naction number " + std::to_string(action) +
                       "\nof Create Event\nfor object tester:\n\n\n" + body + rule + "\n";
    for (const std::string& line : stack)
        text += line + "\n";
    return text;
}

// Writes a FORM file with DBGI, SCPT and DATA chunks. Offsets count from the start of the file and
// are written as 0, then patched once their targets exist. All eight codes share one source
// record, so the file serves whichever of them is looked up.
std::string SideFileWithLines(const std::string& source, const std::vector<std::pair<uint32_t, uint32_t>>& lines)
{
    constexpr uint32_t kCodes = 8;
    std::string bytes = std::string("FORM") + std::string(4, '\0');
    // Shifting writes the low byte first whatever the host's byte order.
    const auto u32 = [&bytes](uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes += char(v >> (8 * i));
    };
    const auto set = [&bytes](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char(v >> (8 * i));
    };
    bytes += "DBGI";
    // The size covers the count, eight words, the 1 and the table offset: 4 + 32 + 8 = 44 bytes.
    u32(4 + 4 * kCodes + 8);
    u32(kCodes);
    for (uint32_t i = 0; i < kCodes; ++i) u32(0);
    u32(1);
    const size_t table = bytes.size();
    u32(0);
    bytes += "SCPT";
    u32(4 + 4 * kCodes);
    u32(kCodes);
    const size_t records = bytes.size();
    for (uint32_t i = 0; i < kCodes; ++i) u32(0);
    bytes += "DATA";
    const size_t data = bytes.size();
    u32(0);
    set(table, uint32_t(bytes.size()));
    // Counts numbers, not pairs: three lines give 6.
    u32(uint32_t(2 * lines.size()));
    for (const auto& [pc, position] : lines) {
        u32(pc);
        u32(position);
    }
    const uint32_t text = uint32_t(bytes.size());
    bytes += source;
    // Adds one to four zeros, never none, so the source is always terminated and the next word
    // aligned: 6 bytes get 2, 8 bytes get 4.
    bytes += std::string(4 - source.size() % 4, '\0');
    const uint32_t record = uint32_t(bytes.size());
    u32(text);
    // The records point at the word holding the text's offset, not at the text itself.
    for (uint32_t i = 0; i < kCodes; ++i) set(records + 4 * i, record);
    set(data, uint32_t(bytes.size() - data - 4));
    set(4, uint32_t(bytes.size() - 8));
    return bytes;
}
