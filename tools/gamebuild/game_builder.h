#pragma once
// Game-data builder: collects a game's header, options, strings, code,
// scripts and lists, and writes a valid FORM game data file. Code is given
// in the listing syntax (see assembler.h); the builder links its variables
// and functions through the VARI and FUNC occurrence chains, its string
// literals through STRG, and chooses the current or the older layouts from
// the header's data version (below 15: older opcodes, code records and tables).
//
// Chunks the builder does not know are added raw with AddChunk; SetChunkOrder
// decides the order of chunks in the file (default: the usual order).

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "gamebuild/assembler.h"

struct BuildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct GameHeaderDesc {
    uint8_t debugOff = 1;
    uint8_t dataVersion = 17;
    std::string configName = "Default";
    int32_t lastInstanceId = 100000;
    int32_t lastTileId = 10000000;
    int32_t gameId = 0;
    std::string name = "Game";
    uint32_t major = 2, minor = 0, release = 0, build = 0;
    uint32_t width = 640, height = 480;
    uint32_t windowOptions = 0;
    uint64_t featureFlags = 0;
    uint32_t debuggerPort = 6502;
    std::vector<uint32_t> roomOrder;
    float gameSpeed = 60.0f;
};

struct OptionsDesc {
    bool newLayout = true;
    uint64_t flags = 0;        // option bits of the newer layout
    uint32_t windowColour = 0xFFFFFF;
    std::vector<std::pair<std::string, std::string>> constants;
};

// One event of an object: its type, subtype and the code entry it runs.
struct ObjectEventDesc {
    int32_t type = 0;
    int32_t subtype = 0;
    std::string codeName;
};

// The physics settings of an object (written from data version 6 on; the
// friction, awake and kinematic words from version 9): a shape (0 circle,
// 1 box, 2 polygon) given by its points in pixels (a circle: centre, then a
// point whose x is the radius).
struct ObjectPhysicsDesc {
    bool enabled = false;
    bool sensor = false;
    int32_t shape = 1;
    float density = 0.5f, restitution = 0.1f;
    int32_t group = 0;
    float linearDamping = 0.1f, angularDamping = 0.1f, friction = 0.2f;
    bool awake = true, kinematic = false;
    std::vector<std::pair<float, float>> points;
};

// An object of the OBJT chunk. The parent is given by index (-1 none).
struct ObjectDesc {
    std::string name;
    int32_t sprite = -1;
    bool visible = true;
    bool managed = false;
    bool solid = false;
    int32_t depth = 0;
    bool persistent = false;
    int32_t parent = -1;
    int32_t mask = -1;
    ObjectPhysicsDesc physics;
    std::vector<ObjectEventDesc> events;
};

struct SequenceDesc;

// The skeleton of a skeleton sprite (sprite kind 2, newer layout only): the
// Spine JSON (data version 4.0) and atlas texts, written scrambled the way
// the runner reads them, and one page record {width, height} per atlas
// page. The sprite's frames are then its atlas pages: `frames` counts them
// and `frameEntries` gives each page's texture-page entry.
struct SkeletonSpriteDesc {
    std::string json, atlas;
    std::vector<std::pair<int32_t, int32_t>> pages;
};

// A bitmap sprite of the SPRT chunk. Masks are one per entry, each `height`
// rows of `width` characters ('#' solid). The record takes the newer layout
// (with its record version) in games of major version 2 or more unless
// `oldLayout` is set; a nine-slice needs record version 3.
struct SpriteDesc {
    std::string name;
    int32_t width = 1, height = 1;
    int32_t xorigin = 0, yorigin = 0;
    int32_t bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    int32_t bboxMode = 0;
    int32_t maskKind = 1;   // 0 rectangle, 1 precise, 2 rotated rectangle
    int32_t frames = 1;
    bool oldLayout = false;
    int32_t recordVersion = 1;
    float frameSpeed = 15.0f;
    int32_t frameSpeedType = 0;
    bool hasNineSlice = false;
    int32_t nineSlice[10] = {};   // left, top, right, bottom, enabled, five tile modes
    std::vector<std::vector<std::string>> masks;
    // Texture-page entries of the frames (indices into the builder's entry
    // list); frames past the list have no entry.
    std::vector<int32_t> frameEntries;
    // The sequence the sprite is built on (at most one); written as the
    // record's sequence block from record version 2 on.
    std::vector<SequenceDesc> sequence;
    // A skeleton sprite when its JSON text is set (see SkeletonSpriteDesc).
    SkeletonSpriteDesc skeleton;
};

