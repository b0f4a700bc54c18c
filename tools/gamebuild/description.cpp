// The readable game description read by the gamebuild tool. One statement
// per line; '#' starts a comment outside quotes; texts are double-quoted
// with C escapes.
//
//   header <key> <value>       version name config gameid major minor release
//                              build width height windowoptions features port
//                              speed debugoff lastinstance lasttile
//   roomorder <n> <n> ...
//   option layout old|new      option flags <bits>    option colour <0xBBGGRR>
//   option constant "<name>" "<value>"
//   nooptions                  leave the OPTN chunk out
//   feature "<name>"
//   language "<name>" "<region>" "<text>"...     entries "<name>"...
//   code <name> [locals <n>] [args <n>] [flags <n>]
//       <instructions in listing syntax>
//   end
//   entry <name> in <code> at <label> [locals <n>] [args <n>] [flags <n>]
//   object <name> [parent <object>] [sprite <n>] [mask <n>] [depth <n>]
//          [visible 0|1] [solid] [persistent] [managed] [physics <shape> <density>]
//       event <type> <subtype> <code>
//       point <x> <y>          a point of the physics shape (0 circle: centre,
//                              then radius as x; 1 box, 2 polygon: corners)
//   end                        an object and its events (parents come first)
//   sprite <name> [size <w> <h>] [origin <x> <y>] [bbox <left> <top> <right> <bottom>]
//          [frames <n>] [kind rectangle|precise|rotated] [bboxmode <n>]
//          [layout old] [version <n>] [nineslice <left> <top> <right> <bottom> <enabled>]
//       mask "<row>" "<row>"...    one mask: a text per row, '#' solid
//       frame <page> <x> <y> <w> <h> [offset <x> <y>] [crop <w> <h>]
//                              the next frame's place on a texture page (crop:
//                              its drawn size, the part's size when left out)
//   end                        a sprite, its collision masks and frames
//   texturepage <w> <h> fill <0xAABBGGRR> | external  [flags <n>] [mips <n>] [page <n>]
//                              a page: a PNG of one colour inside the file, or
//                              a page kept in a file of its own
//   texturepage <w> <h> picture [flags <n>] [mips <n>] [page <n>]
//       colour <character> <0xAABBGGRR>    what a character of the rows stands for
//       row "<text>"           one row of pixels, <w> characters ("." is clear
//                              unless given a colour)
//   end                        a page drawn from <h> rows of characters
//   font <name>                a font cut from the runner's built-in
//                              proportional glyph picture (characters 32-136),
//                              on a texture page of its own
//   room <name> [width <n>] [height <n>] [speed <n>] [persistent] [colour <n>]
//        [caption "<text>"] [code <code>] [format <n>] [physics <metres per pixel>]
//        [gravity <x> <y>]
//       layer <name> <id> <depth> [type <n>] [sprite <n>] [tiled] [stretch]
//             [colour <0xAABBGGRR>] [effect "<type>"]   a layer; a background
//                              layer (type 1) shows a sprite or a colour
//       effectparam float|colour|sampler <name> "<value>"
//                              a parameter of the effect of the layer above
//       sprite <name> <sprite> <x> <y>     a named sprite element of the asset
//                              layer (type 3) above
//       instance <object> <x> <y> [id <n>] [code <code>] [precode <code>] [layer <name>]
//   end                        a room, its layers and its placed instances
//   timeline <name>
//       moment <step> [<code>]
//   end                        a timeline and its moments (in step order)
//   path <name> [smooth] [open] [precision <n>]
//       point <x> <y> [<speed>]
//   end                        a path and its control points (speed 100 when left out)
//   curve <name>
//       channel <name> [<type> [<iterations>]]
//       point <posx> <value> [<in x> <in y> <out x> <out y>]
//   end                        an animation curve; points go to the channel above them
//   sequence <name> [length <f>] [loop <n>] [speed <f>] [speedtype <n>]
//            [origin <x> <y>] [volume <f>] [sprite <sprite>]
//       message <key> [stretch] {ch <channel> <value>...}...
//       moment <key> [stretch] {ch <channel> <value>...}...
//       event <index> <function>
//       track <type name> <name> [parent <n>] [subtype <n>] [traits <n>]
//             [once] [interp <n>] [link <id>] [hidden] [disabled] [tag <kind>]
//             [owns <curve>] [resource <name>]
//       key <key> <length> [stretch] {ch <channel> <value>... [embed <curve>]}...
//   end                        a sequence. A key belongs to the track above it;
//                              a track's parent is the position of an earlier
//                              track line. A channel's values are the words of
//                              its record after the channel number (a message
//                              channel: count, texts; a moment: 1, function):
//                              integers, reals written with a '.', quoted texts
//                              ("" writes no text); "embed" adds a curve block.
//                              With "sprite" the sequence is the sequence block
//                              of that sprite (declared earlier; its record
//                              version becomes at least 2), not a SEQN entry.
//   tags <type> <index> <tag>...   the tags of asset <index> of type code <type>
//   background <name>          a background (a tileset in version-2 data) without an image
//   effecttype "<name>" "<JSON description>"   an effect or filter type
//   shader <name> [type <n>]   a shader without programs
//   shader <name> programs [type <n>]
//       attribute "<name>"...  the record's vertex attribute names
//       vertex|pixel line "<text>"     one line of the stage's GLSL code
//       vertex|pixel input <semantic>...   vertex inputs ("TEXCOORD1": index 1)
//       vertex|pixel block <name> <bytes>  the stage's constant buffer
//       vertex|pixel uniform <name> <offset> <bytes> [columns <n>] [elements <n>]
//                              a uniform of that buffer (4 columns, no
//                              elements when left out; elements: array length)
//       vertex|pixel sampler <name>...     samplers, in slot order
//   end                        a shader with its two programs
//   sound <name> [kind <n>] [volume <f>] [group <n>] [file "<name>"]
//       wave <rate> <channels> <bits> <hex bytes>...   the PCM of its WAVE file
//       tone <rate> <frequency> <milliseconds>        a WAVE file of a fading sine tone
//       data <hex bytes>...                           raw embedded bytes
//   end                        a sound and its embedded file (none without a line)
//   script <name> <code> [constructor]    script -   (an empty slot)
//   global <code>              gameend <code>
//   chunk <TAG> [<hex bytes>]  a raw chunk
//   order <TAG> <TAG> ...      the chunk order of the file

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "gamebuild/game_builder.h"

