/*
 * Turns game descriptions and assembled code into one FORM image made of tagged chunks, and offers
 * helpers for PNG, wave and shader data and for reading a finished image. Build writes each chunk
 * into a Payload, leaving zero words and a list of fixes where file offsets belong. Names are
 * interned by AddString as chunks are written, so STRG comes after the chunks that use it. Only
 * when the chunk order has settled the positions are the fixes patched in. CodeBlockOffset and
 * LabelOffset answer from the positions that Build stores at its end.
 */
#include "gamebuild/game_builder.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "asset/font_builtin_data.h"
#include "game/header_layout.h"
#include "skeleton/skeleton_text.h"
#include "vm/bytecode.h"

namespace {

// A chunk payload with references still to be turned into file offsets.
struct Payload {
    // One word to patch later. The position counts from the start of the payload that holds the
    // fix, while the value is either a string index or a position inside the payload of the chunk
    // named by the tag. Build adds the start of that chunk once it is known and writes the sum
    // over the placeholder.
    struct Fix {
        uint32_t pos;
        bool isString;    // true: string index; false: position inside chunk `tag`
        uint32_t value;
        std::string tag;
    };
    std::string tag;
    std::vector<uint8_t> bytes;
    std::vector<Fix> fixes;

    uint32_t Pos() const { return static_cast<uint32_t>(bytes.size()); }
    void U8(uint8_t v) { bytes.push_back(v); }
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // Overwrites a word that must already exist; it does not grow the payload. Used for header
    // fields and table slots whose value is known only after later bytes are written.
    void SetU32(uint32_t pos, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[pos + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    uint32_t GetU32(uint32_t pos) const
    {
        return Bytecode_Word(bytes.data(), pos);
    }
    void StringRef(uint32_t index)
    {
        // The fix has to be recorded before the placeholder is appended, since Pos() is then still
        // the position of the placeholder itself. Swapping the two lines would patch the word
        // after it.
        fixes.push_back({Pos(), true, index, {}});
        U32(0);
    }
    void ChunkRef(const std::string& target, uint32_t pos)
    {
        // The target position counts from the start of the target's payload, so it can be given
        // before anyone knows where that chunk lands. The target chunk may stand before or after
        // this one in the file.
        fixes.push_back({Pos(), false, pos, target});
        U32(0);
    }
    void F32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    void Align4()
    {
        // Pads relative to the start of this payload. The position in the file is a multiple of
        // four as well only when the chunks placed before it have lengths that are multiples of
        // four.
        while (bytes.size() % 4)
            bytes.push_back(0);
    }
    // A list: its count, then `count` offsets filled in by PointHere;
    // returns where the offsets start.
    uint32_t OffsetTable(size_t count)
    {
        U32(static_cast<uint32_t>(count));
        const uint32_t table = Pos();
        for (size_t i = 0; i < count; ++i)
            U32(0);
        return table;
    }
    // Points offset `index` of a table of this chunk at what comes next.
    void PointHere(uint32_t table, size_t index)
    {
        // Call this right before the record is written, because the current end of the payload
        // becomes the target. The payload's own tag goes into the fix, so the tag must be set
        // first. For a table at 4, index 2 patches the word at 12.
        fixes.push_back({table + 4 * static_cast<uint32_t>(index), false, Pos(), tag});
    }
};

constexpr double kPi = 3.14159265358979323846;

// Lets the assembler intern string literals through a plain function pointer. The context must be
// the GameBuilder that AddCode passes in its options.
uint32_t AddStringThunk(void* context, const std::string& text)
{
    return static_cast<GameBuilder*>(context)->AddString(text);
}

// The last four tags must stay CODE, VARI, FUNC and STRG: Build inserts unknown raw chunks four
// places before the end, which is meant to be right before CODE.
const std::vector<std::string> kDefaultOrder = {"GEN8", "OPTN", "LANG", "EXTN", "FEAT", "TGIN", "TPAG", "TXTR", "SPRT", "BGND", "FONT", "SHDR", "FEDS", "EMBI", "OBJT", "PATH", "TMLN", "ACRV", "TAGS", "SOND", "AGRP", "AUDO", "ROOM", "SCPT", "SEQN", "GLOB", "ZKEN",
                                                "CODE", "VARI", "FUNC", "STRG"};

// A curve's channel list {count, channels {name, type, iterations, point
// count, points of six floats}}, as the ACRV records and embedded curve
// blocks carry it.
void WriteCurveChannels(Payload& p, const CurveDesc& curve, GameBuilder& b)
{
    // Names are interned here, during writing, so a caller has to run before Build writes STRG.
    // The channel and point records have no offset table; a reader must walk them by their counts.
    p.U32(static_cast<uint32_t>(curve.channels.size()));
    for (const CurveChannelDesc& channel : curve.channels) {
        p.StringRef(b.AddString(channel.name));
        p.U32(static_cast<uint32_t>(channel.type));
        p.U32(static_cast<uint32_t>(channel.iterations));
        p.U32(static_cast<uint32_t>(channel.points.size()));
        for (const CurvePointDesc& point : channel.points)
            for (float f : {point.posx, point.value, point.inX, point.inY, point.outX, point.outY})
                p.F32(f);
    }
}

// One sequence record, as the SEQN chunk and the sequence blocks of sprite
// records carry it (see the sequence reader for the layout).
void WriteSequenceRecord(Payload& p, const SequenceDesc& seq, GameBuilder& b)
{
    // Curves are looked up by name in the builder's own list and written out in full at the place
    // of use. A curve used only inside a sequence must therefore still be in that list, and a
    // misspelt name stops the build. The first curve of a given name wins.
    auto findCurve = [&b](const std::string& curveName) -> const CurveDesc& {
        for (const CurveDesc& curve : b.curves)
            if (curve.name == curveName)
                return curve;
        throw BuildError("unknown curve '" + curveName + "'");
    };
    // An empty text becomes the offset 0 and is not interned, so a missing name stays different
    // from a reference to an empty string.
    auto optionalName = [&](const std::string& text) {
        if (text.empty())
            p.U32(0);
        else
            p.StringRef(b.AddString(text));
    };
    // Used for messages, for the keyframes of a track and for moments alike. A keyframe is five
    // words, namely key, length, stretch, zero and channel count, and then its channels. No value
    // count is stored, so the description must supply as many values as the track type expects.
    auto writeKeyframes = [&](const std::vector<SequenceKeyframeDesc>& keyframes) {
        p.U32(static_cast<uint32_t>(keyframes.size()));
        for (const SequenceKeyframeDesc& k : keyframes) {
            p.F32(k.key);
            p.F32(k.length);
            p.U32(k.stretch ? 1 : 0);
            p.U32(0);
            p.U32(static_cast<uint32_t>(k.channels.size()));
            for (const SequenceChannelDesc& ch : k.channels) {
                p.U32(static_cast<uint32_t>(ch.channel));
                for (const SequenceValueDesc& v : ch.values) {
                    if (v.kind == SequenceValueDesc::REAL)
                        p.F32(static_cast<float>(v.real));
                    else if (v.kind == SequenceValueDesc::TEXT)
                        optionalName(v.text);
                    else
                        p.U32(static_cast<uint32_t>(v.number));
                }
                // An embedded curve follows the channel's plain values: a zero word, then the
                // channel list without the curve's name.
                if (!ch.embeddedCurve.empty()) {
                    p.U32(0);
                    WriteCurveChannels(p, findCurve(ch.embeddedCurve), b);
                }
            }
        }
    };
    // Tells which track types carry keyframes. The record of another type ends after its children,
    // so its keyframes in the description are not written. A new keyframed type has to be added to
    // this list.
    auto keyed = [](const std::string& typeName) {
        static const char* const kKeyed[] = {"RealTrack", "GraphicTrack", "InstanceTrack", "ColourTrack",
                                             "SpriteFramesTrack", "SequenceTrack", "AudioTrack", "TextTrack",
                                             "StringTrack", "BoolTrack"};
        for (const char* k : kKeyed)
            if (typeName == k)
                return true;
        return false;
    };
    optionalName(seq.name);
    p.U32(static_cast<uint32_t>(seq.loopmode));
    p.F32(seq.speed);
    p.U32(static_cast<uint32_t>(seq.speedType));
    p.F32(seq.length);
    p.U32(static_cast<uint32_t>(seq.xorigin));
    p.U32(static_cast<uint32_t>(seq.yorigin));
    p.F32(seq.volume);
    writeKeyframes(seq.messages);
    // Writes a track and, through itself, the tracks below it, which is why it is a std::function
    // and not a plain lambda. Children come after the owned curves and resources but before the
    // track's own keyframes.
    std::function<void(int32_t)> writeTrack = [&](int32_t index) {
        const SequenceTrackDesc& t = seq.tracks[static_cast<size_t>(index)];
        // The reader skips the first two characters of a stored type name.
        optionalName("ZK" + t.typeName);
        optionalName(t.name);
        p.U32(static_cast<uint32_t>(t.subType));
        p.U32(static_cast<uint32_t>(t.traits));
        p.U32(t.appliesOnce ? 1 : 0);
        // Tracks lie in one flat list and name their parent by index, so the children are found by
        // a scan that keeps list order. With parents {-1, 0, 0, 1}, track 0 has the children 1 and
        // 2, and track 1 has the child 3.
        std::vector<int32_t> children;
        for (size_t c = 0; c < seq.tracks.size(); ++c)
            if (seq.tracks[c].parent == index)
                children.push_back(static_cast<int32_t>(c));
        // The three counts stand together ahead of the three lists. The first counts tags and not
        // their words, and the second covers owned curves and other resources together, so those
        // two lists must follow each other with the curves first.
        p.U32(static_cast<uint32_t>(t.tags.size()));
        p.U32(static_cast<uint32_t>(t.ownedCurves.size() + t.otherResources.size()));
        p.U32(static_cast<uint32_t>(children.size()));
        for (const std::vector<uint32_t>& tag : t.tags)
            for (uint32_t word : tag)
                p.U32(word);
        for (const std::string& curveName : t.ownedCurves) {
            p.StringRef(b.AddString("ZKAnimCurve"));
            p.U32(0);
            WriteCurveChannels(p, findCurve(curveName), b);
        }
        for (const std::string& resource : t.otherResources)
            optionalName(resource);
        for (int32_t child : children)
            writeTrack(child);
        if (!keyed(t.typeName))
            return;
        p.Align4();
        // Only these two track types have an interpolation word between the alignment and the
        // keyframe count; writing it for another type would shift its keyframes by four bytes.
        if (t.typeName == "RealTrack" || t.typeName == "ColourTrack")
            p.U32(static_cast<uint32_t>(t.interpolation));
        writeKeyframes(t.keyframes);
    };
    // A negative parent marks a top-level track. A parent must otherwise be the index of a track
    // in the same sequence, since a track is written only when the walk from the top reaches it.
    std::vector<int32_t> top;
    for (size_t t = 0; t < seq.tracks.size(); ++t)
        if (seq.tracks[t].parent < 0)
            top.push_back(static_cast<int32_t>(t));
    p.U32(static_cast<uint32_t>(top.size()));
    for (int32_t t : top)
        writeTrack(t);
    p.U32(static_cast<uint32_t>(seq.events.size()));
    for (const auto& [event, function] : seq.events) {
        p.U32(static_cast<uint32_t>(event));
        p.StringRef(b.AddString(function));
    }
    writeKeyframes(seq.moments);
}

// The sequence block of a sprite record: a word the reader skips, then the
// sequence record; the record's sequence offset at `ref` points at it.
void WriteSpriteSequenceBlock(Payload& p, uint32_t ref, const SequenceDesc& seq, GameBuilder& b)
{
    // The target tag is fixed to SPRT because the positions count inside that chunk; the function
    // cannot serve another payload as it stands.
    p.fixes.push_back({ref, false, p.Pos(), "SPRT"});
    p.U32(0);
    WriteSequenceRecord(p, seq, b);
    p.Align4();
}

} // namespace

std::vector<uint8_t> BuildSolidPng(int32_t width, int32_t height, uint32_t colour)
{
    // Checked here as well as in BuildPng, because the pixel vector is sized before that call and
    // a negative side would turn into a huge count.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
        throw BuildError("a texture page needs a size of 1 to 4096 on each side");
    return BuildPng(width, height, std::vector<uint32_t>(static_cast<size_t>(width) * static_cast<size_t>(height), colour));
}

// Encodes width x height pixels as an RGBA PNG. The bytes of a pixel are taken in memory order as
// red, green, blue, alpha, so on a little-endian host 0xFF0000FF is opaque red.
std::vector<uint8_t> BuildPng(int32_t width, int32_t height, const std::vector<uint32_t>& pixels)
{
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
        throw BuildError("a texture page needs a size of 1 to 4096 on each side");
    if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        throw BuildError("a picture needs width x height pixels");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<uint32_t>(width);
    image.height = static_cast<uint32_t>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first call has no buffer and only reports the size needed; the second one encodes into a
    // buffer of that size. A row stride of 0 means that rows are packed without gaps.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
        throw BuildError("a texture page could not be encoded");
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr))
        throw BuildError("a texture page could not be encoded");
    // The second call sets the size to the bytes it really wrote, so the buffer is cut to that.
    out.resize(size);
    return out;
}