// A texture page of the TXTR chunk: an encoded image inside the file, or,
// without one, a page kept in a file of its own.
struct TexturePageDesc {
    std::vector<uint8_t> image;
    int32_t width = 1, height = 1;
    uint32_t flags = 0;
    int32_t mipLevels = 0;
    int32_t pageInGroup = 0;
};

// A texture-page entry of the TPAG chunk: where a frame lies on a page
// (`page` is the TXTR record index) and where it sits in the frame.
struct TexturePageEntryDesc {
    int16_t x = 0, y = 0, width = 0, height = 0;
    int16_t xOffset = 0, yOffset = 0, cropWidth = 0, cropHeight = 0;
    int16_t frameWidth = 0, frameHeight = 0;
    int16_t page = 0;
};

// A PNG of width x height pixels of one colour (0xAABBGGRR).
std::vector<uint8_t> BuildSolidPng(int32_t width, int32_t height, uint32_t colour);
// A PNG of width x height pixels given as 0xAABBGGRR words, rows top to bottom.
std::vector<uint8_t> BuildPng(int32_t width, int32_t height, const std::vector<uint32_t>& pixels);

// A font of the FONT chunk: its glyphs are rectangles of a texture page
// entry (an index into the builder's entry list, -1 none).
struct FontGlyphDesc {
    uint16_t character = 0;
    int16_t x = 0, y = 0, w = 0, h = 0, shift = 0, offset = 0;
};

struct FontDesc {
    std::string name, displayName;
    float size = 12.0f;
    bool bold = false, italic = false;
    int32_t first = 32, last = 127;
    int32_t charset = 0, antialias = 1;
    int32_t entry = -1;
    float scaleX = 1.0f, scaleY = 1.0f;
    int32_t ascenderOffset = 0, ascender = 0;
    std::vector<FontGlyphDesc> glyphs;   // ascending by character
};

// One program of a game shader, written in the engine's program container:
// its GLSL code, at most one constant buffer holding its uniforms (none when
// `block` is empty), its samplers (slots in order) and its vertex input
// semantics, each with its semantic index after it ("TEXCOORD1"; none for 0).
struct ShaderUniformDesc {
    std::string name;
    uint32_t offset = 0, size = 0, columns = 4, elements = 0;
};

struct ShaderProgramDesc {
    std::string code;
    std::string block;
    uint32_t blockSize = 0;
    std::vector<ShaderUniformDesc> uniforms;
    std::vector<std::string> samplers, inputs;
};
std::vector<uint8_t> BuildShaderProgram(const ShaderProgramDesc& program);

// A shader of the SHDR chunk: its name, type word, programs and vertex
// attribute names.
struct ShaderDesc {
    std::string name;
    uint32_t type = 0;
    ShaderProgramDesc vertex, pixel;
    std::vector<std::string> attributes;
};

// An image of the EMBI chunk: a name and a texture page entry (an index into
// the builder's entry list).
struct EmbeddedImageDesc {
    std::string name;
    int32_t entry = 0;
};

