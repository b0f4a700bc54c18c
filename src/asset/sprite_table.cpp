/*
 * Keeps the game's sprites in a table addressed by index, with a second way in by name. SPRT_Load
 * fills it from the data file, and sprites made later are appended at the end. A deleted sprite
 * leaves an empty slot, so the indices of the others hold; Sprite_Occupy can fill that slot again.
 * Name texts live in the table itself, and both the sprites and the name lookup refer to them, so
 * a change to one has to be carried through to the others.
 */
#include "asset/sprite_table.h"

#include "asset/vector_data.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "core/load_save_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// sprites and names run in parallel, and a slot has both or neither. Each name sits in its own
// allocation because byName keys and CSprite::name point at its characters, which must not move
// when the vectors grow.
struct SpriteTable {
    std::vector<std::unique_ptr<CSprite>> sprites;
    std::vector<std::unique_ptr<std::string>> names;
    std::unordered_map<std::string_view, int32_t> byName;
};

SpriteTable g_Sprites;
// The file the sprites' texture-entry offsets point into.
SpriteDataSource g_Source;

// Copies the bytes, as the offset need not be aligned. There is no range check: the caller must
// know that four bytes from offset lie inside the file.
uint32_t Word(const SpriteDataSource& source, uint32_t offset)
{
    uint32_t v;
    std::memcpy(&v, source.image + offset, 4);
    return v;
}

// The name text of a record: a string inside the file, or empty.
std::string RecordName(const SpriteDataSource& source, uint32_t record, std::string* error)
{
    const uint32_t text = Word(source, record);
    if (text == 0)
        return {};
    // The terminator is searched for within the rest of the file, so text that runs off the end is
    // refused before it is read as a C string.
    if (text >= source.size || !std::memchr(source.image + text, 0, source.size - text)) {
        *error = "the name of the record at " + std::to_string(record) + " lies outside the file";
        return {};
    }
    return reinterpret_cast<const char*>(source.image + text);
}

} // namespace

// Builds the table from a chunk holding a count and then that many record offsets. The old table
// goes first, and any failure leaves an empty table, not a partly filled one.
bool SPRT_Load(const SpriteDataSource& source, uint32_t payload, uint32_t length, std::string* error)
{
    Sprite_ResetTable();
    g_Source = source;
    // Subtracting from the size, after payload is known not to exceed it, avoids the unsigned wrap
    // that payload + length could give.
    if (length < 4 || payload > source.size || length > source.size - payload) {
        *error = "the chunk is too short for its sprite count";
        return false;
    }
    const uint32_t count = Word(source, payload);
    // Dividing the length avoids overflow in 4 * count: a chunk of 12 bytes has room for 2
    // offsets, so a count of 3 is refused.
    if (count > (length - 4) / 4) {
        *error = "the chunk is too short for its " + std::to_string(count) + " sprite offsets";
        return false;
    }
    g_Sprites.sprites.resize(count);
    g_Sprites.names.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = Word(source, payload + 4 + 4 * i);
        // An offset of 0 marks an unused index. Its slot stays empty and Sprite_Get returns null
        // for it.
        if (record == 0)
            continue;
        if (record > source.size - 4) {
            *error = "sprite " + std::to_string(i) + ": record offset " + std::to_string(record) +
                     " lies outside the file";
            Sprite_ResetTable();
            return false;
        }
        std::string nameError;
        auto name = std::make_unique<std::string>(RecordName(source, record, &nameError));
        auto sprite = std::make_unique<CSprite>();
        sprite->name = name->c_str();
        if (nameError.empty()) {
            try {
                sprite->LoadFromRecord(source, record);
            } catch (const SpriteDataError& e) {
                nameError = e.message;
            }
        }
        if (!nameError.empty()) {
            *error = "sprite " + std::to_string(i) + ": " + nameError;
            Sprite_ResetTable();
            return false;
        }
        sprite->index = static_cast<int32_t>(i);
        sprite->name = name->c_str();
        // With duplicate names the later sprite wins the lookup, yet the key goes on viewing the
        // first one's text. Sprite_Delete has to allow for that.
        g_Sprites.byName[*name] = static_cast<int32_t>(i);
        g_Sprites.sprites[i] = std::move(sprite);
        g_Sprites.names[i] = std::move(name);
    }
    return true;
}

void Sprite_ResetTable()
{
    // The lookup goes first because its keys view the texts in names, and names go last because
    // the sprites point at them.
    g_Sprites.byName.clear();
    g_Sprites.sprites.clear();
    g_Sprites.names.clear();
}

const SpriteDataSource& Sprite_DataSource()
{
    return g_Source;
}