// Builds the separate file of one audio group. It must pick the same sounds in the same order as
// the SOND part of Build, because the entry numbers written there are positions in this table.
std::vector<uint8_t> GameBuilder::AudioGroupFile(int32_t group) const
{
    // FORM {AUDO {count, entry offsets from the file start, entries {size, bytes}}}.
    constexpr uint32_t kPayloadStart = 16;
    Payload audo;
    uint32_t count = 0;
    for (const SoundDesc& sound : sounds)
        count += sound.group == group && !sound.data.empty() ? 1 : 0;
    const uint32_t table = audo.OffsetTable(count);
    uint32_t entry = 0;
    for (const SoundDesc& sound : sounds) {
        if (sound.group != group || sound.data.empty()) continue;
        // Offsets are written straight away instead of through fixes: with a single chunk the
        // payload is known to start at 16, after two headers of eight bytes. A lone sound of 5
        // bytes has its entry at payload position 8, so the table holds 24.
        audo.SetU32(table + 4 * entry++, kPayloadStart + audo.Pos());
        audo.U32(static_cast<uint32_t>(sound.data.size()));
        audo.bytes.insert(audo.bytes.end(), sound.data.begin(), sound.data.end());
        audo.Align4();
    }
    Payload file;
    for (char c : std::string("FORM")) file.U8(static_cast<uint8_t>(c));
    // The FORM length covers the AUDO header and payload but not its own eight bytes. For the lone
    // 5-byte sound the payload is 20 bytes, this word is 28 and the file is 36 bytes long.
    file.U32(8 + audo.Pos());
    for (char c : std::string("AUDO")) file.U8(static_cast<uint8_t>(c));
    file.U32(audo.Pos());
    file.bytes.insert(file.bytes.end(), audo.bytes.begin(), audo.bytes.end());
    return file.bytes;
}

std::vector<uint8_t> BuildWaveFile(uint32_t rate, uint16_t channels, uint16_t bits, const std::vector<uint8_t>& pcm)
{
    Payload w;
    // Bytes per sample frame: two channels of 16 bits give 4.
    const uint16_t blockAlign = static_cast<uint16_t>(channels * bits / 8);
    for (char ch : std::string("RIFF"))
        w.U8(static_cast<uint8_t>(ch));
    // Counts what follows this word: 4 bytes for WAVE, 24 for the format chunk and 8 for the data
    // header make 36, and the samples come on top.
    w.U32(static_cast<uint32_t>(36 + pcm.size()));
    for (char ch : std::string("WAVEfmt "))
        w.U8(static_cast<uint8_t>(ch));
    w.U32(16);
    // Two 16-bit fields written as one word, with format 1 (plain PCM) in the low half and the
    // channel count in the high half. The block size and the bits per sample are packed the same
    // way below.
    w.U32(1u | static_cast<uint32_t>(channels) << 16);
    w.U32(rate);
    w.U32(rate * blockAlign);
    w.U32(blockAlign | static_cast<uint32_t>(bits) << 16);
    for (char ch : std::string("data"))
        w.U8(static_cast<uint8_t>(ch));
    w.U32(static_cast<uint32_t>(pcm.size()));
    w.bytes.insert(w.bytes.end(), pcm.begin(), pcm.end());
    return w.bytes;
}

std::vector<uint8_t> BuildToneWave(uint32_t rate, uint32_t frequency, uint32_t milliseconds)
{
    // The limits bound the result to 1,920,000 samples, or 3,840,000 bytes. A length of 0
    // milliseconds is allowed and gives a wave file without samples.
    if (rate == 0 || rate > 192000 || milliseconds > 10000)
        throw BuildError("a tone needs a rate of 1 to 192000 and at most 10000 milliseconds");
    const uint32_t samples = static_cast<uint32_t>(static_cast<uint64_t>(rate) * milliseconds / 1000);
    std::vector<uint8_t> pcm;
    pcm.reserve(static_cast<size_t>(samples) * 2);
    for (uint32_t i = 0; i < samples; ++i) {
        // The volume falls in a straight line from full to almost zero, so the tone does not stop
        // with a click. With no samples the loop does not run, so nothing is divided by zero.
        const double fade = 1.0 - static_cast<double>(i) / samples;
        // The peak of 12000 stays well inside the 16-bit range, so the conversion below cannot
        // overflow.
        const double v = std::sin(2.0 * kPi * frequency * i / rate) * fade * 12000.0;
        const auto sample = static_cast<int16_t>(v);
        pcm.push_back(static_cast<uint8_t>(sample & 0xFF));
        pcm.push_back(static_cast<uint8_t>((sample >> 8) & 0xFF));
    }
    return BuildWaveFile(rate, 1, 16, pcm);
}

std::vector<uint8_t> BuildShaderProgram(const ShaderProgramDesc& program)
{
    // The 52-byte header {0, buffer count, uniform count, sampler count, 0,
    // input count, code size, then the offsets of the buffer, uniform,
    // sampler, (unused) and input tables and of the code}, the tables, their
    // names and the code; offsets are from the container's start.
    Payload c;
    // The header is reserved first and filled through SetU32 as each table's position becomes
    // known. Since these offsets count from the container itself, it needs no fixes and Build can
    // copy it to any place in the SHDR chunk.
    c.bytes.assign(52, 0);
    std::vector<std::pair<uint32_t, std::string>> names;
    // Leaves a zero word and remembers its position. The texts are appended only after the last
    // table, because records of a table must follow each other without gaps.
    auto name = [&](const std::string& text) {
        names.emplace_back(c.Pos(), text);
        c.U32(0);
    };
    // Without a block name there is no constant buffer: both counts and both offsets stay 0, and
    // uniforms in the description are not written.
    const bool hasBlock = !program.block.empty();
    c.SetU32(4, hasBlock ? 1 : 0);
    c.SetU32(8, hasBlock ? static_cast<uint32_t>(program.uniforms.size()) : 0);
    c.SetU32(12, static_cast<uint32_t>(program.samplers.size()));
    c.SetU32(20, static_cast<uint32_t>(program.inputs.size()));
    if (hasBlock) {
        // With a block, its 20-byte record starts at 52 and the uniform records of 32 bytes each
        // start at 72.
        c.SetU32(28, c.Pos());
        name(program.block);
        for (uint32_t v : {0u, 0u, 0u, program.blockSize})
            c.U32(v);
        c.SetU32(32, c.Pos());
        for (const ShaderUniformDesc& u : program.uniforms) {
            name(u.name);
            for (uint32_t v : {0u, u.offset, u.size, 3u, u.columns, 1u, u.elements})
                c.U32(v);
        }
    }
    c.SetU32(36, c.Pos());
    // The position in the list is the slot number stored with a sampler, so the order in the
    // description matters.
    for (size_t i = 0; i < program.samplers.size(); ++i) {
        name(program.samplers[i]);
        c.U32(static_cast<uint32_t>(i));
        c.U32(0);
    }
    c.SetU32(44, c.Pos());
    // An input is written as its semantic with the index after it, as in
    // "TEXCOORD1"; no digits means index 0.
    for (const std::string& input : program.inputs) {
        // Finds where the trailing digits begin. For TEXCOORD1 the last non-digit is at 7, so the
        // cut is at 8 and the index is 1; for POSITION the cut equals the length and the index is
        // 0. Digits inside the name are left alone.
        const size_t digits = input.find_last_not_of("0123456789") + 1;
        name(input.substr(0, digits));
        c.U32(digits < input.size() ? static_cast<uint32_t>(std::stoul(input.substr(digits))) : 0);
        for (int i = 0; i < 3; ++i)
            c.U32(0);
    }
    for (const auto& [at, text] : names) {
        c.SetU32(at, c.Pos());
        c.bytes.insert(c.bytes.end(), text.begin(), text.end());
        c.U8(0);
        c.Align4();
    }
    // The stored size is that of the code alone; the zero byte and the padding after it are not
    // counted.
    c.SetU32(24, static_cast<uint32_t>(program.code.size()));
    c.SetU32(48, c.Pos());
    c.bytes.insert(c.bytes.end(), program.code.begin(), program.code.end());
    c.U8(0);
    c.Align4();
    return c.bytes;
}

// Adds a page, a page entry covering the whole page and a font of 105 glyphs, for the characters
// 32 to 136. The three refer to each other by index, so pages and entries must only be appended
// afterwards, not removed or reordered.
void GameBuilder::AddPictureFont(const std::string& fontName)
{
    TexturePageDesc page;
    page.image.assign(kLegacyFontPng, kLegacyFontPng + kLegacyFontPngSize);
    page.width = 256;
    page.height = 128;
    TexturePageEntryDesc entry;
    entry.width = entry.cropWidth = entry.frameWidth = 256;
    entry.height = entry.cropHeight = entry.frameHeight = 128;
    // Read before the page is pushed, so the old count is the index of the new page. The entry
    // index of the font below works the same way.
    entry.page = static_cast<int16_t>(texturePages.size());
    texturePages.push_back(std::move(page));
    FontDesc font;
    font.name = fontName;
    font.displayName = fontName;
    font.first = 32;
    font.last = 136;
    font.entry = static_cast<int32_t>(texturePageEntries.size());
    texturePageEntries.push_back(entry);
    for (int i = 0; i < 105; ++i) {
        FontGlyphDesc g;
        g.character = static_cast<uint16_t>(32 + i);
        g.x = kLegacyFontCells[i][0];
        g.y = kLegacyFontCells[i][1];
        // The advance equals the width of the cell, so no extra space is added between characters.
        g.w = g.shift = kLegacyFontCells[i][2];
        g.h = kLegacyFontCells[i][3];
        // The space's own cell touches the 'I' beside it, whose edge would
        // show in every space: the space is cut from a blank corner instead.
        if (g.character == ' ') {
            g.x = 248;
            g.y = 114;
        }
        font.glyphs.push_back(g);
    }
    fonts.push_back(std::move(font));
}

GameBuilder::GameBuilder() = default;
GameBuilder::~GameBuilder() = default;
GameBuilder::GameBuilder(const GameBuilder&) = default;
GameBuilder::GameBuilder(GameBuilder&&) noexcept = default;
GameBuilder& GameBuilder::operator=(const GameBuilder&) = default;
GameBuilder& GameBuilder::operator=(GameBuilder&&) noexcept = default;

// Equal texts share one index. The index is the place in the string list and not a file offset;
// the offset is worked out only at the end of Build. Indices stay valid because strings are only
// appended.
uint32_t GameBuilder::AddString(const std::string& text)
{
    auto it = m_stringIndex.find(text);
    if (it != m_stringIndex.end())
        return it->second;
    const uint32_t index = static_cast<uint32_t>(m_strings.size());
    m_strings.push_back(text);
    m_stringIndex[text] = index;
    return index;
}