// A background of the BGND chunk: its image is a texture-page entry (an
// index into the builder's entries, -1 none). A tile set (layer games) also
// gives its tile size, separators, columns, frames per tile, tile count,
// animation frame time in microseconds and the drawn tile of every frame
// of every tile index (tile count x frames per tile entries).
struct BackgroundDesc {
    std::string name;
    int32_t entry = -1;
    bool tileset = false;
    int32_t tileWidth = 0, tileHeight = 0, separatorX = 0, separatorY = 0, columns = 1;
    int32_t framesPerTile = 1, tileCount = 0;
    int64_t frameLength = 0;
    std::vector<uint32_t> frames;
};

// A texture group of the TGIN chunk: its name, where its page files lie
// (load type 1: page files of their own; 0: pages inside the file) and its
// lists of texture pages (TXTR record indices), sprites, fonts and tilesets.
struct TextureGroupDesc {
    std::string name, directory, extension;
    int32_t loadType = 0;
    std::vector<int32_t> pages, sprites, fonts, tilesets;
};

// A placed instance of a room. Id 0 takes the next id after the header's
// last instance id (which the build then raises past every placed id).
struct RoomInstanceDesc {
    int32_t x = 0, y = 0;
    int32_t object = -1;
    int32_t id = 0;
    std::string creationCode, preCreationCode;   // code entry names, empty for none
    float xscale = 1.0f, yscale = 1.0f, imageSpeed = 1.0f;
    int32_t imageIndex = 0;
    uint32_t colour = 0xFFFFFFFF;
    float angle = 0.0f;
};

// A layer of a room: type 1 background, 2 instances, 3 assets, 4 tilemap,
// 6 effect. An instances layer lists the placed instances put on it.
struct RoomLayerDesc {
    std::string name;
    int32_t id = 0;
    int32_t type = 2;
    int32_t depth = 0;
    float x = 0.0f, y = 0.0f, hspeed = 0.0f, vspeed = 0.0f;
    bool visible = true;
    std::vector<size_t> instances;   // indices into the room's instances
    // A background layer: shown when it has a sprite or a colour; the
    // sprite tiled across the room in both directions or stretched over it.
    bool backgroundShown = false;
    int32_t backgroundSprite = -1;
    bool tiled = false, stretch = false;
    uint32_t backgroundColour = 0xFFFFFFFF;   // 0xAABBGGRR
    // The layer's effect: its type name (none when empty) and parameter
    // entries {kind (0 float, 1 colour "#AABBGGRR", 2 sampler), name, value text}.
    std::string effectType;
    struct EffectParam {
        int32_t kind = 0;
        std::string name, value;
    };
    std::vector<EffectParam> effectParams;
    // Named sprite elements of an asset layer (type 3), scale 1, white,
    // opaque, image 0.
    struct SpriteElement {
        std::string name;
        int32_t sprite = 0, x = 0, y = 0;
    };
    std::vector<SpriteElement> sprites;
};

// A legacy background slot of a room record.
struct RoomBackgroundDesc {
    bool visible = false, foreground = false;
    int32_t index = -1;
    int32_t x = 0, y = 0;
    bool tileH = true, tileV = true;
    int32_t hspeed = 0, vspeed = 0;
    bool stretch = false;
};

// A view of a room record.
struct RoomViewDesc {
    bool visible = false;
    int32_t x = 0, y = 0, width = 640, height = 480;
    int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
    int32_t borderH = 32, borderV = 32, speedH = -1, speedV = -1;
    int32_t object = -1;
};

struct RoomDesc {
    std::string name, caption;
    int32_t width = 640, height = 480, speed = 30;
    bool persistent = false;
    uint32_t colour = 0;
    bool showColour = true;
    std::string creationCode;
    uint16_t flags = 0;
    // A physics world for the room: metres per pixel and gravity.
    bool physicsWorld = false;
    float pixelsToMetres = 0.1f;
    float gravityX = 0.0f, gravityY = 10.0f;
    int16_t format = 2;   // 2 or more: the record carries its layer list
    std::vector<RoomInstanceDesc> instances;
    std::vector<RoomLayerDesc> layers;
    // Written as the background and view lists when not empty.
    std::vector<RoomBackgroundDesc> backgrounds;
    std::vector<RoomViewDesc> views;
};