namespace {

struct Cursor {
    const std::string& line;
    size_t pos = 0;
    int lineNo;

    [[noreturn]] void Fail(const std::string& what) const
    {
        throw BuildError("line " + std::to_string(lineNo) + ": " + what);
    }

    void Skip()
    {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r'))
            ++pos;
    }

    bool AtEnd()
    {
        Skip();
        return pos >= line.size() || line[pos] == '#';
    }

    std::string Word()
    {
        Skip();
        if (AtEnd())
            Fail("more expected");
        if (line[pos] == '"')
            return Text();
        const size_t start = pos;
        while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t' && line[pos] != '\r')
            ++pos;
        return line.substr(start, pos - start);
    }

    std::string Text()
    {
        Skip();
        if (pos >= line.size() || line[pos] != '"')
            Fail("quoted text expected");
        ++pos;
        std::string out;
        while (pos < line.size() && line[pos] != '"') {
            char c = line[pos++];
            if (c == '\\' && pos < line.size()) {
                const char e = line[pos++];
                c = e == 'n' ? '\n' : e == 't' ? '\t' : e == '0' ? '\0' : e;
            }
            out += c;
        }
        if (pos >= line.size())
            Fail("unterminated text");
        ++pos;
        return out;
    }

    uint64_t Number()
    {
        const std::string w = Word();
        try {
            size_t used = 0;
            const uint64_t v = std::stoull(w, &used, 0);
            if (used == w.size())
                return v;
        } catch (const std::exception&) {
        }
        Fail("number expected, got '" + w + "'");
    }