// Assembles at once and keeps the result, so mistakes show up here and not in Build. The layout is
// asked now, through OldLayout, and again in Build, so what that answer depends on must be settled
// before code is added.
void GameBuilder::AddCode(const std::string& name, const std::string& assembly, uint16_t locals,
                          uint16_t argumentsWord)
{
    for (const Code& c : m_code)
        if (c.name == name)
            throw BuildError("code '" + name + "' defined twice");
    AssemblerOptions opts;
    opts.oldOpcodes = OldLayout();
    opts.addString = AddStringThunk;
    opts.context = this;
    Code code;
    code.name = name;
    try {
        code.assembled = Assemble(assembly, opts);
    } catch (const AssemblyError& e) {
        // Adds the code name to the assembler's message. The code is not stored in that case, but
        // strings interned before the error stay in the list.
        throw BuildError("code '" + name + "': " + e.what());
    }
    code.locals = locals;
    code.arguments = argumentsWord;
    m_code.push_back(std::move(code));
}

// Adds a second entry into the block of existing code: the new code has no bytes of its own and
// starts at a label of its owner. The owner must have been added before, and must hold a block
// itself, so entries cannot be chained.
void GameBuilder::AddCodeInBlock(const std::string& name, const std::string& blockOwner,
                                 const std::string& entryLabel, uint16_t locals, uint16_t argumentsWord)
{
    const int owner = static_cast<int>(CodeIndex(blockOwner));
    if (m_code[owner].owner >= 0)
        throw BuildError("code '" + blockOwner + "' has no block of its own");
    if (!m_code[owner].assembled.labels.count(entryLabel))
        throw BuildError("code '" + blockOwner + "' has no label '" + entryLabel + "'");
    Code code;
    code.name = name;
    // Stored as an index into m_code, which must therefore not be reordered or shortened.
    code.owner = owner;
    code.entryLabel = entryLabel;
    code.locals = locals;
    code.arguments = argumentsWord;
    m_code.push_back(std::move(code));
}

// The position in m_code is the number that object events, rooms, timelines and scripts store, and
// the CODE table is written in the same order. An unknown name throws, so a reference to code that
// was never added cannot end up in the image.
uint32_t GameBuilder::CodeIndex(const std::string& name) const
{
    for (size_t i = 0; i < m_code.size(); ++i)
        if (m_code[i].name == name)
            return static_cast<uint32_t>(i);
    throw BuildError("unknown code '" + name + "'");
}

int32_t GameBuilder::ObjectIndex(const std::string& name) const
{
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i].name == name)
            return static_cast<int32_t>(i);
    throw BuildError("unknown object '" + name + "'");
}

// Only names are kept here. The code is looked up in Build, so a script may be added before its
// code.
void GameBuilder::AddScript(const std::string& name, const std::string& codeName, bool constructor)
{
    m_scripts.push_back({false, name, codeName, constructor});
}

void GameBuilder::AddEmptyScriptSlot()
{
    // Takes up a script number without a script, so that the scripts after it keep theirs. Build
    // leaves the table word of this slot at 0.
    m_scripts.push_back({true, {}, {}});
}

void GameBuilder::AddGlobalInit(const std::string& codeName) { m_globalInit.push_back(codeName); }
void GameBuilder::AddGameEnd(const std::string& codeName) { m_gameEnd.push_back(codeName); }
void GameBuilder::AddFeature(const std::string& name) { m_features.push_back(name); }

// The payload is copied into the image byte for byte and gets no patching, so offsets inside it
// must already be right. If the builder produces a chunk of the same tag, this one is placed after
// it.
void GameBuilder::AddChunk(const std::string& tag, const std::vector<uint8_t>& payload)
{
    if (tag.size() != 4)
        throw BuildError("chunk tag '" + tag + "' is not four characters");
    m_rawChunks.emplace_back(tag, payload);
}

// A list set here replaces the default order completely. Chunks whose tag is not in it are left
// out of the file, and references into them become 0. An empty list brings the default order back.
void GameBuilder::SetChunkOrder(const std::vector<std::string>& tags)
{
    m_order = tags;
}

// Gives the offset from the start of the file, as stored by the last Build; before a Build it
// throws. Code that lives in another's block gets the start of the owner's block and not its own
// entry point.
uint32_t GameBuilder::CodeBlockOffset(const std::string& name) const
{
    auto it = m_blockOffsets.find(name);
    if (it == m_blockOffsets.end())
        throw BuildError("no block for code '" + name + "'");
    return it->second;
}

uint32_t GameBuilder::LabelOffset(const std::string& codeName, const std::string& label) const
{
    // Labels belong to the code that was assembled, so ask with the owner's name for a label in a
    // shared block. The result is the start of the block plus the label's position in it.
    const Code& c = m_code[CodeIndex(codeName)];
    auto it = c.assembled.labels.find(label);
    if (it == c.assembled.labels.end())
        throw BuildError("code '" + codeName + "' has no label '" + label + "'");
    return CodeBlockOffset(codeName) + it->second;
}

namespace {

// The physics block of an object record: flags, shape and materials, the
// point count, from version 9 friction, awake and kinematic, then the points.
void WriteObjectPhysics(Payload& p, const ObjectPhysicsDesc& physics, int version)
{
    p.U32(physics.enabled ? 1 : 0);
    p.U32(physics.sensor ? 1 : 0);
    p.U32(static_cast<uint32_t>(physics.shape));
    p.F32(physics.density);
    p.F32(physics.restitution);
    p.U32(static_cast<uint32_t>(physics.group));
    p.F32(physics.linearDamping);
    p.F32(physics.angularDamping);
    // The point count stands ahead of the words that version 9 adds, while the points come after
    // them. The order has to stay as it is, since the version alone tells a reader where the
    // points begin.
    p.U32(static_cast<uint32_t>(physics.points.size()));
    if (version >= 9) {
        p.F32(physics.friction);
        p.U32(physics.awake ? 1 : 0);
        p.U32(physics.kinematic ? 1 : 0);
    }
    for (const auto& [x, y] : physics.points) {
        p.F32(x);
        p.F32(y);
    }
}

// The skeleton block of a skeleton sprite record: version 3, a word the
// reader skips, the JSON and atlas lengths, the page count, the two texts
// scrambled, then {width, height, 0} per page.
constexpr uint32_t kSkeletonSpriteKind = 2;

void WriteSkeletonBlock(Payload& p, const SkeletonSpriteDesc& skeleton)
{
    p.U32(3);
    p.U32(0);
    // The lengths are taken from the plain texts, as scrambling works on a buffer of the same
    // size.
    p.U32(static_cast<uint32_t>(skeleton.json.size()));
    p.U32(static_cast<uint32_t>(skeleton.atlas.size()));
    p.U32(static_cast<uint32_t>(skeleton.pages.size()));
    for (const std::string* text : {&skeleton.json, &skeleton.atlas}) {
        // Works on a copy, because the routine changes the bytes in place and the description must
        // stay usable for another Build.
        std::vector<uint8_t> bytes(text->begin(), text->end());
        SkeletonText_Unscramble(bytes.data(), static_cast<uint32_t>(bytes.size()));
        p.bytes.insert(p.bytes.end(), bytes.begin(), bytes.end());
    }
    for (const auto& [width, height] : skeleton.pages) {
        p.U32(static_cast<uint32_t>(width));
        p.U32(static_cast<uint32_t>(height));
        p.U32(0);
    }
    // The texts are not padded, so the words after them may lie at any position; only the end of
    // the block is aligned.
    p.Align4();
}

// The physics world words of a room record (its fixed part already written).
void WriteRoomPhysics(Payload& p, uint32_t record, const RoomDesc& room)
{
    auto bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    // These words sit inside the fixed part and are overwritten, not appended. The record must
    // already be filled up to 0x58 at least, which the caller ensures by writing zeros up to 0x60
    // first.
    p.SetU32(record + 0x38, room.physicsWorld ? 1 : 0);
    p.SetU32(record + 0x4C, bits(room.gravityX));
    p.SetU32(record + 0x50, bits(room.gravityY));
    p.SetU32(record + 0x54, bits(room.pixelsToMetres));
}

} // namespace