// An extension package of the EXTN chunk: its files with their functions,
// and its options (values written base64-encoded as given).
struct ExtensionFunctionDesc {
    std::string name, externalName;
    int32_t id = 0;
    int32_t kind = 1;
    int32_t resultType = 2;             // 1 text, 2 number
    std::vector<int32_t> argumentTypes; // one code per declared argument
};

struct ExtensionFileDesc {
    std::string fileName, initName, finalName;   // empty names are written as no text
    int32_t kind = 1;
    std::vector<ExtensionFunctionDesc> functions;
};

struct ExtensionOptionDesc {
    std::string name, base64Value;
    int32_t kind = 2;                   // 0 boolean, 1 number, 2 string
};

struct ExtensionDesc {
    std::string key, name, third;
    std::vector<ExtensionFileDesc> files;
    std::vector<ExtensionOptionDesc> options;
};

struct LanguageDesc {
    std::string name, region;
    std::vector<std::string> texts;
};

// A timeline of the TMLN chunk: its moments in ascending step order, each
// with the code entry it runs (an empty name: a moment without code).
struct TimelineMomentDesc {
    int32_t step = 0;
    std::string codeName;
};

struct TimelineDesc {
    std::string name;
    std::vector<TimelineMomentDesc> moments;
};

// A path of the PATH chunk: kind 1 smooth (else straight), closed flag,
// precision and the control points {x, y, speed}.
struct PathPointDesc {
    float x = 0, y = 0, speed = 100;
};

struct PathDesc {
    std::string name;
    int32_t kind = 0;
    bool closed = true;
    int32_t precision = 4;
    std::vector<PathPointDesc> points;
};

// An animation curve of the ACRV chunk: its channels {name, type (0 linear,
// 1 Catmull-Rom, 2 Bezier), iterations, points {posx, value, incoming
// handle x, y, outgoing handle x, y}}.
struct CurvePointDesc {
    float posx = 0, value = 0, inX = 0, inY = 0, outX = 0, outY = 0;
};

struct CurveChannelDesc {
    std::string name;
    int32_t type = 0;
    int32_t iterations = 16;
    std::vector<CurvePointDesc> points;
};

struct CurveDesc {
    std::string name;
    std::vector<CurveChannelDesc> channels;
};

// A sequence of the SEQN chunk. Keyframe channels carry their values as
// the words of their record after the channel number (texts as strings,
// reals as floats); a real or colour channel may embed a curve of `curves`
// by name. Tracks name their parent by position in `tracks` (-1: top level)
// and are written in declaration order within each list.
struct SequenceValueDesc {
    enum Kind { INT, REAL, TEXT } kind = INT;
    int64_t number = 0;
    double real = 0;
    std::string text;
};

struct SequenceChannelDesc {
    int32_t channel = 0;
    std::vector<SequenceValueDesc> values;
    std::string embeddedCurve;  // real and colour channels: a curve of `curves` embedded after the record
};

struct SequenceKeyframeDesc {
    float key = 0, length = 0;
    bool stretch = false;
    std::vector<SequenceChannelDesc> channels;
};

struct SequenceTrackDesc {
    std::string typeName;  // "RealTrack", "GroupTrack" ...; stored behind two leading characters
    std::string name;
    int32_t parent = -1;
    int32_t subType = 0, traits = 0;
    bool appliesOnce = false;
    int32_t interpolation = 0;
    std::vector<std::vector<uint32_t>> tags;  // each: kind, then its words
    std::vector<std::string> ownedCurves;     // curves of `curves`, embedded as "ZKAnimCurve" resources
    std::vector<std::string> otherResources;  // resource names without a block
    std::vector<SequenceKeyframeDesc> keyframes;
};

