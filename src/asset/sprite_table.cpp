#include "asset/sprite_table.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

struct SpriteTable {
    std::vector<std::unique_ptr<CSprite>> sprites;
    std::vector<std::unique_ptr<std::string>> names;
    std::unordered_map<std::string_view, int32_t> byName;
};

SpriteTable g_Sprites;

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
    if (text >= source.size || !std::memchr(source.image + text, 0, source.size - text)) {
        *error = "the name of the record at " + std::to_string(record) + " lies outside the file";
        return {};
    }
    return reinterpret_cast<const char*>(source.image + text);
}

} // namespace

bool SPRT_Load(const SpriteDataSource& source, uint32_t payload, uint32_t length, std::string* error)
{
    Sprite_ResetTable();
    if (length < 4 || payload > source.size || length > source.size - payload) {
        *error = "the chunk is too short for its sprite count";
        return false;
    }
    const uint32_t count = Word(source, payload);
    if (count > (length - 4) / 4) {
        *error = "the chunk is too short for its " + std::to_string(count) + " sprite offsets";
        return false;
    }
    g_Sprites.sprites.resize(count);
    g_Sprites.names.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = Word(source, payload + 4 + 4 * i);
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
        g_Sprites.byName[*name] = static_cast<int32_t>(i);
        g_Sprites.sprites[i] = std::move(sprite);
        g_Sprites.names[i] = std::move(name);
    }
    return true;
}

void Sprite_ResetTable()
{
    g_Sprites.byName.clear();
    g_Sprites.sprites.clear();
    g_Sprites.names.clear();
}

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