// Writes the whole image. It also changes the builder: instances without an id get one, the
// header's last id is raised, an empty room order is filled in and new names are interned. A
// second Build therefore starts from these values.
std::vector<uint8_t> GameBuilder::Build()
{
    const bool old = OldLayout();
    std::vector<Payload> chunks;
    auto name = [this](const std::string& text) { return AddString(text); };

    // Placed instances without an id take the next ones after the header's.
    for (RoomDesc& room : rooms)
        for (RoomInstanceDesc& inst : room.instances)
            if (inst.id == 0)
                inst.id = ++header.lastInstanceId;
    // Ids given by hand may be higher than those just handed out, so the header takes the largest.
    // With a last id of 100000 and instances {0, 0, 100500}, the new ids are 100001 and 100002 and
    // the header ends at 100500. This must come before GEN8, which stores the value.
    for (const RoomDesc& room : rooms)
        for (const RoomInstanceDesc& inst : room.instances)
            header.lastInstanceId = std::max(header.lastInstanceId, inst.id);
    if (header.roomOrder.empty())
        for (size_t i = 0; i < rooms.size(); ++i)
            header.roomOrder.push_back(static_cast<uint32_t>(i));

    // Names are interned first so that STRG is complete when it is written.
    for (const Code& c : m_code) {
        name(c.name);
        for (const auto& u : c.assembled.variables)
            name(u.name);
        for (const auto& u : c.assembled.functions)
            name(u.name);
    }

    // GEN8.
    {
        Payload p;
        p.tag = "GEN8";
        const int v = header.dataVersion;
        // The first 128 bytes are laid out by fixed positions, so fields are set in place and
        // those that a version does not have stay 0.
        p.bytes.assign(128, 0);
        p.bytes[0] = header.debugOff;
        p.bytes[1] = header.dataVersion;
        // Like StringRef, but for a word that already exists in the fixed part.
        auto setRef = [&](uint32_t pos, const std::string& text) {
            p.fixes.push_back({pos, true, name(text), {}});
        };
        setRef(8, header.configName);
        p.SetU32(12, static_cast<uint32_t>(header.lastInstanceId));
        p.SetU32(16, static_cast<uint32_t>(header.lastTileId));
        p.SetU32(20, static_cast<uint32_t>(header.gameId));
        setRef(40, header.name);
        p.SetU32(44, header.major);
        p.SetU32(48, header.minor);
        p.SetU32(52, header.release);
        p.SetU32(56, header.build);
        p.SetU32(60, header.width);
        p.SetU32(64, header.height);
        p.SetU32(68, header.windowOptions);
        if (v >= 12) {
            // A 64-bit value stored as two words, low half first.
            p.SetU32(112, static_cast<uint32_t>(header.featureFlags));
            p.SetU32(116, static_cast<uint32_t>(header.featureFlags >> 32));
        }
        if (v >= 14)
            p.SetU32(124, header.debuggerPort);
        const uint32_t order = GEN8_RoomOrderOffset(v);
        // The room order is a count followed by one word per room, and its start depends on the
        // data version. The payload grows if the list reaches past the 128 bytes.
        const size_t need = order + 4 + 4 * header.roomOrder.size();
        if (p.bytes.size() < need)
            p.bytes.resize(need, 0);
        p.SetU32(order, static_cast<uint32_t>(header.roomOrder.size()));
        for (size_t i = 0; i < header.roomOrder.size(); ++i)
            p.SetU32(order + 4 + 4 * static_cast<uint32_t>(i), header.roomOrder[i]);
        p.bytes.resize(std::max(p.bytes.size(), need));
        if (v >= 14 && header.major > 1) {
            // Exactly 40 zero bytes follow the room order before the game speed, which is stored
            // as the bits of a float. Its position therefore moves with the number of rooms.
            p.bytes.resize(need + 40, 0);
            uint32_t speed;
            std::memcpy(&speed, &header.gameSpeed, 4);
            p.U32(speed);
        }
        // Fixes inside the header may have been overwritten by a low version's room order.
        std::erase_if(p.fixes, [&](const Payload::Fix& f) { return f.pos >= order && f.pos < need; });
        chunks.push_back(std::move(p));
    }

    // OPTN.
    if (writeOptions) {
        Payload p;
        p.tag = "OPTN";
        // The two layouts differ only in the fixed part. The list of constants is the same, but
        // starts at 60 in the newer layout and at 140 in the older one.
        if (options.newLayout) {
            p.U32(0x80000000u);
            p.U32(2);
            p.U32(static_cast<uint32_t>(options.flags));
            p.U32(static_cast<uint32_t>(options.flags >> 32));
            p.U32(0);
            p.U32(options.windowColour);
            // Six words, 24 bytes, are written so far; the rest up to 60 is zeros.
            p.bytes.resize(60, 0);
        } else {
            p.bytes.assign(140, 0);
            // The older layout has one word per switch where the newer one has bits. Flags of
            // 0x12, with bits 1 and 4 set, give a 1 in the words at 4 and 16.
            auto flag = [&](uint32_t pos, int bit) { p.SetU32(pos, (options.flags >> bit) & 1); };
            flag(4, 1);
            flag(8, 2);
            flag(16, 4);
            p.SetU32(32, options.windowColour);
            flag(60, 9);
            flag(88, 15);
            flag(128, 21);
        }
        p.U32(static_cast<uint32_t>(options.constants.size()));
        for (const auto& [k, v] : options.constants) {
            p.StringRef(name(k));
            p.StringRef(name(v));
        }
        chunks.push_back(std::move(p));
    }

    // LANG.
    if (!languages.empty() || !languageEntries.empty()) {
        Payload p;
        p.tag = "LANG";
        p.U32(1);
        p.U32(static_cast<uint32_t>(languages.size()));
        p.U32(static_cast<uint32_t>(languageEntries.size()));
        for (const std::string& e : languageEntries)
            p.StringRef(name(e));
        for (const LanguageDesc& l : languages) {
            p.StringRef(name(l.name));
            p.StringRef(name(l.region));
            // Each row must have as many texts as there are entries, because no count is stored
            // per language. Missing texts become references to an empty string and surplus ones
            // are dropped.
            for (size_t i = 0; i < languageEntries.size(); ++i)
                p.StringRef(name(i < l.texts.size() ? l.texts[i] : std::string()));
        }
        chunks.push_back(std::move(p));
    }

    // FEAT.
    if (!m_features.empty()) {
        Payload p;
        p.tag = "FEAT";
        p.U32(static_cast<uint32_t>(m_features.size()));
        for (const std::string& f : m_features)
            p.StringRef(name(f));
        chunks.push_back(std::move(p));
    }

    // EXTN: the package offsets, then per package its record, its file list
    // with each file's record and function records, and its option list.
    if (!extensions.empty()) {
        Payload p;
        p.tag = "EXTN";
        // An empty text is stored as offset 0, without a string record.
        auto text = [&](const std::string& t) {
            if (t.empty())
                p.U32(0);
            else
                p.StringRef(name(t));
        };
        // Points a given word of this chunk at whatever is written next, so it must be called
        // right before the record or list it refers to.
        auto here = [&](uint32_t at) { p.fixes.push_back({at, false, p.Pos(), "EXTN"}); };
        p.U32(static_cast<uint32_t>(extensions.size()));
        const uint32_t table = p.Pos();
        for (size_t i = 0; i < extensions.size(); ++i)
            p.U32(0);
        for (size_t i = 0; i < extensions.size(); ++i) {
            const ExtensionDesc& e = extensions[i];
            here(table + 4 * static_cast<uint32_t>(i));
            text(e.key);
            text(e.name);
            text(e.third);
            // Both list offsets belong to the fixed part of the package record, but the option
            // list starts only after the last file and function. Their positions are kept so that
            // they can be pointed at the lists later.
            const uint32_t fileListRef = p.Pos();
            p.U32(0);
            const uint32_t optionListRef = p.Pos();
            p.U32(0);
            here(fileListRef);
            p.U32(static_cast<uint32_t>(e.files.size()));
            const uint32_t fileTable = p.Pos();
            for (size_t f = 0; f < e.files.size(); ++f)
                p.U32(0);
            for (size_t f = 0; f < e.files.size(); ++f) {
                const ExtensionFileDesc& file = e.files[f];
                here(fileTable + 4 * static_cast<uint32_t>(f));
                text(file.fileName);
                text(file.finalName);
                text(file.initName);
                p.U32(static_cast<uint32_t>(file.kind));
                p.U32(static_cast<uint32_t>(file.functions.size()));
                // Function records vary in length with their arguments, so a reader finds them
                // through this table and not by a fixed step.
                const uint32_t functionTable = p.Pos();
                for (size_t g = 0; g < file.functions.size(); ++g)
                    p.U32(0);
                for (size_t g = 0; g < file.functions.size(); ++g) {
                    const ExtensionFunctionDesc& fn = file.functions[g];
                    here(functionTable + 4 * static_cast<uint32_t>(g));
                    text(fn.name);
                    p.U32(static_cast<uint32_t>(fn.id));
                    p.U32(static_cast<uint32_t>(fn.kind));
                    p.U32(static_cast<uint32_t>(fn.resultType));
                    text(fn.externalName);
                    p.U32(static_cast<uint32_t>(fn.argumentTypes.size()));
                    for (int32_t type : fn.argumentTypes)
                        p.U32(static_cast<uint32_t>(type));
                }
            }
            here(optionListRef);
            p.U32(static_cast<uint32_t>(e.options.size()));
            const uint32_t optionTable = p.Pos();
            for (size_t o = 0; o < e.options.size(); ++o)
                p.U32(0);
            for (size_t o = 0; o < e.options.size(); ++o) {
                const ExtensionOptionDesc& option = e.options[o];
                here(optionTable + 4 * static_cast<uint32_t>(o));
                text(option.name);
                text(option.base64Value);
                p.U32(static_cast<uint32_t>(option.kind));
            }
        }
        chunks.push_back(std::move(p));
    }

    // TPAG: the entry offsets, then the 22-byte entries; TXTR: the record
    // offsets, the 28-byte records, then the images inside the file.
    std::vector<uint32_t> entryPos;
    if (!texturePageEntries.empty()) {
        Payload p;
        p.tag = "TPAG";
        p.U32(static_cast<uint32_t>(texturePageEntries.size()));
        const uint32_t table = p.Pos();
        for (size_t i = 0; i < texturePageEntries.size(); ++i)
            p.U32(0);
        for (size_t i = 0; i < texturePageEntries.size(); ++i) {
            const TexturePageEntryDesc& e = texturePageEntries[i];
            p.fixes.push_back({table + 4 * static_cast<uint32_t>(i), false, p.Pos(), "TPAG"});
            entryPos.push_back(p.Pos());
            // Eleven 16-bit values, low byte first, make 22 bytes, so entries after the first may
            // not be aligned. With three entries the first is at 4 + 12 = 16 and the payload of 82
            // bytes is padded to 84.
            for (int16_t v : {e.x, e.y, e.width, e.height, e.xOffset, e.yOffset, e.cropWidth, e.cropHeight,
                              e.frameWidth, e.frameHeight, e.page}) {
                p.U8(static_cast<uint8_t>(v & 0xFF));
                p.U8(static_cast<uint8_t>((v >> 8) & 0xFF));
            }
        }
        p.Align4();
        chunks.push_back(std::move(p));
    }
    // A negative entry means none and is stored as 0. An index past the last entry throws, with
    // the caller's text naming the culprit.
    auto entryRef = [&](Payload& p, int32_t entry, const std::string& what) {
        if (entry < 0) {
            p.U32(0);
            return;
        }
        if (entry >= static_cast<int32_t>(entryPos.size()))
            throw BuildError(what + " names no page entry");
        p.ChunkRef("TPAG", entryPos[static_cast<size_t>(entry)]);
    };

    if (!texturePages.empty()) {
        Payload p;
        p.tag = "TXTR";
        p.U32(static_cast<uint32_t>(texturePages.size()));
        const uint32_t table = p.Pos();
        for (size_t i = 0; i < texturePages.size(); ++i)
            p.U32(0);
        // Where the data offset of each record lies. All records come first and the images after
        // them, so these words can be pointed at their image only in the second loop.
        std::vector<uint32_t> dataRefs;
        for (size_t i = 0; i < texturePages.size(); ++i) {
            const TexturePageDesc& t = texturePages[i];
            p.fixes.push_back({table + 4 * static_cast<uint32_t>(i), false, p.Pos(), "TXTR"});
            for (uint32_t v : {t.flags, static_cast<uint32_t>(t.mipLevels), static_cast<uint32_t>(t.image.size()),
                               static_cast<uint32_t>(t.width), static_cast<uint32_t>(t.height),
                               static_cast<uint32_t>(t.pageInGroup)})
                p.U32(v);
            dataRefs.push_back(p.Pos());
            p.U32(0);
        }
        for (size_t i = 0; i < texturePages.size(); ++i) {
            // A page without image bytes keeps the data offset 0, and its stored size is 0 as
            // well.
            if (texturePages[i].image.empty()) continue;
            p.fixes.push_back({dataRefs[i], false, p.Pos(), "TXTR"});
            p.bytes.insert(p.bytes.end(), texturePages[i].image.begin(), texturePages[i].image.end());
            p.Align4();
        }
        chunks.push_back(std::move(p));
    }

    // SPRT: the record offsets, then per sprite its record: the header, the
    // layout words, the texture-entry offsets of its frames (0 for none) and
    // its masks.
    if (!sprites.empty()) {
        Payload p;
        p.tag = "SPRT";
        // The major version decides which words a newer-layout record has, and a sprite's own
        // record version adds the two offsets on top of that.
        const bool version2 = header.major >= 2;
        p.U32(static_cast<uint32_t>(sprites.size()));
        const uint32_t table = p.Pos();
        for (size_t i = 0; i < sprites.size(); ++i)
            p.U32(0);
        for (size_t i = 0; i < sprites.size(); ++i) {
            const SpriteDesc& s = sprites[i];
            p.fixes.push_back({table + 4 * static_cast<uint32_t>(i), false, p.Pos(), "SPRT"});
            p.StringRef(name(s.name));
            for (int32_t v : {s.width, s.height, s.bboxLeft, s.bboxRight, s.bboxBottom, s.bboxTop, 1, 0, 1,
                              s.bboxMode, s.maskKind, s.xorigin, s.yorigin})
                p.U32(static_cast<uint32_t>(v));
            // Zero means that the record has no such word. It cannot be a real position, since the
            // payload begins with the sprite count.
            uint32_t nineSliceRef = 0, sequenceRef = 0;
            if (s.oldLayout) {
                p.U32(static_cast<uint32_t>(s.frames));
            } else {
                // Stands where the older layout has its frame count, and is followed by the record
                // version and the sprite kind.
                p.U32(0xFFFFFFFFu);
                p.U32(static_cast<uint32_t>(s.recordVersion));
                p.U32(s.skeleton.json.empty() ? 0u : kSkeletonSpriteKind);
                if (version2) {
                    uint32_t speedBits;
                    std::memcpy(&speedBits, &s.frameSpeed, 4);
                    p.U32(speedBits);
                    p.U32(static_cast<uint32_t>(s.frameSpeedType));
                    if (s.recordVersion >= 2) {
                        // The position is kept and the word stays 0 unless a sequence is written
                        // behind the masks. The nine-slice word below is treated alike.
                        sequenceRef = p.Pos();
                        p.U32(0);
                    }
                    if (s.recordVersion >= 3) {
                        nineSliceRef = p.Pos();
                        p.U32(0);
                    }
                    p.U32(static_cast<uint32_t>(s.frames));
                }
            }
            // Only these two forms of the record have a frame count, so frames and masks are
            // written only for them. A newer-layout record under a major version of 1 ends after
            // its kind word.
            if (s.oldLayout || version2) {
                for (int32_t f = 0; f < s.frames; ++f) {
                    // The frame count rules, not the list: frames beyond the end of the list are
                    // written as offset 0.
                    const int32_t entry = f < static_cast<int32_t>(s.frameEntries.size()) ? s.frameEntries[f] : -1;
                    entryRef(p, entry, "sprite '" + s.name + "': frame " + std::to_string(f));
                }
                // A skeleton sprite's block takes the place of the masks; it
                // has no sequence or nine-slice.
                if (!s.skeleton.json.empty()) {
                    if (!version2 || s.oldLayout)
                        throw BuildError("sprite '" + s.name + "': skeleton sprites need the newer layout");
                    WriteSkeletonBlock(p, s.skeleton);
                    // Goes on to the next sprite, which leaves the sequence and nine-slice words
                    // of this record at 0.
                    continue;
                }
                p.U32(static_cast<uint32_t>(s.masks.size()));
                // Rows are packed to whole bytes, eight pixels each, so a width of 10 takes 2
                // bytes. A negative width counts as 0 here.
                const size_t rowBytes = (static_cast<size_t>(std::max(s.width, 0)) + 7) / 8;
                for (const std::vector<std::string>& mask : s.masks) {
                    // Mask sizes are not stored with the masks, so a mask that differs from the
                    // sprite's size would shift everything after it. That is why each row and each
                    // row count is checked.
                    if (mask.size() != static_cast<size_t>(s.height))
                        throw BuildError("sprite '" + s.name + "': a mask needs " + std::to_string(s.height) + " rows");
                    for (const std::string& row : mask) {
                        if (row.size() != static_cast<size_t>(s.width))
                            throw BuildError("sprite '" + s.name + "': a mask row needs " + std::to_string(s.width) +
                                             " pixels");
                        std::vector<uint8_t> bits(rowBytes, 0);
                        for (size_t x = 0; x < row.size(); ++x)
                            if (row[x] == '#')
                                bits[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                        p.bytes.insert(p.bytes.end(), bits.begin(), bits.end());
                    }
                }
                p.Align4();
            }
            // The list serves as an optional value: only its first sequence is written. A record
            // version below 2 has no word to refer to it, and then the sequence is left out.
            if (sequenceRef != 0 && !s.sequence.empty())
                WriteSpriteSequenceBlock(p, sequenceRef, s.sequence.front(), *this);
            if (nineSliceRef != 0 && s.hasNineSlice) {
                p.fixes.push_back({nineSliceRef, false, p.Pos(), "SPRT"});
                for (int32_t v : s.nineSlice)
                    p.U32(static_cast<uint32_t>(v));
            }
        }
        chunks.push_back(std::move(p));
    }

    // FONT: the record offsets, then per font its record {name, display
    // name, size, bold, italic, first-character word, last, page entry,
    // scales, (from version 17) ascender offset and ascender, glyph offsets}
    // and its 16-byte glyph records without kerning pairs.
    if (!fonts.empty()) {
        Payload p;
        p.tag = "FONT";
        const uint32_t table = p.OffsetTable(fonts.size());
        for (size_t i = 0; i < fonts.size(); ++i) {
            const FontDesc& f = fonts[i];
            p.PointHere(table, i);
            p.StringRef(name(f.name));
            // Without a display name of its own the font shows its plain name.
            p.StringRef(name(f.displayName.empty() ? f.name : f.displayName));
            // From version 17 the size is a float; before that it is a whole number with the
            // fraction cut off, so 12.7 becomes 12.
            if (header.dataVersion >= 17)
                p.F32(f.size);
            else
                p.U32(static_cast<uint32_t>(static_cast<int32_t>(f.size)));
            p.U32(f.bold ? 1 : 0);
            p.U32(f.italic ? 1 : 0);
            // Three fields in one word: the first character in the low 16 bits, then the charset,
            // then the antialias level plus one. First 32, charset 1 and level 0 give 0x01010020.
            p.U32((static_cast<uint32_t>(f.first) & 0xFFFF) | (static_cast<uint32_t>(f.charset) & 0xFF) << 16 |
                  (static_cast<uint32_t>(f.antialias + 1) & 0xFF) << 24);
            p.U32(static_cast<uint32_t>(f.last));
            entryRef(p, f.entry, "font '" + f.name + "'");
            p.F32(f.scaleX);
            p.F32(f.scaleY);
            if (header.dataVersion >= 17) {
                p.U32(static_cast<uint32_t>(f.ascenderOffset));
                p.U32(static_cast<uint32_t>(f.ascender));
            }
            const uint32_t glyphTable = p.OffsetTable(f.glyphs.size());
            for (size_t g = 0; g < f.glyphs.size(); ++g) {
                const FontGlyphDesc& glyph = f.glyphs[g];
                p.PointHere(glyphTable, g);
                // Eight 16-bit values make the fixed 16 bytes of a glyph. The closing zero is the
                // number of kerning pairs.
                for (int16_t v : {static_cast<int16_t>(glyph.character), glyph.x, glyph.y, glyph.w, glyph.h, glyph.shift,
                                  glyph.offset, int16_t{0}}) {
                    p.U8(static_cast<uint8_t>(v & 0xFF));
                    p.U8(static_cast<uint8_t>((v >> 8) & 0xFF));
                }
            }
        }
        chunks.push_back(std::move(p));
    }

    // SHDR: the record offsets, then per shader its record {name, type, eight
    // program slots (6 vertex, 7 pixel), attribute count, attribute names}
    // and its two program containers.
    if (!shaders.empty()) {
        Payload p;
        p.tag = "SHDR";
        const uint32_t table = p.OffsetTable(shaders.size());
        for (size_t i = 0; i < shaders.size(); ++i) {
            const ShaderDesc& sh = shaders[i];
            p.PointHere(table, i);
            p.StringRef(name(sh.name));
            p.U32(sh.type);
            for (int slot = 0; slot < 6; ++slot)
                p.U32(0);
            // The last two of the eight slots, the only ones that are filled; the other six stay
            // 0.
            const uint32_t programRefs = p.Pos();
            p.U32(0);
            p.U32(0);
            p.U32(static_cast<uint32_t>(sh.attributes.size()));
            for (const std::string& attribute : sh.attributes)
                p.StringRef(name(attribute));
            for (const ShaderProgramDesc* program : {&sh.vertex, &sh.pixel}) {
                p.fixes.push_back({programRefs + (program == &sh.vertex ? 0u : 4u), false, p.Pos(), "SHDR"});
                // The container comes with its length already a multiple of four, so what follows
                // it stays aligned.
                const std::vector<uint8_t> container = BuildShaderProgram(*program);
                p.bytes.insert(p.bytes.end(), container.begin(), container.end());
            }
        }
        chunks.push_back(std::move(p));
    }

    // FEDS: a word not read, the type count, the record offsets, then per
    // type its record {name, JSON description}.
    if (!effectTypes.empty()) {
        Payload p;
        p.tag = "FEDS";
        p.U32(1);
        // The count is written by OffsetTable together with the slots, so it must not be written
        // separately here.
        const uint32_t table = p.OffsetTable(effectTypes.size());
        for (size_t i = 0; i < effectTypes.size(); ++i) {
            p.PointHere(table, i);
            p.StringRef(name(effectTypes[i].first));
            p.StringRef(name(effectTypes[i].second));
        }
        chunks.push_back(std::move(p));
    }

    // EMBI: version 1, the image count, then {name, page entry} pairs.
    if (!embeddedImages.empty()) {
        Payload p;
        p.tag = "EMBI";
        p.U32(1);
        p.U32(static_cast<uint32_t>(embeddedImages.size()));
        for (const EmbeddedImageDesc& e : embeddedImages) {
            p.StringRef(name(e.name));
            // A negative entry is stored as 0 and not refused, so an image may exist without a
            // picture.
            entryRef(p, e.entry, "embedded image '" + e.name + "'");
        }
        chunks.push_back(std::move(p));
    }

    // BGND: the record offsets, then per background its record {name,
    // transparent, smooth, preload, page entry, tile block version}; a tile
    // set's block follows (sizes, separators, columns, frames per tile, tile
    // count, a word not used, the frame time as 64 bits, the frame table).
    if (!backgrounds.empty()) {
        Payload p;
        p.tag = "BGND";
        p.U32(static_cast<uint32_t>(backgrounds.size()));
        const uint32_t table = p.Pos();
        for (size_t i = 0; i < backgrounds.size(); ++i)
            p.U32(0);
        for (size_t i = 0; i < backgrounds.size(); ++i) {
            const BackgroundDesc& bg = backgrounds[i];
            p.fixes.push_back({table + 4 * static_cast<uint32_t>(i), false, p.Pos(), "BGND"});
            p.StringRef(name(bg.name));
            p.U32(0);
            p.U32(0);
            p.U32(0);
            if (bg.entry < 0) {
                p.U32(0);
            } else {
                if (bg.entry >= static_cast<int32_t>(entryPos.size()))
                    throw BuildError("background '" + bg.name + "' names no page entry");
                p.ChunkRef("TPAG", entryPos[static_cast<size_t>(bg.entry)]);
            }
            // 2 announces that a tile block follows and 0 that the record ends here.
            p.U32(bg.tileset ? 2 : 0);
            if (!bg.tileset) continue;
            // The table is written without a length of its own: a reader gets it from the two
            // counts. With 4 tiles of 3 frames each, 12 entries are needed.
            if (bg.frames.size() != static_cast<size_t>(bg.tileCount) * static_cast<size_t>(bg.framesPerTile))
                throw BuildError("tile set '" + bg.name + "' needs tile count x frames per tile frame entries");
            for (int32_t v : {bg.tileWidth, bg.tileHeight, bg.separatorX, bg.separatorY, bg.columns, bg.framesPerTile,
                              bg.tileCount, 0})
                p.U32(static_cast<uint32_t>(v));
            p.U32(static_cast<uint32_t>(bg.frameLength & 0xFFFFFFFF));
            p.U32(static_cast<uint32_t>(static_cast<uint64_t>(bg.frameLength) >> 32));
            for (uint32_t tile : bg.frames)
                p.U32(tile);
        }
        chunks.push_back(std::move(p));
    }

    // TGIN: version 1, the group offsets, then per group its record {name,
    // directory, extension, load type, then the offsets of its page, sprite,
    // font and tileset lists (0 for an empty list)} followed by those lists,
    // each a count and its indices.
    if (!textureGroups.empty()) {
        Payload p;
        p.tag = "TGIN";
        p.U32(1);
        const uint32_t table = p.OffsetTable(textureGroups.size());
        for (size_t i = 0; i < textureGroups.size(); ++i) {
            const TextureGroupDesc& g = textureGroups[i];
            p.PointHere(table, i);
            for (const std::string* text : {&g.name, &g.directory, &g.extension}) {
                if (text->empty())
                    p.U32(0);
                else
                    p.StringRef(name(*text));
            }
            p.U32(static_cast<uint32_t>(g.loadType));
            // The four offsets keep a fixed order of pages, sprites, fonts and tilesets. The array
            // below must match it, because its index picks the word that is pointed at the list.
            const uint32_t lists = p.Pos();
            const std::vector<int32_t>* all[] = {&g.pages, &g.sprites, &g.fonts, &g.tilesets};
            for (size_t l = 0; l < 4; ++l)
                p.U32(0);
            for (size_t l = 0; l < 4; ++l) {
                if (all[l]->empty())
                    continue;
                p.fixes.push_back({lists + 4 * static_cast<uint32_t>(l), false, p.Pos(), "TGIN"});
                p.U32(static_cast<uint32_t>(all[l]->size()));
                for (int32_t index : *all[l])
                    p.U32(static_cast<uint32_t>(index));
            }
        }
        chunks.push_back(std::move(p));
    }

    // OBJT: the record offsets, then per object its record (with a physics
    // block from version 6 on), its event type lists and event records; each
    // event record has one action whose code index sits at offset 32.
    if (!objects.empty()) {
        Payload p;
        p.tag = "OBJT";
        const int v = header.dataVersion;
        p.U32(static_cast<uint32_t>(objects.size()));
        const uint32_t table = p.Pos();
        for (size_t i = 0; i < objects.size(); ++i)
            p.U32(0);
        for (size_t i = 0; i < objects.size(); ++i) {
            const ObjectDesc& o = objects[i];
            p.fixes.push_back({table + 4 * static_cast<uint32_t>(i), false, p.Pos(), "OBJT"});
            p.StringRef(name(o.name));
            p.U32(static_cast<uint32_t>(o.sprite));
            p.U32(o.visible);
            p.U32(o.managed);
            p.U32(o.solid);
            p.U32(static_cast<uint32_t>(o.depth));
            p.U32(o.persistent);
            p.U32(static_cast<uint32_t>(o.parent));
            p.U32(static_cast<uint32_t>(o.mask));
            if (v > 5)
                WriteObjectPhysics(p, o.physics, v);
            // Event types index the table directly, so it must reach up to the highest type used.
            // An object with events of type 0 and 3 gets four lists, and those for 1 and 2 have a
            // count of 0.
            int32_t types = 0;
            for (const ObjectEventDesc& e : o.events)
                types = std::max(types, e.type + 1);
            p.U32(static_cast<uint32_t>(types));
            const uint32_t typeTable = p.Pos();
            for (int32_t t = 0; t < types; ++t)
                p.U32(0);
            for (int32_t t = 0; t < types; ++t) {
                p.fixes.push_back({typeTable + 4 * static_cast<uint32_t>(t), false, p.Pos(), "OBJT"});
                // Collects the events of one type in the order of the description, so the event
                // lists need not be sorted beforehand.
                std::vector<const ObjectEventDesc*> list;
                for (const ObjectEventDesc& e : o.events)
                    if (e.type == t)
                        list.push_back(&e);
                p.U32(static_cast<uint32_t>(list.size()));
                const uint32_t eventTable = p.Pos();
                for (size_t e = 0; e < list.size(); ++e)
                    p.U32(0);
                for (size_t e = 0; e < list.size(); ++e) {
                    p.fixes.push_back({eventTable + 4 * static_cast<uint32_t>(e), false, p.Pos(), "OBJT"});
                    p.U32(static_cast<uint32_t>(list[e]->subtype));
                    p.U32(1);
                    // The action starts right after this offset word: Pos() is still the position
                    // of the word itself, and 4 steps over it.
                    p.ChunkRef("OBJT", p.Pos() + 4);
                    for (int k = 0; k < 8; ++k)
                        p.U32(0);
                    // Eight zero words put the code index at offset 32 of the action. An event
                    // must name existing code, as the lookup throws otherwise.
                    p.U32(CodeIndex(list[e]->codeName));
                }
            }
        }
        chunks.push_back(std::move(p));
    }

    // PATH: the record offsets, then per path its record {name, kind,
    // closed, precision, point count, points {x, y, speed}}.
    if (!paths.empty()) {
        Payload p;
        p.tag = "PATH";
        p.U32(static_cast<uint32_t>(paths.size()));
        const uint32_t table = p.Pos();
        for (size_t i = 0; i < paths.size(); ++i)
            p.U32(0);
        for (size_t i = 0; i < paths.size(); ++i) {
            const PathDesc& path = paths[i];
            p.fixes.push_back({table + 4 * static_cast<uint32_t>(i), false, p.Pos(), "PATH"});
            p.StringRef(name(path.name));
            p.U32(static_cast<uint32_t>(path.kind));
            p.U32(path.closed ? 1 : 0);
            p.U32(static_cast<uint32_t>(path.precision));
            // Points have no offset table, since each is exactly three floats.
            p.U32(static_cast<uint32_t>(path.points.size()));
            for (const PathPointDesc& point : path.points) {
                p.F32(point.x);
                p.F32(point.y);
                p.F32(point.speed);
            }
        }
        chunks.push_back(std::move(p));
    }

    // TMLN: the record offsets, then per timeline its record {name, moment
    // count, moments {step, event record offset}}; each event record is an
    // action list whose first action holds the code index at offset 32.
    if (!timelines.empty()) {
        Payload p;
        p.tag = "TMLN";
        p.U32(static_cast<uint32_t>(timelines.size()));
        const uint32_t table = p.Pos();
        for (size_t i = 0; i < timelines.size(); ++i)
            p.U32(0);
        for (size_t i = 0; i < timelines.size(); ++i) {
            const TimelineDesc& t = timelines[i];
            p.fixes.push_back({table + 4 * static_cast<uint32_t>(i), false, p.Pos(), "TMLN"});
            p.StringRef(name(t.name));
            p.U32(static_cast<uint32_t>(t.moments.size()));
            // The moment list comes in one piece, eight bytes per moment, with the event records
            // after it. The offset of moment m is therefore the word at moments + 8 * m + 4.
            const uint32_t moments = p.Pos();
            for (const TimelineMomentDesc& m : t.moments) {
                p.U32(static_cast<uint32_t>(m.step));
                p.U32(0);
            }
            for (size_t m = 0; m < t.moments.size(); ++m) {
                // A moment without code keeps the offset 0, while its step is still listed.
                if (t.moments[m].codeName.empty())
                    continue;
                p.fixes.push_back({moments + 8 * static_cast<uint32_t>(m) + 4, false, p.Pos(), "TMLN"});
                p.U32(1);
                p.ChunkRef("TMLN", p.Pos() + 4);
                for (int k = 0; k < 8; ++k)
                    p.U32(0);
                p.U32(CodeIndex(t.moments[m].codeName));
            }
        }
        chunks.push_back(std::move(p));
    }

    // ACRV: an unused word, the curve count and record offsets, then per
    // curve {name, unused word, channel count, channels {name, type,
    // iterations, point count, points of six floats}}.
    if (!curves.empty()) {
        Payload p;
        p.tag = "ACRV";
        p.U32(1);
        p.U32(static_cast<uint32_t>(curves.size()));
        const uint32_t table = p.Pos();
        for (size_t i = 0; i < curves.size(); ++i)
            p.U32(0);
        for (size_t i = 0; i < curves.size(); ++i) {
            const CurveDesc& curve = curves[i];
            p.fixes.push_back({table + 4 * static_cast<uint32_t>(i), false, p.Pos(), "ACRV"});
            p.StringRef(name(curve.name));
            p.U32(0);
            // The same channel list that sequences embed, here behind the name and an extra word.
            WriteCurveChannels(p, curve, *this);
        }
        chunks.push_back(std::move(p));
    }

    // SEQN: an unused word, the sequence count and record offsets, then per
    // sequence its record (see the sequence reader for the layout).
    if (!sequences.empty()) {
        Payload p;
        p.tag = "SEQN";
        p.U32(1);
        p.U32(static_cast<uint32_t>(sequences.size()));
        const uint32_t table = p.Pos();
        for (size_t i = 0; i < sequences.size(); ++i)
            p.U32(0);
        for (size_t i = 0; i < sequences.size(); ++i) {
            p.fixes.push_back({table + 4 * static_cast<uint32_t>(i), false, p.Pos(), "SEQN"});
            // The record is the one that sprites embed, but without the leading word that a
            // sprite's block has.
            WriteSequenceRecord(p, sequences[i], *this);
        }
        p.Align4();
        chunks.push_back(std::move(p));
    }

    // TAGS: version 1, the tag names in order of first use, then the asset
    // record offsets; each record {asset key, tag count, tag names} names the
    // same string records as the name list.
    if (!assetTags.empty()) {
        Payload p;
        p.tag = "TAGS";
        // Each tag is listed once even when several assets share it. The assets do not refer to
        // this list by number but repeat the string reference, which gives the same offset because
        // AddString shares equal texts.
        std::vector<std::string> names;
        for (const AssetTagsDesc& a : assetTags)
            for (const std::string& t : a.tags)
                if (std::find(names.begin(), names.end(), t) == names.end())
                    names.push_back(t);
        p.U32(1);
        p.U32(static_cast<uint32_t>(names.size()));
        for (const std::string& t : names)
            p.StringRef(name(t));
        p.U32(static_cast<uint32_t>(assetTags.size()));
        const uint32_t table = p.Pos();
        for (size_t i = 0; i < assetTags.size(); ++i)
            p.U32(0);
        for (size_t i = 0; i < assetTags.size(); ++i) {
            const AssetTagsDesc& a = assetTags[i];
            p.fixes.push_back({table + 4 * static_cast<uint32_t>(i), false, p.Pos(), "TAGS"});
            // The asset type sits in the top byte and the index in the lower 24 bits: type 2 with
            // index 5 gives 0x02000005.
            p.U32((static_cast<uint32_t>(a.type) << 24) | (static_cast<uint32_t>(a.index) & 0xFFFFFFu));
            p.U32(static_cast<uint32_t>(a.tags.size()));
            for (const std::string& t : a.tags)
                p.StringRef(name(t));
        }
        chunks.push_back(std::move(p));
    }

    // AGRP: the group record offsets, then per group its record {name}.
    if (!audioGroups.empty()) {
        Payload agrp;
        agrp.tag = "AGRP";
        const uint32_t table = agrp.OffsetTable(audioGroups.size());
        for (size_t i = 0; i < audioGroups.size(); ++i) {
            agrp.PointHere(table, i);
            agrp.StringRef(name(audioGroups[i]));
        }
        chunks.push_back(std::move(agrp));
    }

    // SOND: the record offsets, then per sound its record {name, kind, 0,
    // file name or 0, 0, volume, 0, group, AUDO entry}; AUDO: the entry
    // offsets, then per entry {size, bytes}. Entries are numbered in sound
    // order within their group; only group 0's are in the game data (the
    // others are in the group's own file, AudioGroupFile).
    if (!sounds.empty()) {
        Payload sond;
        sond.tag = "SOND";
        Payload audo;
        audo.tag = "AUDO";
        sond.U32(static_cast<uint32_t>(sounds.size()));
        const uint32_t table = sond.Pos();
        for (size_t i = 0; i < sounds.size(); ++i)
            sond.U32(0);
        // Counted beforehand, as the AUDO table must be written before the first entry. The
        // condition has to agree with the loop below, or table slots and entries would not match.
        uint32_t entries = 0;
        for (const SoundDesc& sound : sounds)
            entries += sound.data.empty() || sound.group != 0 ? 0 : 1;
        // Next entry number of each group other than 0; a group seen for the first time starts at
        // 0. With sounds in the groups 1, 0, 1 the entries become 0, 0 and 1.
        std::map<int32_t, uint32_t> groupEntries;
        audo.U32(entries);
        const uint32_t entryTable = audo.Pos();
        for (uint32_t i = 0; i < entries; ++i)
            audo.U32(0);
        uint32_t entry = 0;
        for (size_t i = 0; i < sounds.size(); ++i) {
            const SoundDesc& sound = sounds[i];
            sond.fixes.push_back({table + 4 * static_cast<uint32_t>(i), false, sond.Pos(), "SOND"});
            sond.StringRef(name(sound.name));
            sond.U32(static_cast<uint32_t>(sound.kind));
            sond.U32(0);
            if (sound.file.empty())
                sond.U32(0);
            else
                sond.StringRef(name(sound.file));
            sond.U32(0);
            sond.F32(sound.volume);
            sond.U32(0);
            sond.U32(static_cast<uint32_t>(sound.group));
            // The data of these sounds goes into the file that AudioGroupFile builds, so only the
            // entry number is written and nothing is added to AUDO.
            if (!sound.data.empty() && sound.group != 0) {
                sond.U32(groupEntries[sound.group]++);
                continue;
            }
            // All ones stand for a sound without data, as 0 is a valid entry.
            sond.U32(sound.data.empty() ? 0xFFFFFFFFu : entry);
            if (sound.data.empty())
                continue;
            audo.fixes.push_back({entryTable + 4 * entry, false, audo.Pos(), "AUDO"});
            audo.U32(static_cast<uint32_t>(sound.data.size()));
            audo.bytes.insert(audo.bytes.end(), sound.data.begin(), sound.data.end());
            audo.Align4();
            ++entry;
        }
        chunks.push_back(std::move(sond));
        chunks.push_back(std::move(audo));
    }

    // ROOM: the room offsets, then per room its record and lists.
    if (!rooms.empty()) {
        Payload p;
        p.tag = "ROOM";
        // No code is stored as all ones, since 0 is the index of the first code. A name that is
        // given but unknown throws.
        auto codeIndex = [this](const std::string& code) {
            return code.empty() ? 0xFFFFFFFFu : CodeIndex(code);
        };
        p.U32(static_cast<uint32_t>(rooms.size()));
        const uint32_t table = p.Pos();
        for (size_t i = 0; i < rooms.size(); ++i)
            p.U32(0);
        for (size_t i = 0; i < rooms.size(); ++i) {
            const RoomDesc& r = rooms[i];
            p.fixes.push_back({table + 4 * static_cast<uint32_t>(i), false, p.Pos(), "ROOM"});
            const uint32_t rec = p.Pos();
            p.StringRef(name(r.name));
            if (r.caption.empty())
                p.U32(0);
            else
                p.StringRef(name(r.caption));
            p.U32(static_cast<uint32_t>(r.width));
            p.U32(static_cast<uint32_t>(r.height));
            p.U32(static_cast<uint32_t>(r.speed));
            p.U32(r.persistent ? 1 : 0);
            p.U32(r.colour);
            p.U32(r.showColour ? 1 : 0);
            p.U32(codeIndex(r.creationCode));
            p.U32(static_cast<uint32_t>(r.flags) | (static_cast<uint32_t>(static_cast<uint16_t>(r.format)) << 16));
            // Ten words, up to 0x28, are written so far. The zeros up to 0x60 hold the list
            // offsets and the physics words, which are set by position below; an offset that is
            // not set stays 0 and means no list.
            while (p.Pos() < rec + 0x60)
                p.U32(0);
            WriteRoomPhysics(p, rec, r);
            // Background and view lists.
            if (!r.backgrounds.empty()) {
                p.fixes.push_back({rec + 0x28, false, p.Pos(), "ROOM"});
                p.U32(static_cast<uint32_t>(r.backgrounds.size()));
                const uint32_t list = p.Pos();
                for (size_t k = 0; k < r.backgrounds.size(); ++k)
                    p.U32(0);
                for (size_t k = 0; k < r.backgrounds.size(); ++k) {
                    const RoomBackgroundDesc& g = r.backgrounds[k];
                    p.fixes.push_back({list + 4 * static_cast<uint32_t>(k), false, p.Pos(), "ROOM"});
                    // Ten words per background, with the flags widened to whole words.
                    for (int32_t v : {int32_t{g.visible}, int32_t{g.foreground}, g.index, g.x, g.y, int32_t{g.tileH},
                                      int32_t{g.tileV}, g.hspeed, g.vspeed, int32_t{g.stretch}})
                        p.U32(static_cast<uint32_t>(v));
                }
            }
            if (!r.views.empty()) {
                p.fixes.push_back({rec + 0x2C, false, p.Pos(), "ROOM"});
                p.U32(static_cast<uint32_t>(r.views.size()));
                const uint32_t list = p.Pos();
                for (size_t k = 0; k < r.views.size(); ++k)
                    p.U32(0);
                for (size_t k = 0; k < r.views.size(); ++k) {
                    const RoomViewDesc& v = r.views[k];
                    p.fixes.push_back({list + 4 * static_cast<uint32_t>(k), false, p.Pos(), "ROOM"});
                    for (int32_t w : {int32_t{v.visible}, v.x, v.y, v.width, v.height, v.portX, v.portY, v.portWidth,
                                      v.portHeight, v.borderH, v.borderV, v.speedH, v.speedV, v.object})
                        p.U32(static_cast<uint32_t>(w));
                }
            }
            // Placed-instance list.
            p.fixes.push_back({rec + 0x30, false, p.Pos(), "ROOM"});
            p.U32(static_cast<uint32_t>(r.instances.size()));
            const uint32_t instTable = p.Pos();
            for (size_t k = 0; k < r.instances.size(); ++k)
                p.U32(0);
            for (size_t k = 0; k < r.instances.size(); ++k) {
                const RoomInstanceDesc& inst = r.instances[k];
                p.fixes.push_back({instTable + 4 * static_cast<uint32_t>(k), false, p.Pos(), "ROOM"});
                p.U32(static_cast<uint32_t>(inst.x));
                p.U32(static_cast<uint32_t>(inst.y));
                p.U32(static_cast<uint32_t>(inst.object));
                // No id is 0 here, as the first step of Build has replaced such ids.
                p.U32(static_cast<uint32_t>(inst.id));
                p.U32(codeIndex(inst.creationCode));
                uint32_t bits;
                for (float f : {inst.xscale, inst.yscale, inst.imageSpeed}) {
                    std::memcpy(&bits, &f, 4);
                    p.U32(bits);
                }
                p.U32(static_cast<uint32_t>(inst.imageIndex));
                p.U32(inst.colour);
                std::memcpy(&bits, &inst.angle, 4);
                p.U32(bits);
                p.U32(codeIndex(inst.preCreationCode));
            }
            // Layer list.
            if (r.format >= 2) {
                p.fixes.push_back({rec + 0x58, false, p.Pos(), "ROOM"});
                p.U32(static_cast<uint32_t>(r.layers.size()));
                const uint32_t layerTable = p.Pos();
                for (size_t k = 0; k < r.layers.size(); ++k)
                    p.U32(0);
                for (size_t k = 0; k < r.layers.size(); ++k) {
                    const RoomLayerDesc& l = r.layers[k];
                    p.fixes.push_back({layerTable + 4 * static_cast<uint32_t>(k), false, p.Pos(), "ROOM"});
                    if (l.name.empty())
                        p.U32(0);
                    else
                        p.StringRef(name(l.name));
                    p.U32(static_cast<uint32_t>(l.id));
                    p.U32(static_cast<uint32_t>(l.type));
                    p.U32(static_cast<uint32_t>(l.depth));
                    uint32_t bits;
                    for (float f : {l.x, l.y, l.hspeed, l.vspeed}) {
                        std::memcpy(&bits, &f, 4);
                        p.U32(bits);
                    }
                    p.U32(l.visible ? 1 : 0);
                    p.U32(1);   // effect enabled
                    if (l.effectType.empty())
                        p.U32(0);
                    else
                        p.StringRef(name(l.effectType));
                    p.U32(static_cast<uint32_t>(l.effectParams.size()));
                    for (const RoomLayerDesc::EffectParam& param : l.effectParams) {
                        p.U32(static_cast<uint32_t>(param.kind));
                        p.StringRef(name(param.name));
                        p.StringRef(name(param.value));
                    }
                    // What follows the common part depends on the layer type. Types other than 1
                    // to 4 get nothing further.
                    if (l.type == 1) {
                        // The single tiled switch is written twice, once for each direction.
                        for (int32_t w : {int32_t{l.backgroundShown}, 0, l.backgroundSprite, int32_t{l.tiled},
                                          int32_t{l.tiled}, int32_t{l.stretch}})
                            p.U32(static_cast<uint32_t>(w));
                        p.U32(l.backgroundColour);
                        for (int w = 0; w < 3; ++w)
                            p.U32(0);   // image index, image speed, speed type
                    } else if (l.type == 2) {
                        p.U32(static_cast<uint32_t>(l.instances.size()));
                        for (size_t at : l.instances)
                            p.U32(static_cast<uint32_t>(r.instances.at(at).id));
                    } else if (l.type == 3) {
                        p.U32(0);
                        if (l.sprites.empty()) {
                            p.U32(0);
                        } else {
                            // The sprite list begins two words on, behind this offset and the zero
                            // word after it, hence the 8.
                            p.fixes.push_back({p.Pos(), false, p.Pos() + 8, "ROOM"});
                            p.U32(0);
                        }
                        p.U32(0);
                        if (!l.sprites.empty()) {
                            // {count, record pointers} then the 44-byte records:
                            // name, sprite, x, y, xscale, yscale, colour, speed,
                            // speed type, image index, angle.
                            p.U32(static_cast<uint32_t>(l.sprites.size()));
                            const uint32_t pointers = p.Pos();
                            for (size_t i = 0; i < l.sprites.size(); ++i)
                                p.U32(0);
                            for (size_t i = 0; i < l.sprites.size(); ++i) {
                                const RoomLayerDesc::SpriteElement& s = l.sprites[i];
                                p.fixes.push_back({pointers + 4 * static_cast<uint32_t>(i), false, p.Pos(), "ROOM"});
                                p.StringRef(name(s.name));
                                for (int32_t w : {s.sprite, s.x, s.y})
                                    p.U32(static_cast<uint32_t>(w));
                                // The description has only name, sprite and position; the other
                                // seven words are constants: scale 1, full colour, speed 1 and
                                // zeros.
                                uint32_t one;
                                const float f = 1.0f;
                                std::memcpy(&one, &f, 4);
                                for (uint32_t w : {one, one, 0xFFFFFFFFu, one, 0u, 0u, 0u})
                                    p.U32(w);
                            }
                        }
                    } else if (l.type == 4) {
                        p.U32(0xFFFFFFFFu);   // no tileset: no tilemap element
                        p.U32(0);
                        p.U32(0);
                    }
                }
            }
        }
        chunks.push_back(std::move(p));
    }

    // SCPT.
    if (!m_scripts.empty()) {
        Payload p;
        p.tag = "SCPT";
        p.U32(static_cast<uint32_t>(m_scripts.size()));
        const uint32_t table = p.Pos();
        for (size_t i = 0; i < m_scripts.size(); ++i)
            p.U32(0);
        for (size_t i = 0; i < m_scripts.size(); ++i) {
            // The slot counts in the table but its offset stays 0, which keeps the numbers of
            // later scripts.
            if (m_scripts[i].empty)
                continue;
            p.fixes.push_back({table + 4 * static_cast<uint32_t>(i), false, p.Pos(), "SCPT"});
            p.StringRef(name(m_scripts[i].name));
            // The top bit marks a constructor and the rest is the code index, so code 3 as a
            // constructor is 0x80000003.
            p.U32(CodeIndex(m_scripts[i].codeName) | (m_scripts[i].constructor ? 0x80000000u : 0u));
        }
        chunks.push_back(std::move(p));
    }

    // Writes a count and bare code indices, without an offset table. An empty list gives no chunk
    // at all.
    auto codeList = [&](const char* tag, const std::vector<std::string>& list) {
        if (list.empty())
            return;
        Payload p;
        p.tag = tag;
        p.U32(static_cast<uint32_t>(list.size()));
        for (const std::string& c : list)
            p.U32(CodeIndex(c));
        chunks.push_back(std::move(p));
    };
    codeList("GLOB", m_globalInit);
    codeList("ZKEN", m_gameEnd);

    // CODE, VARI, FUNC.
    std::map<std::string, uint32_t> blockPos; // payload position of each own block
    if (!m_code.empty()) {
        Payload code;
        code.tag = "CODE";
        code.U32(static_cast<uint32_t>(m_code.size()));
        const uint32_t table = code.Pos();
        for (size_t i = 0; i < m_code.size(); ++i)
            code.U32(0);
        // The older layout keeps each record and its bytecode together: name, length, then the
        // block. It has no place for locals, arguments or an entry offset, which is why shared
        // blocks are refused.
        if (old) {
            for (size_t i = 0; i < m_code.size(); ++i) {
                const Code& c = m_code[i];
                if (c.owner >= 0)
                    throw BuildError("older bytecode has no shared blocks ('" + c.name + "')");
                code.fixes.push_back({table + 4 * static_cast<uint32_t>(i), false, code.Pos(), "CODE"});
                code.StringRef(name(c.name));
                code.U32(static_cast<uint32_t>(c.assembled.bytes.size()));
                blockPos[c.name] = code.Pos();
                code.bytes.insert(code.bytes.end(), c.assembled.bytes.begin(), c.assembled.bytes.end());
            }
        } else {
            // The newer layout puts the blocks first and the 20-byte entries after them. Code that
            // shares a block is skipped here, so its bytes appear only once.
            for (const Code& c : m_code) {
                if (c.owner >= 0)
                    continue;
                blockPos[c.name] = code.Pos();
                code.bytes.insert(code.bytes.end(), c.assembled.bytes.begin(), c.assembled.bytes.end());
            }
            for (size_t i = 0; i < m_code.size(); ++i) {
                const Code& c = m_code[i];
                const Code& owner = c.owner >= 0 ? m_code[c.owner] : c;
                const uint32_t entry = code.Pos();
                code.fixes.push_back({table + 4 * static_cast<uint32_t>(i), false, entry, "CODE"});
                code.StringRef(name(c.name));
                // An entry that shares a block stores the length of the owner's whole block, not
                // the part from its label on.
                code.U32(static_cast<uint32_t>(owner.assembled.bytes.size()));
                code.bytes.push_back(static_cast<uint8_t>(c.locals));
                code.bytes.push_back(static_cast<uint8_t>(c.locals >> 8));
                code.bytes.push_back(static_cast<uint8_t>(c.arguments));
                code.bytes.push_back(static_cast<uint8_t>(c.arguments >> 8));
                // The distance counts from this word itself, which is 12 bytes into the entry, and
                // is negative because the blocks come first. A single 40-byte block at position 8
                // has its entry at 48, so the word is 8 - 60 = -52.
                const int64_t rel = static_cast<int64_t>(blockPos[owner.name]) - (entry + 12);
                code.U32(static_cast<uint32_t>(static_cast<int32_t>(rel)));
                code.U32(c.owner >= 0 ? owner.assembled.labels.at(c.entryLabel) : 0);
            }
        }

        // Occurrence chains, in file order.
        struct Occ {
            uint32_t pos;       // payload position of the instruction
            int32_t instance;
        };
        // The maps gather the uses by name, and the two vectors keep the order of first use, which
        // the maps would lose by sorting. Variables are told apart by name only, so uses with
        // different instance types share one chain.
        std::map<std::string, std::vector<Occ>> vars, funcs;
        std::vector<std::string> varOrder, funcOrder;
        for (const Code& c : m_code) {
            if (c.owner >= 0)
                continue;
            // Blocks were placed in the same order as this loop visits them. Positions in a chain
            // therefore grow, given that the assembler lists uses by offset, and the distances
            // below come out positive.
            const uint32_t base = blockPos[c.name];
            for (const auto& u : c.assembled.variables) {
                if (!vars.count(u.name))
                    varOrder.push_back(u.name);
                vars[u.name].push_back({base + u.offset, u.instanceType});
            }
            for (const auto& u : c.assembled.functions) {
                if (!funcs.count(u.name))
                    funcOrder.push_back(u.name);
                funcs[u.name].push_back({base + u.offset, 0});
            }
        }

        Payload vari;
        vari.tag = "VARI";
        if (!old) {
            // The largest locals count of any code goes into the chunk header; the older layout
            // has no header.
            uint32_t maxLocals = 0;
            for (const Code& c : m_code)
                maxLocals = std::max<uint32_t>(maxLocals, c.locals);
            vari.U32(0);
            vari.U32(static_cast<uint32_t>(varOrder.size()));
            vari.U32(maxLocals);
        }
        for (const std::string& v : varOrder) {
            const auto& occ = vars[v];
            for (size_t i = 0; i < occ.size(); ++i) {
                const uint32_t at = occ[i].pos + 4;
                // Each use holds the distance from its own instruction to the next one, and the
                // last use holds 0. Uses at 100, 140 and 200 get 40, 60 and 0.
                const uint32_t dist = i + 1 < occ.size() ? occ[i + 1].pos - occ[i].pos : 0;
                const uint32_t w = code.GetU32(at);
                // The distance shares its word with high bits set by the assembler, which must
                // survive: three bits in the older layout and four in the newer one. That leaves
                // 29 or 28 bits for the distance.
                code.SetU32(at, old ? (w & 0xE0000000u) | (dist & 0x1FFFFFFFu) : (w & 0xF0000000u) | (dist & 0x0FFFFFFFu));
            }
            vari.StringRef(name(v));
            if (!old) {
                // The instance type of the first use stands for the whole chain.
                vari.U32(static_cast<uint32_t>(occ[0].instance));
                vari.U32(0xFFFFFFFFu);
            }
            vari.U32(static_cast<uint32_t>(occ.size()));
            vari.ChunkRef("CODE", occ[0].pos);
        }

        Payload func;
        func.tag = "FUNC";
        if (!old)
            func.U32(static_cast<uint32_t>(funcOrder.size()));
        for (const std::string& f : funcOrder) {
            const auto& occ = funcs[f];
            for (size_t i = 0; i < occ.size(); ++i) {
                const uint32_t dist = i + 1 < occ.size() ? occ[i + 1].pos - occ[i].pos : 0;
                // Unlike for variables, the whole word is the distance, so nothing has to be kept
                // from it.
                code.SetU32(occ[i].pos + 4, dist);
            }
            func.StringRef(name(f));
            func.U32(static_cast<uint32_t>(occ.size()));
            // The start of the chain is the instruction in the older layout but the word after it
            // in the newer one. Variables point at the instruction in both.
            func.ChunkRef("CODE", old ? occ[0].pos : occ[0].pos + 4);
        }
        if (!old) {
            // After the functions the newer layout lists each code once, as a zero word and its
            // name.
            func.U32(static_cast<uint32_t>(m_code.size()));
            for (const Code& c : m_code) {
                func.U32(0);
                func.StringRef(name(c.name));
            }
        }
        // Moved only now, because the two loops above still write the chains into the code
        // payload.
        chunks.push_back(std::move(code));
        chunks.push_back(std::move(vari));
        chunks.push_back(std::move(func));
    }

    // STRG: records aligned to 4 bytes.
    {
        // Names must be interned before this point. A string added later would have neither a
        // record here nor a character position for the final patching.
        Payload p;
        p.tag = "STRG";
        p.U32(static_cast<uint32_t>(m_strings.size()));
        const uint32_t table = p.Pos();
        for (size_t i = 0; i < m_strings.size(); ++i)
            p.U32(0);
        std::vector<uint32_t> chars(m_strings.size());
        for (size_t i = 0; i < m_strings.size(); ++i) {
            p.fixes.push_back({table + 4 * static_cast<uint32_t>(i), false, p.Pos(), "STRG"});
            p.U32(static_cast<uint32_t>(m_strings[i].size()));
            // The table points at the length word, but references elsewhere point at the
            // characters four bytes later. With two strings the first record is at 12 and its
            // characters at 16; if it is two characters long, the next record is at 20.
            chars[i] = p.Pos();
            p.bytes.insert(p.bytes.end(), m_strings[i].begin(), m_strings[i].end());
            p.U8(0);
            p.Align4();
        }
        chunks.push_back(std::move(p));
        // String references resolve through this table.
        m_stringCharPos = std::move(chars);
    }

    // Added after the produced chunks, so that for a shared tag the produced one comes first.
    for (const auto& [tag, bytes] : m_rawChunks) {
        Payload p;
        p.tag = tag;
        p.bytes = bytes;
        chunks.push_back(std::move(p));
    }

    // Order: the chosen tags, each with every chunk of that tag (produced first, then raw).
    std::vector<std::string> order = m_order;
    // Only the default order makes room for unknown raw tags. Each goes directly before CODE, so
    // several keep the order in which they were added. With an order of the caller's own, raw tags
    // must be listed in it.
    if (order.empty()) {
        order = kDefaultOrder;
        for (const auto& [tag, bytes] : m_rawChunks)
            if (std::find(order.begin(), order.end(), tag) == order.end())
                order.insert(order.end() - 4, tag);
    }
    // Holds pointers into the chunk list, so no chunk may be added from here on.
    std::vector<const Payload*> placed;
    for (size_t i = 0; i < order.size(); ++i) {
        // A tag listed twice counts once, at its first place; otherwise its chunks would be
        // written again.
        if (std::find(order.begin(), order.begin() + static_cast<long>(i), order[i]) != order.begin() + static_cast<long>(i))
            continue;
        for (const Payload& p : chunks)
            if (p.tag == order[i])
                placed.push_back(&p);
    }

    std::map<std::string, uint32_t> payloadStart;
    uint32_t pos = 8;
    for (const Payload* p : placed) {
        // Only the first chunk of a tag is the base for references, so a raw chunk of the same tag
        // does not shift them.
        if (!payloadStart.count(p->tag))
            payloadStart[p->tag] = pos + 8;
        pos += 8 + static_cast<uint32_t>(p->bytes.size());
    }

    std::vector<uint8_t> file;
    file.reserve(pos);
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    file.insert(file.end(), {'F', 'O', 'R', 'M'});
    // The length of the form leaves out its own eight header bytes.
    put32(pos - 8);
    for (const Payload* p : placed) {
        for (char c : p->tag)
            file.push_back(static_cast<uint8_t>(c));
        put32(static_cast<uint32_t>(p->bytes.size()));
        const uint32_t start = static_cast<uint32_t>(file.size());
        file.insert(file.end(), p->bytes.begin(), p->bytes.end());
        for (const Payload::Fix& f : p->fixes) {
            // Stays 0 when the chunk referred to is not in the file, so a shortened chunk order
            // gives empty references and no error.
            uint32_t target = 0;
            if (f.isString) {
                if (payloadStart.count("STRG"))
                    target = payloadStart["STRG"] + m_stringCharPos[f.value];
            } else if (payloadStart.count(f.tag)) {
                target = payloadStart[f.tag] + f.value;
            }
            // Patches the copy in the file and not the payload, so the fix position is taken from
            // where this payload begins.
            Bytecode_SetWord(file.data(), start + f.pos, target);
        }
    }

    // Drops the positions of an earlier Build, which may no longer hold. Without a CODE chunk in
    // the file the map stays empty and CodeBlockOffset throws.
    m_blockOffsets.clear();
    if (payloadStart.count("CODE"))
        for (const Code& c : m_code)
            m_blockOffsets[c.name] = payloadStart["CODE"] + blockPos[c.owner >= 0 ? m_code[c.owner].name : c.name];
    return file;
}

uint32_t GameImage_Word(const std::vector<uint8_t>& image, uint32_t offset)
{
    // The sum is taken in 64 bits, since an offset such as 0xFFFFFFFE plus 4 would wrap to 2 in 32
    // bits and pass the test.
    if (static_cast<uint64_t>(offset) + 4 > image.size())
        throw BuildError("word at " + std::to_string(offset) + " lies outside the image");
    return Bytecode_Word(image.data(), offset);
}

// Replaces four existing bytes, low byte first, and leaves the size and the other words as they
// are. 0x11223344 is stored as 44 33 22 11.
void GameImage_SetWord(std::vector<uint8_t>& image, uint32_t offset, uint32_t value)
{
    if (static_cast<uint64_t>(offset) + 4 > image.size())
        throw BuildError("word at " + std::to_string(offset) + " lies outside the image");
    for (int i = 0; i < 4; ++i)
        image[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

BuiltChunk GameImage_FindChunk(const std::vector<uint8_t>& image, const char* tag)
{
    // Walks from header to header, starting behind the FORM header, by adding each stored length.
    // The position is 64 bits wide, so a large length ends the loop instead of wrapping back into
    // the image.
    for (uint64_t at = 8; at + 8 <= image.size();) {
        const uint32_t length = GameImage_Word(image, static_cast<uint32_t>(at + 4));
        if (std::memcmp(image.data() + at, tag, 4) == 0)
            return {static_cast<uint32_t>(at + 8), length};
        at += 8 + static_cast<uint64_t>(length);
    }
    // A missing chunk gives a value-initialized result and no error, so callers have to test for
    // it.
    return {};
}