struct SequenceDesc {
    std::string name;
    int32_t loopmode = 0;
    float speed = 30, length = 60, volume = 1;
    int32_t speedType = 0, xorigin = 0, yorigin = 0;
    std::vector<SequenceKeyframeDesc> messages;  // channel values: the message texts
    std::vector<SequenceKeyframeDesc> moments;   // channel values: at most one function name
    std::vector<std::pair<int32_t, std::string>> events;  // event index, function name
    std::vector<SequenceTrackDesc> tracks;
};

// The tags of one asset in the TAGS chunk: its asset type code, its index
// and its tag texts in order.
struct AssetTagsDesc {
    int32_t type = 0;
    int32_t index = 0;
    std::vector<std::string> tags;
};

// A sound of the SOND chunk with its embedded file (a WAVE file built from
// PCM bytes, or raw bytes such as an Ogg file) in the AUDO chunk; kind 101
// is an uncompressed WAVE sound.
struct SoundDesc {
    std::string name;
    int32_t kind = 101;
    float volume = 1.0f;
    int32_t group = 0;
    std::string file;
    std::vector<uint8_t> data;
};

// A WAVE file holding the PCM bytes.
std::vector<uint8_t> BuildWaveFile(uint32_t rate, uint16_t channels, uint16_t bits, const std::vector<uint8_t>& pcm);
// A WAVE file of a sine tone fading out: 16-bit mono at `rate` samples per second.
std::vector<uint8_t> BuildToneWave(uint32_t rate, uint32_t frequency, uint32_t milliseconds);

class GameBuilder {
public:
    // Made and copied in game_builder.cpp: the members are many large lists.
    GameBuilder();
    ~GameBuilder();
    GameBuilder(const GameBuilder&);
    GameBuilder(GameBuilder&&) noexcept;
    GameBuilder& operator=(const GameBuilder&);
    GameBuilder& operator=(GameBuilder&&) noexcept;

    GameHeaderDesc header;
    OptionsDesc options;
    bool writeOptions = true;
    std::vector<std::string> languageEntries;
    std::vector<LanguageDesc> languages;
    // Objects by index; the OBJT chunk is written when there is at least one.
    std::vector<ObjectDesc> objects;
    // Index of an object by name.
    int32_t ObjectIndex(const std::string& name) const;
    // Sprites by index; the SPRT chunk is written when there is at least one.
    std::vector<SpriteDesc> sprites;
    // Backgrounds and tile sets by index; the BGND chunk is written when
    // there is at least one.
    std::vector<BackgroundDesc> backgrounds;
    // Rooms by index; the ROOM chunk is written when there is at least one,
    // and without a room order every room is in it in index order.
    std::vector<RoomDesc> rooms;
    // Extension packages; the EXTN chunk is written when there is at least one.
    std::vector<ExtensionDesc> extensions;
    // Timelines by index; the TMLN chunk is written when there is at least one.
    std::vector<TimelineDesc> timelines;
    // Paths by index; the PATH chunk is written when there is at least one.
    std::vector<PathDesc> paths;
    // Animation curves by index; the ACRV chunk is written when there is at least one.
    std::vector<CurveDesc> curves;
    // Sequences by index; the SEQN chunk is written when there is at least one.
    std::vector<SequenceDesc> sequences;
    // Tagged assets; the TAGS chunk is written when there is at least one.
    std::vector<AssetTagsDesc> assetTags;
    // Sounds by index; the SOND and AUDO chunks are written when there is at least one.
    std::vector<SoundDesc> sounds;
    // Audio group names by index (group 0 is the game data's own); the AGRP
    // chunk is written when there is at least one.
    std::vector<std::string> audioGroups;
    // The file "audiogroup<group>.dat" beside the game: an AUDO chunk holding
    // the embedded files of the group's sounds, in sound order.
    std::vector<uint8_t> AudioGroupFile(int32_t group) const;
    // Texture pages and page entries; the TXTR and TPAG chunks are written
    // when there is at least one.
    std::vector<TexturePageDesc> texturePages;
    std::vector<TexturePageEntryDesc> texturePageEntries;
    // Fonts, shaders and embedded images by index; the FONT, SHDR and EMBI
    // chunks are written when there is at least one.
    std::vector<FontDesc> fonts;
    std::vector<ShaderDesc> shaders;
    std::vector<EmbeddedImageDesc> embeddedImages;
    // Effect and filter types by name with their JSON descriptions; the FEDS
    // chunk is written when there is at least one.
    std::vector<std::pair<std::string, std::string>> effectTypes;
    // Texture groups; the TGIN chunk (ahead of the pages) is written when
    // there is at least one.
    std::vector<TextureGroupDesc> textureGroups;