    double Real()
    {
        const std::string w = Word();
        try {
            size_t used = 0;
            const double v = std::stod(w, &used);
            if (used == w.size())
                return v;
        } catch (const std::exception&) {
        }
        Fail("number expected, got '" + w + "'");
    }
};

struct CodeAttrs {
    uint16_t locals = 0;
    uint16_t arguments = 0;
};

CodeAttrs ReadAttrs(Cursor& c)
{
    CodeAttrs a;
    uint16_t args = 0, flags = 0;
    while (!c.AtEnd()) {
        const std::string key = c.Word();
        const uint64_t v = c.Number();
        if (key == "locals")
            a.locals = static_cast<uint16_t>(v);
        else if (key == "args")
            args = static_cast<uint16_t>(v & 0x1FFF);
        else if (key == "flags")
            flags = static_cast<uint16_t>(v & 7);
        else
            c.Fail("unknown code attribute '" + key + "'");
    }
    a.arguments = static_cast<uint16_t>(args | (flags << 13));
    return a;
}

// The hex bytes of the rest of the line, written in pairs.
std::vector<uint8_t> HexBytes(Cursor& c)
{
    std::vector<uint8_t> bytes;
    while (!c.AtEnd()) {
        const std::string hex = c.Word();
        if (hex.size() % 2)
            c.Fail("hex bytes come in pairs");
        for (size_t i = 0; i < hex.size(); i += 2) {
            try {
                bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
            } catch (const std::exception&) {
                c.Fail("bad hex byte '" + hex.substr(i, 2) + "'");
            }
        }
    }
    return bytes;
}

// Reads the lines of a block up to its "end" line, handing each non-blank one
// to `body` with its cursor past the first word; throws when the text ends
// before the block does.
template <typename Body>
void ReadBlock(std::istream& in, std::string& line, int& lineNo, const std::string& what, Body body)
{
    const int startLine = lineNo;
    while (std::getline(in, line)) {
        ++lineNo;
        Cursor e{line, 0, lineNo};
        if (e.AtEnd())
            continue;
        const std::string word = e.Word();
        if (word == "end" && e.AtEnd())
            return;
        body(e, word);
    }
    throw BuildError("line " + std::to_string(startLine) + ": " + what + " has no end");
}

// One line of a shader block: its attributes, or a setting of one stage.
void ReadShaderLine(Cursor& e, const std::string& word, ShaderDesc& shader)
{
    if (word == "attribute") {
        do
            shader.attributes.push_back(e.Word());
        while (!e.AtEnd());
        return;
    }
    if (word != "vertex" && word != "pixel")
        e.Fail("attribute, vertex or pixel expected");
    ShaderProgramDesc& program = word == "vertex" ? shader.vertex : shader.pixel;
    const std::string what = e.Word();
    if (what == "line") {
        program.code += e.Text() + "\n";
    } else if (what == "input" || what == "sampler") {
        std::vector<std::string>& names = what == "input" ? program.inputs : program.samplers;
        do
            names.push_back(e.Word());
        while (!e.AtEnd());
    } else if (what == "block") {
        program.block = e.Word();
        program.blockSize = static_cast<uint32_t>(e.Number());
    } else if (what == "uniform") {
        ShaderUniformDesc u;
        u.name = e.Word();
        u.offset = static_cast<uint32_t>(e.Number());
        u.size = static_cast<uint32_t>(e.Number());
        while (!e.AtEnd()) {
            const std::string key = e.Word();
            if (key == "columns")
                u.columns = static_cast<uint32_t>(e.Number());
            else if (key == "elements")
                u.elements = static_cast<uint32_t>(e.Number());
            else
                e.Fail("unknown uniform option '" + key + "'");
        }
        program.uniforms.push_back(std::move(u));
    } else {
        e.Fail("line, input, block, uniform or sampler expected");
    }
    if (!e.AtEnd())
        e.Fail("unexpected text after the " + word + " " + what);
}

} // namespace