// Counts slots, including empty ones, so it is the bound for indices and the index of the next
// sprite appended, not the number of live sprites.
int32_t Sprite_Count()
{
    return static_cast<int32_t>(g_Sprites.sprites.size());
}

CSprite* Sprite_Get(int32_t index)
{
    if (index < 0 || index >= Sprite_Count())
        return nullptr;
    return g_Sprites.sprites[static_cast<size_t>(index)].get();
}

bool Sprite_Exists(int32_t index)
{
    return Sprite_Get(index) != nullptr;
}

int32_t Sprite_Find(const char* name)
{
    if (name == nullptr)
        return -1;
    const auto it = g_Sprites.byName.find(name);
    return it == g_Sprites.byName.end() ? -1 : it->second;
}

const char* Sprite_GetName(int32_t index)
{
    const CSprite* sprite = Sprite_Get(index);
    return sprite && sprite->name ? sprite->name : "<undefined>";
}

// Empties the slot without removing it, as erasing would shift the index of each later sprite.
bool Sprite_Delete(int32_t index)
{
    if (!Sprite_Exists(index))
        return false;
    const size_t slot = static_cast<size_t>(index);
    if (const std::string* name = g_Sprites.names[slot].get()) {
        // Another slot of the same name keeps its entry, re-keyed on its own
        // name text since the key may view the text freed below.
        const auto it = g_Sprites.byName.find(*name);
        if (it != g_Sprites.byName.end()) {
            const int32_t owner = it->second;
            g_Sprites.byName.erase(it);
            if (owner != index && Sprite_Exists(owner))
                g_Sprites.byName.emplace(*g_Sprites.names[static_cast<size_t>(owner)], owner);
        }
    }
    g_Sprites.sprites[slot]->FreeTextures();
    g_Sprites.sprites[slot].reset();
    g_Sprites.names[slot].reset();
    return true;
}

// Appends a copy under a generated name and returns its index, or -1 when there is nothing to
// copy.
int32_t Sprite_Duplicate(int32_t index)
{
    const CSprite* source = Sprite_Get(index);
    if (source == nullptr)
        return -1;
    const int32_t copy = Sprite_Count();
    auto name = std::make_unique<std::string>("__newsprite" + std::to_string(copy));
    auto sprite = std::make_unique<CSprite>();
    sprite->Assign(*source);
    // A copy of a sprite of the game data takes its frames' pixels from the
    // texture pages and then owns its frames like a sprite made at run time.
    if (sprite->bitmaps.empty() && sprite->CreateBitmapsFromTextures()) {
        // Once the pixels are held in bitmaps the page entries are dropped; GenerateMasks, for
        // one, refuses a sprite that still has them. If the pixels could not be read, the copy
        // keeps using the pages.
        sprite->texture_entries.clear();
        sprite->InitTextures();
    }
    sprite->index = copy;
    sprite->name = name->c_str();
    // emplace would leave an existing entry of this name alone, so that one is erased first. The
    // name then leads to the new sprite and its key views the new text.
    g_Sprites.byName.erase(*name);
    g_Sprites.byName.emplace(*name, copy);
    g_Sprites.sprites.push_back(std::move(sprite));
    g_Sprites.names.push_back(std::move(name));
    return copy;
}

bool Sprite_Assign(int32_t destination, int32_t source)
{
    CSprite* to = Sprite_Get(destination);
    const CSprite* from = Sprite_Get(source);
    if (to == nullptr || from == nullptr)
        return false;
    to->Assign(*from);
    // The destination keeps its own identity whatever Assign copied: its slot's index and its
    // slot's name text.
    to->index = destination;
    to->name = g_Sprites.names[static_cast<size_t>(destination)]->c_str();
    return true;
}

namespace {

// The file a script names: the save area's copy when there is one, else the
// readable one; empty when neither exists.
std::string ResolveSpriteFile(const char* file)
{
    if (LoadSave_ExistsInSaveArea(file)) return LoadSave_SavePath(file);
    if (LoadSave_ExistsForRead(file)) return LoadSave_ReadPath(file);
    return {};
}

// Lowers the case of the text alone, so the suffix must be passed in lower case.
bool EndsWithNoCase(const std::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i]) return false;
    return true;
}

// A vector sprite file (".hvs") read whole into the sprite.
bool LoadVectorFile(CSprite& sprite, const std::string& path, int32_t xorigin, int32_t yorigin)
{
    int32_t size = 0;
    uint8_t* data = LoadSave_ReadFile(path.c_str(), &size);
    if (data == nullptr) return false;
    // The origin flag is cleared before loading, while the type changes to vector after success
    // alone.
    sprite.vector_from_data = false;
    const bool loaded = VectorSprite_Load(sprite, data, static_cast<size_t>(std::max(size, 0)), xorigin, yorigin);
    MemoryManager::Free(data);
    if (loaded) sprite.type = SPRITE_VECTOR;
    return loaded;
}

} // namespace