    // Adds a font named `name` cut from a texture page of its own holding
    // the runner's built-in proportional glyph picture (characters 32 to
    // 136, white glyphs with their coverage as alpha).
    void AddPictureFont(const std::string& name);

    // Index of a string in STRG, adding it once.
    uint32_t AddString(const std::string& text);

    // Adds a code entry assembled from listing text. `argumentsWord` holds
    // the argument count in bits 0-12 and the code flags in bits 13-15.
    void AddCode(const std::string& name, const std::string& assembly, uint16_t locals = 0,
                 uint16_t argumentsWord = 0);
    // Adds a code entry that runs inside another entry's block from a label.
    void AddCodeInBlock(const std::string& name, const std::string& blockOwner, const std::string& entryLabel,
                        uint16_t locals = 0, uint16_t argumentsWord = 0);
    // Index of a code entry by name.
    uint32_t CodeIndex(const std::string& name) const;

    // A constructor script carries the constructor mark (bit 31 of its code index).
    void AddScript(const std::string& name, const std::string& codeName, bool constructor = false);
    void AddEmptyScriptSlot();
    void AddGlobalInit(const std::string& codeName);
    void AddGameEnd(const std::string& codeName);
    void AddFeature(const std::string& name);
    void AddChunk(const std::string& tag, const std::vector<uint8_t>& payload);
    void SetChunkOrder(const std::vector<std::string>& tags);

    std::vector<uint8_t> Build();

    // After Build: file offset of the first word of a code entry's block,
    // and of a label inside it.
    uint32_t CodeBlockOffset(const std::string& name) const;
    uint32_t LabelOffset(const std::string& codeName, const std::string& label) const;

private:
    struct Code {
        std::string name;
        AssembledCode assembled;
        int owner = -1;  // index of the code whose block this entry runs in, -1 for its own
        std::string entryLabel;
        uint16_t locals = 0;
        uint16_t arguments = 0;
    };
    struct Script {
        bool empty = false;
        std::string name, codeName;
        bool constructor = false;
    };

    bool OldLayout() const { return header.dataVersion < 15; }

    std::vector<std::string> m_strings;
    std::map<std::string, uint32_t> m_stringIndex;
    std::vector<Code> m_code;
    std::vector<Script> m_scripts;
    std::vector<std::string> m_globalInit, m_gameEnd, m_features;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> m_rawChunks;
    std::vector<std::string> m_order;
    std::map<std::string, uint32_t> m_blockOffsets;
    std::vector<uint32_t> m_stringCharPos;
};

// Where a chunk of a built image lies: the file offset of the first payload
// with the tag (0 when there is none) and its length.
struct BuiltChunk {
    uint32_t payload = 0;
    uint32_t length = 0;
};
BuiltChunk GameImage_FindChunk(const std::vector<uint8_t>& image, const char* tag);
// Little-endian words of a built image, for tests that inspect or damage it.
uint32_t GameImage_Word(const std::vector<uint8_t>& image, uint32_t offset);
void GameImage_SetWord(std::vector<uint8_t>& image, uint32_t offset, uint32_t value);

// Reads a game description (see description.cpp for the format) into a builder.
void GameDescription_Parse(const std::string& text, GameBuilder& builder);