void GameDescription_Parse(const std::string& text, GameBuilder& b)
{
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        Cursor c{line, 0, lineNo};
        if (c.AtEnd())
            continue;
        const std::string cmd = c.Word();
        if (cmd == "header") {
            const std::string key = c.Word();
            GameHeaderDesc& h = b.header;
            if (key == "name") h.name = c.Text();
            else if (key == "config") h.configName = c.Text();
            else if (key == "speed") h.gameSpeed = static_cast<float>(c.Real());
            else {
                const uint64_t v = c.Number();
                if (key == "version") h.dataVersion = static_cast<uint8_t>(v);
                else if (key == "gameid") h.gameId = static_cast<int32_t>(v);
                else if (key == "major") h.major = static_cast<uint32_t>(v);
                else if (key == "minor") h.minor = static_cast<uint32_t>(v);
                else if (key == "release") h.release = static_cast<uint32_t>(v);
                else if (key == "build") h.build = static_cast<uint32_t>(v);
                else if (key == "width") h.width = static_cast<uint32_t>(v);
                else if (key == "height") h.height = static_cast<uint32_t>(v);
                else if (key == "windowoptions") h.windowOptions = static_cast<uint32_t>(v);
                else if (key == "features") h.featureFlags = v;
                else if (key == "port") h.debuggerPort = static_cast<uint32_t>(v);
                else if (key == "debugoff") h.debugOff = static_cast<uint8_t>(v);
                else if (key == "lastinstance") h.lastInstanceId = static_cast<int32_t>(v);
                else if (key == "lasttile") h.lastTileId = static_cast<int32_t>(v);
                else c.Fail("unknown header key '" + key + "'");
            }
        } else if (cmd == "roomorder") {
            while (!c.AtEnd())
                b.header.roomOrder.push_back(static_cast<uint32_t>(c.Number()));
        } else if (cmd == "option") {
            const std::string key = c.Word();
            if (key == "layout") {
                const std::string v = c.Word();
                if (v != "old" && v != "new")
                    c.Fail("option layout is old or new");
                b.options.newLayout = v == "new";
            } else if (key == "flags") {
                b.options.flags = c.Number();
            } else if (key == "colour") {
                b.options.windowColour = static_cast<uint32_t>(c.Number());
            } else if (key == "constant") {
                std::string k = c.Text();
                b.options.constants.emplace_back(std::move(k), c.Text());
            } else {
                c.Fail("unknown option '" + key + "'");
            }
        } else if (cmd == "nooptions") {
            b.writeOptions = false;
        } else if (cmd == "feature") {
            b.AddFeature(c.Text());
        } else if (cmd == "entries") {
            while (!c.AtEnd())
                b.languageEntries.push_back(c.Text());
        } else if (cmd == "language") {
            LanguageDesc l;
            l.name = c.Text();
            l.region = c.Text();
            while (!c.AtEnd())
                l.texts.push_back(c.Text());
            b.languages.push_back(std::move(l));
        } else if (cmd == "code") {
            const std::string name = c.Word();
            const CodeAttrs a = ReadAttrs(c);
            const int startLine = lineNo;
            std::string body;
            bool closed = false;
            while (std::getline(in, line)) {
                ++lineNo;
                Cursor e{line, 0, lineNo};
                if (!e.AtEnd() && e.Word() == "end" && e.AtEnd()) {
                    closed = true;
                    break;
                }
                body += line;
                body += '\n';
            }
            if (!closed)
                throw BuildError("line " + std::to_string(startLine) + ": code '" + name + "' has no end");
            try {
                b.AddCode(name, body, a.locals, a.arguments);
            } catch (const BuildError& err) {
                throw BuildError("code starting at line " + std::to_string(startLine) + ": " + err.what());
            }
        } else if (cmd == "entry") {
            const std::string name = c.Word();
            if (c.Word() != "in")
                c.Fail("entry <name> in <code> at <label>");
            const std::string owner = c.Word();
            if (c.Word() != "at")
                c.Fail("entry <name> in <code> at <label>");
            const std::string label = c.Word();
            const CodeAttrs a = ReadAttrs(c);
            b.AddCodeInBlock(name, owner, label, a.locals, a.arguments);
        } else if (cmd == "room") {
            RoomDesc r;
            r.name = c.Word();
            auto integer = [&c]() { return static_cast<int32_t>(std::stoll(c.Word(), nullptr, 0)); };
            while (!c.AtEnd()) {
                const std::string key = c.Word();
                if (key == "width") r.width = integer();
                else if (key == "height") r.height = integer();
                else if (key == "speed") r.speed = integer();
                else if (key == "persistent") r.persistent = true;
                else if (key == "colour") r.colour = static_cast<uint32_t>(c.Number());
                else if (key == "caption") r.caption = c.Text();
                else if (key == "code") r.creationCode = c.Word();
                else if (key == "format") r.format = static_cast<int16_t>(integer());
                else if (key == "physics") {
                    r.physicsWorld = true;
                    r.pixelsToMetres = static_cast<float>(c.Real());
                } else if (key == "gravity") {
                    r.gravityX = static_cast<float>(c.Real());
                    r.gravityY = static_cast<float>(c.Real());
                } else c.Fail("unknown room attribute '" + key + "'");
            }
            ReadBlock(in, line, lineNo, "room '" + r.name + "'", [&](Cursor& e, const std::string& word) {
                auto eint = [&e]() { return static_cast<int32_t>(std::stoll(e.Word(), nullptr, 0)); };
                if (word == "layer") {
                    RoomLayerDesc l;
                    l.name = e.Word();
                    l.id = eint();
                    l.depth = eint();
                    while (!e.AtEnd()) {
                        const std::string key = e.Word();
                        if (key == "type") l.type = eint();
                        else if (key == "sprite") {
                            l.backgroundSprite = eint();
                            l.backgroundShown = true;
                        } else if (key == "tiled") l.tiled = true;
                        else if (key == "stretch") l.stretch = true;
                        else if (key == "colour") {
                            l.backgroundColour = static_cast<uint32_t>(e.Number());
                            l.backgroundShown = true;
                        } else if (key == "effect") l.effectType = e.Word();
                        else e.Fail("unknown layer attribute '" + key + "'");
                    }
                    r.layers.push_back(std::move(l));
                } else if (word == "effectparam") {
                    if (r.layers.empty())
                        e.Fail("effectparam needs a layer above it");
                    RoomLayerDesc::EffectParam param;
                    const std::string kind = e.Word();
                    if (kind == "float") param.kind = 0;
                    else if (kind == "colour") param.kind = 1;
                    else if (kind == "sampler") param.kind = 2;
                    else e.Fail("effectparam kind is float, colour or sampler");
                    param.name = e.Word();
                    param.value = e.Text();
                    r.layers.back().effectParams.push_back(std::move(param));
                } else if (word == "sprite") {
                    if (r.layers.empty() || r.layers.back().type != 3)
                        e.Fail("a sprite element needs an asset layer above it");
                    RoomLayerDesc::SpriteElement element;
                    element.name = e.Word();
                    element.sprite = eint();
                    element.x = eint();
                    element.y = eint();
                    r.layers.back().sprites.push_back(std::move(element));
                } else if (word == "instance") {
                    RoomInstanceDesc inst;
                    inst.object = b.ObjectIndex(e.Word());
                    inst.x = eint();
                    inst.y = eint();
                    while (!e.AtEnd()) {
                        const std::string key = e.Word();
                        if (key == "id") inst.id = eint();
                        else if (key == "code") inst.creationCode = e.Word();
                        else if (key == "precode") inst.preCreationCode = e.Word();
                        else if (key == "layer") {
                            const std::string layerName = e.Word();
                            bool found = false;
                            for (RoomLayerDesc& l : r.layers)
                                if (l.name == layerName) {
                                    l.instances.push_back(r.instances.size());
                                    found = true;
                                    break;
                                }
                            if (!found)
                                e.Fail("layer '" + layerName + "' is not declared in this room");
                        } else e.Fail("unknown instance attribute '" + key + "'");
                    }
                    r.instances.push_back(std::move(inst));
                } else {
                    e.Fail("layer, effectparam, sprite or instance expected");
                }
            });
            b.rooms.push_back(std::move(r));
        } else if (cmd == "sprite") {
            SpriteDesc sp;
            sp.name = c.Word();
            auto integer = [&c]() { return static_cast<int32_t>(std::stoll(c.Word(), nullptr, 0)); };
            while (!c.AtEnd()) {
                const std::string key = c.Word();
                if (key == "size") {
                    sp.width = integer();
                    sp.height = integer();
                } else if (key == "origin") {
                    sp.xorigin = integer();
                    sp.yorigin = integer();
                } else if (key == "bbox") {
                    sp.bboxLeft = integer();
                    sp.bboxTop = integer();
                    sp.bboxRight = integer();
                    sp.bboxBottom = integer();
                } else if (key == "frames") {
                    sp.frames = integer();
                } else if (key == "kind") {
                    const std::string kind = c.Word();
                    if (kind == "rectangle") sp.maskKind = 0;
                    else if (kind == "precise") sp.maskKind = 1;
                    else if (kind == "rotated") sp.maskKind = 2;
                    else c.Fail("sprite kind is rectangle, precise or rotated");
                } else if (key == "bboxmode") {
                    sp.bboxMode = integer();
                } else if (key == "layout") {
                    const std::string layout = c.Word();
                    if (layout != "old")
                        c.Fail("sprite layout old is the only choice");
                    sp.oldLayout = true;
                } else if (key == "version") {
                    sp.recordVersion = integer();
                } else if (key == "nineslice") {
                    for (int k = 0; k < 5; ++k)
                        sp.nineSlice[k] = integer();
                    sp.hasNineSlice = true;
                    sp.recordVersion = std::max(sp.recordVersion, 3);
                } else {
                    c.Fail("unknown sprite attribute '" + key + "'");
                }
            }
            ReadBlock(in, line, lineNo, "sprite '" + sp.name + "'", [&](Cursor& e, const std::string& word) {
                auto half = [&e]() { return static_cast<int16_t>(std::stoll(e.Word(), nullptr, 0)); };
                if (word == "frame") {
                    TexturePageEntryDesc entry;
                    entry.page = half();
                    entry.x = half();
                    entry.y = half();
                    entry.width = entry.cropWidth = half();
                    entry.height = entry.cropHeight = half();
                    entry.frameWidth = static_cast<int16_t>(sp.width);
                    entry.frameHeight = static_cast<int16_t>(sp.height);
                    while (!e.AtEnd()) {
                        const std::string key = e.Word();
                        if (key == "offset") {
                            entry.xOffset = half();
                            entry.yOffset = half();
                        } else if (key == "crop") {
                            entry.cropWidth = half();
                            entry.cropHeight = half();
                        } else {
                            e.Fail("unknown frame attribute '" + key + "'");
                        }
                    }
                    sp.frameEntries.push_back(static_cast<int32_t>(b.texturePageEntries.size()));
                    b.texturePageEntries.push_back(entry);
                    return;
                }
                if (word != "mask")
                    e.Fail("mask \"<row>\"... or frame expected");
                std::vector<std::string> rows;
                while (!e.AtEnd())
                    rows.push_back(e.Text());
                sp.masks.push_back(std::move(rows));
            });
            b.sprites.push_back(std::move(sp));
        } else if (cmd == "object") {
            ObjectDesc o;
            o.name = c.Word();
            while (!c.AtEnd()) {
                const std::string key = c.Word();
                if (key == "parent") o.parent = b.ObjectIndex(c.Word());
                else if (key == "sprite") o.sprite = static_cast<int32_t>(c.Number());
                else if (key == "mask") o.mask = static_cast<int32_t>(c.Number());
                else if (key == "depth") o.depth = static_cast<int32_t>(std::stoll(c.Word()));
                else if (key == "visible") o.visible = c.Number() != 0;
                else if (key == "solid") o.solid = true;
                else if (key == "persistent") o.persistent = true;
                else if (key == "managed") o.managed = true;
                else if (key == "physics") {
                    o.physics.enabled = true;
                    o.physics.shape = static_cast<int32_t>(c.Number());
                    o.physics.density = static_cast<float>(c.Real());
                } else c.Fail("unknown object attribute '" + key + "'");
            }
            ReadBlock(in, line, lineNo, "object '" + o.name + "'", [&](Cursor& e, const std::string& word) {
                if (word == "point") {
                    const float x = static_cast<float>(e.Real());
                    o.physics.points.emplace_back(x, static_cast<float>(e.Real()));
                    return;
                }
                if (word != "event")
                    e.Fail("point <x> <y> or event <type> <subtype> <code> expected");
                ObjectEventDesc ev;
                ev.type = static_cast<int32_t>(e.Number());
                ev.subtype = static_cast<int32_t>(e.Number());
                ev.codeName = e.Word();
                if (!e.AtEnd())
                    e.Fail("unexpected text after the event");
                o.events.push_back(std::move(ev));
            });
            b.objects.push_back(std::move(o));
        } else if (cmd == "curve") {
            CurveDesc curve;
            curve.name = c.Word();
            ReadBlock(in, line, lineNo, "curve '" + curve.name + "'", [&](Cursor& e, const std::string& word) {
                if (word == "channel") {
                    CurveChannelDesc channel;
                    channel.name = e.Word();
                    if (!e.AtEnd())
                        channel.type = static_cast<int32_t>(e.Number());
                    if (!e.AtEnd())
                        channel.iterations = static_cast<int32_t>(e.Number());
                    curve.channels.push_back(std::move(channel));
                } else if (word == "point") {
                    if (curve.channels.empty())
                        e.Fail("a point needs a channel above it");
                    CurvePointDesc point;
                    point.posx = static_cast<float>(e.Real());
                    point.value = static_cast<float>(e.Real());
                    if (!e.AtEnd()) {
                        point.inX = static_cast<float>(e.Real());
                        point.inY = static_cast<float>(e.Real());
                        point.outX = static_cast<float>(e.Real());
                        point.outY = static_cast<float>(e.Real());
                    }
                    curve.channels.back().points.push_back(point);
                } else {
                    e.Fail("channel or point expected");
                }
                if (!e.AtEnd())
                    e.Fail("unexpected text after the " + word);
            });
            b.curves.push_back(std::move(curve));
        } else if (cmd == "sequence") {
            SequenceDesc seq;
            seq.name = c.Word();
            std::string spriteName;
            while (!c.AtEnd()) {
                const std::string key = c.Word();
                if (key == "length") seq.length = static_cast<float>(c.Real());
                else if (key == "loop") seq.loopmode = static_cast<int32_t>(c.Number());
                else if (key == "speed") seq.speed = static_cast<float>(c.Real());
                else if (key == "speedtype") seq.speedType = static_cast<int32_t>(c.Number());
                else if (key == "origin") {
                    seq.xorigin = static_cast<int32_t>(std::stoll(c.Word()));
                    seq.yorigin = static_cast<int32_t>(std::stoll(c.Word()));
                } else if (key == "volume") seq.volume = static_cast<float>(c.Real());
                else if (key == "sprite") spriteName = c.Word();
                else c.Fail("unknown sequence attribute '" + key + "'");
            }
            // A keyframe: its key (and length for track keys), the stretch
            // flag and its channels, each "ch <channel>" then its values.
            auto keyframe = [](Cursor& e, bool withLength) {
                SequenceKeyframeDesc k;
                k.key = static_cast<float>(e.Real());
                if (withLength)
                    k.length = static_cast<float>(e.Real());
                while (!e.AtEnd()) {
                    const bool quoted = e.line[e.pos] == '"';
                    const std::string w = e.Word();
                    if (!quoted && w == "stretch" && k.channels.empty()) {
                        k.stretch = true;
                    } else if (!quoted && w == "ch") {
                        SequenceChannelDesc ch;
                        ch.channel = static_cast<int32_t>(std::stoll(e.Word()));
                        k.channels.push_back(std::move(ch));
                    } else if (k.channels.empty()) {
                        e.Fail("ch <channel> expected");
                    } else if (!quoted && w == "embed") {
                        k.channels.back().embeddedCurve = e.Word();
                    } else {
                        SequenceValueDesc v;
                        if (quoted) {
                            v.kind = SequenceValueDesc::TEXT;
                            v.text = w;
                        } else if (w.find('.') != std::string::npos) {
                            v.kind = SequenceValueDesc::REAL;
                            v.real = std::stod(w);
                        } else {
                            v.number = std::stoll(w, nullptr, 0);
                        }
                        k.channels.back().values.push_back(std::move(v));
                    }
                }
                return k;
            };
            ReadBlock(in, line, lineNo, "sequence '" + seq.name + "'", [&](Cursor& e, const std::string& word) {
                if (word == "message") {
                    seq.messages.push_back(keyframe(e, false));
                } else if (word == "moment") {
                    seq.moments.push_back(keyframe(e, false));
                } else if (word == "event") {
                    const int32_t index = static_cast<int32_t>(std::stoll(e.Word()));
                    seq.events.emplace_back(index, e.Word());
                } else if (word == "track") {
                    SequenceTrackDesc t;
                    t.typeName = e.Word();
                    t.name = e.Word();
                    while (!e.AtEnd()) {
                        const std::string key = e.Word();
                        if (key == "parent") t.parent = static_cast<int32_t>(e.Number());
                        else if (key == "subtype") t.subType = static_cast<int32_t>(e.Number());
                        else if (key == "traits") t.traits = static_cast<int32_t>(e.Number());
                        else if (key == "once") t.appliesOnce = true;
                        else if (key == "interp") t.interpolation = static_cast<int32_t>(e.Number());
                        else if (key == "link") t.tags.push_back({0, static_cast<uint32_t>(e.Number())});
                        else if (key == "hidden") t.tags.push_back({1});
                        else if (key == "disabled") t.tags.push_back({2});
                        else if (key == "tag") t.tags.push_back({static_cast<uint32_t>(e.Number())});
                        else if (key == "owns") t.ownedCurves.push_back(e.Word());
                        else if (key == "resource") t.otherResources.push_back(e.Word());
                        else e.Fail("unknown track attribute '" + key + "'");
                    }
                    if (t.parent >= static_cast<int32_t>(seq.tracks.size()))
                        e.Fail("a track's parent must come before it");
                    seq.tracks.push_back(std::move(t));
                } else if (word == "key") {
                    if (seq.tracks.empty())
                        e.Fail("a key needs a track above it");
                    seq.tracks.back().keyframes.push_back(keyframe(e, true));
                } else {
                    e.Fail("message, moment, event, track or key expected");
                }
            });
            if (spriteName.empty()) {
                b.sequences.push_back(std::move(seq));
            } else {
                auto sprite = std::find_if(b.sprites.begin(), b.sprites.end(),
                                           [&](const SpriteDesc& sp) { return sp.name == spriteName; });
                if (sprite == b.sprites.end())
                    c.Fail("sprite '" + spriteName + "' is not declared before its sequence");
                sprite->sequence = {std::move(seq)};
                sprite->recordVersion = std::max(sprite->recordVersion, 2);
            }
        } else if (cmd == "texturepage") {
            TexturePageDesc page;
            page.width = static_cast<int32_t>(c.Number());
            page.height = static_cast<int32_t>(c.Number());
            const std::string kind = c.Word();
            if (kind == "fill")
                page.image = BuildSolidPng(page.width, page.height, static_cast<uint32_t>(std::stoull(c.Word(), nullptr, 0)));
            else if (kind != "external" && kind != "picture")
                c.Fail("texturepage needs fill <colour>, picture or external");
            while (!c.AtEnd()) {
                const std::string key = c.Word();
                if (key == "flags")
                    page.flags = static_cast<uint32_t>(c.Number());
                else if (key == "mips")
                    page.mipLevels = static_cast<int32_t>(c.Number());
                else if (key == "page")
                    page.pageInGroup = static_cast<int32_t>(c.Number());
                else
                    c.Fail("unknown texturepage option '" + key + "'");
            }
            if (kind == "picture") {
                std::map<char, uint32_t> palette{{'.', 0u}};
                std::vector<uint32_t> pixels;
                ReadBlock(in, line, lineNo, "texturepage picture", [&](Cursor& e, const std::string& word) {
                    if (word == "colour") {
                        const std::string key = e.Word();
                        if (key.size() != 1)
                            e.Fail("a colour names one character");
                        palette[key[0]] = static_cast<uint32_t>(e.Number());
                    } else if (word == "row") {
                        const std::string row = e.Text();
                        if (row.size() != static_cast<size_t>(page.width))
                            e.Fail("a row needs " + std::to_string(page.width) + " characters");
                        for (char ch : row) {
                            auto colour = palette.find(ch);
                            if (colour == palette.end())
                                e.Fail(std::string("no colour for '") + ch + "'");
                            pixels.push_back(colour->second);
                        }
                    } else {
                        e.Fail("colour <character> <0xAABBGGRR> or row \"<text>\" expected");
                    }
                    if (!e.AtEnd())
                        e.Fail("unexpected text after the " + word);
                });
                if (pixels.size() != static_cast<size_t>(page.width) * static_cast<size_t>(page.height))
                    c.Fail("the picture needs " + std::to_string(page.height) + " rows");
                page.image = BuildPng(page.width, page.height, pixels);
            }
            b.texturePages.push_back(std::move(page));
        } else if (cmd == "font") {
            b.AddPictureFont(c.Word());
        } else if (cmd == "sound") {
            SoundDesc sound;
            sound.name = c.Word();
            while (!c.AtEnd()) {
                const std::string option = c.Word();
                if (option == "kind")
                    sound.kind = static_cast<int32_t>(std::stoll(c.Word(), nullptr, 0));
                else if (option == "volume")
                    sound.volume = static_cast<float>(c.Real());
                else if (option == "group")
                    sound.group = static_cast<int32_t>(c.Number());
                else if (option == "file")
                    sound.file = c.Text();
                else
                    c.Fail("unknown sound option '" + option + "'");
            }
            ReadBlock(in, line, lineNo, "sound '" + sound.name + "'", [&](Cursor& e, const std::string& word) {
                if (word == "wave") {
                    const auto rate = static_cast<uint32_t>(e.Number());
                    const auto channels = static_cast<uint16_t>(e.Number());
                    const auto bits = static_cast<uint16_t>(e.Number());
                    sound.data = BuildWaveFile(rate, channels, bits, HexBytes(e));
                } else if (word == "tone") {
                    const auto rate = static_cast<uint32_t>(e.Number());
                    const auto frequency = static_cast<uint32_t>(e.Number());
                    sound.data = BuildToneWave(rate, frequency, static_cast<uint32_t>(e.Number()));
                } else if (word == "data") {
                    sound.data = HexBytes(e);
                } else {
                    e.Fail("wave <rate> <channels> <bits> <hex bytes>, tone <rate> <frequency> <milliseconds> or "
                           "data <hex bytes> expected");
                }
            });
            b.sounds.push_back(std::move(sound));
        } else if (cmd == "background") {
            BackgroundDesc background;
            background.name = c.Word();
            b.backgrounds.push_back(std::move(background));
            if (!c.AtEnd())
                c.Fail("unexpected text after the background name");
        } else if (cmd == "effecttype") {
            const std::string typeName = c.Text();
            b.effectTypes.emplace_back(typeName, c.Text());
            if (!c.AtEnd())
                c.Fail("unexpected text after the effect description");
        } else if (cmd == "shader") {
            ShaderDesc shader;
            shader.name = c.Word();
            bool programs = false;
            while (!c.AtEnd()) {
                const std::string key = c.Word();
                if (key == "programs")
                    programs = true;
                else if (key == "type")
                    shader.type = static_cast<uint32_t>(c.Number());
                else
                    c.Fail("unknown shader option '" + key + "'");
            }
            if (programs)
                ReadBlock(in, line, lineNo, "shader '" + shader.name + "'", [&](Cursor& e, const std::string& word) {
                    ReadShaderLine(e, word, shader);
                });
            b.shaders.push_back(std::move(shader));
        } else if (cmd == "tags") {
            AssetTagsDesc a;
            a.type = static_cast<int32_t>(c.Number());
            a.index = static_cast<int32_t>(c.Number());
            while (!c.AtEnd())
                a.tags.push_back(c.Word());
            b.assetTags.push_back(std::move(a));
        } else if (cmd == "timeline") {
            TimelineDesc t;
            t.name = c.Word();
            ReadBlock(in, line, lineNo, "timeline '" + t.name + "'", [&](Cursor& e, const std::string& word) {
                if (word != "moment")
                    e.Fail("moment <step> [<code>] expected");
                TimelineMomentDesc m;
                m.step = static_cast<int32_t>(std::stoll(e.Word(), nullptr, 0));
                if (!e.AtEnd())
                    m.codeName = e.Word();
                if (!e.AtEnd())
                    e.Fail("unexpected text after the moment");
                t.moments.push_back(std::move(m));
            });
            b.timelines.push_back(std::move(t));
        } else if (cmd == "path") {
            PathDesc path;
            path.name = c.Word();
            while (!c.AtEnd()) {
                const std::string option = c.Word();
                if (option == "smooth")
                    path.kind = 1;
                else if (option == "open")
                    path.closed = false;
                else if (option == "precision")
                    path.precision = static_cast<int32_t>(c.Number());
                else
                    c.Fail("unknown path option '" + option + "'");
            }
            ReadBlock(in, line, lineNo, "path '" + path.name + "'", [&](Cursor& e, const std::string& word) {
                if (word != "point")
                    e.Fail("point <x> <y> [<speed>] expected");
                PathPointDesc point;
                point.x = static_cast<float>(e.Real());
                point.y = static_cast<float>(e.Real());
                if (!e.AtEnd())
                    point.speed = static_cast<float>(e.Real());
                if (!e.AtEnd())
                    e.Fail("unexpected text after the point");
                path.points.push_back(point);
            });
            b.paths.push_back(std::move(path));
        } else if (cmd == "script") {
            const std::string name = c.Word();
            if (name == "-") {
                b.AddEmptyScriptSlot();
            } else {
                const std::string code = c.Word();
                bool constructor = false;
                if (!c.AtEnd()) {
                    if (c.Word() != "constructor")
                        c.Fail("script <name> <code> [constructor]");
                    constructor = true;
                }
                b.AddScript(name, code, constructor);
            }
        } else if (cmd == "global") {
            b.AddGlobalInit(c.Word());
        } else if (cmd == "gameend") {
            b.AddGameEnd(c.Word());
        } else if (cmd == "chunk") {
            const std::string tag = c.Word();
            b.AddChunk(tag, HexBytes(c));
        } else if (cmd == "order") {
            std::vector<std::string> tags;
            while (!c.AtEnd())
                tags.push_back(c.Word());
            b.SetChunkOrder(tags);
        } else {
            c.Fail("unknown statement '" + cmd + "'");
        }
        if (!c.AtEnd())
            c.Fail("unexpected text after the statement");
    }
}