// The sprite joins the table once it has loaded, so a failure returns -1 without using up an
// index. It is loaded without precise masks and collides by its box until masks are generated.
int32_t Sprite_Add(const char* file, int32_t frames, bool removeBackground, bool smooth, int32_t xorigin,
                   int32_t yorigin)
{
    if (file == nullptr) return -1;
    const std::string path = ResolveSpriteFile(file);
    if (path.empty()) return -1;
    const int32_t index = Sprite_Count();
    auto name = std::make_unique<std::string>("__newsprite" + std::to_string(index));
    auto sprite = std::make_unique<CSprite>();
    sprite->name = name->c_str();
    const bool loaded = EndsWithNoCase(path, ".hvs")
                            ? LoadVectorFile(*sprite, path, xorigin, yorigin)
                            : sprite->LoadFromFile(path.c_str(), frames, false, removeBackground, smooth, xorigin,
                                                   yorigin);
    if (!loaded) {
        sprite->FreeTextures();
        return -1;
    }
    sprite->index = index;
    g_Sprites.byName.erase(*name);
    g_Sprites.byName.emplace(*name, index);
    g_Sprites.sprites.push_back(std::move(sprite));
    g_Sprites.names.push_back(std::move(name));
    return index;
}

// Works on any slot in range, including an emptied one, which Sprite_Occupy fills first. Unlike
// Sprite_Add it asks for precise masks.
bool Sprite_Replace(int32_t index, const char* file, int32_t frames, bool removeBackground, bool smooth,
                    int32_t xorigin, int32_t yorigin)
{
    if (index < 0 || index >= Sprite_Count() || file == nullptr) return false;
    const std::string path = ResolveSpriteFile(file);
    if (path.empty()) return false;
    // Decoded into a fresh sprite first, so a failure leaves the old one whole.
    CSprite loaded;
    if (!loaded.LoadFromFile(path.c_str(), frames, true, removeBackground, smooth, xorigin, yorigin)) {
        loaded.FreeTextures();
        return false;
    }
    CSprite* sprite = Sprite_Occupy(index);
    // The old textures are known through the old sprite's entries alone, so they are freed before
    // the assignment overwrites those.
    sprite->FreeTextures();
    *sprite = std::move(loaded);
    // The moved-in sprite was never in the table, so the slot's index and name are given to it
    // here.
    sprite->index = index;
    sprite->name = g_Sprites.names[static_cast<size_t>(index)]->c_str();
    return true;
}

// Returns the sprite at an index, making a blank one if the slot was emptied. An index out of
// range gives null; the table is not grown.
CSprite* Sprite_Occupy(int32_t index)
{
    if (index < 0 || index >= Sprite_Count()) return nullptr;
    const size_t slot = static_cast<size_t>(index);
    if (!g_Sprites.names[slot]) {
        g_Sprites.names[slot] = std::make_unique<std::string>("__newsprite" + std::to_string(index));
        // Unlike the functions that append, this leaves an existing entry of the same name with
        // its present owner.
        g_Sprites.byName.emplace(*g_Sprites.names[slot], index);
    }
    if (!g_Sprites.sprites[slot]) {
        g_Sprites.sprites[slot] = std::make_unique<CSprite>();
        g_Sprites.sprites[slot]->index = index;
        g_Sprites.sprites[slot]->name = g_Sprites.names[slot]->c_str();
    }
    return g_Sprites.sprites[slot].get();
}

int32_t Sprite_AddNew()
{
    const int32_t index = Sprite_Count();
    auto name = std::make_unique<std::string>("__newsprite" + std::to_string(index));
    auto sprite = std::make_unique<CSprite>();
    sprite->index = index;
    sprite->name = name->c_str();
    g_Sprites.byName.erase(*name);
    g_Sprites.byName.emplace(*name, index);
    g_Sprites.sprites.push_back(std::move(sprite));
    g_Sprites.names.push_back(std::move(name));
    return index;
}

// Turns an existing sprite into one opaque white frame of 64 x 64, solid throughout. The index
// comes back unchanged even when there is no sprite there.
int32_t Sprite_FillPlaceholder(int32_t index)
{
    constexpr int32_t kSide = 64;
    if (CSprite* sprite = Sprite_Get(index)) {
        const std::vector<uint8_t> white(static_cast<size_t>(kSide) * kSide * 4, 0xFF);
        sprite->CreateFromBitmap(white.data(), kSide, kSide, false, false, 0, 0);
    }
    return index;
}
