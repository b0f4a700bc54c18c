/*
 * Parses atlas text into two linked lists owned by spAtlas, pages and regions, both in text order.
 * LineReader cuts the text into lines, and ReadEntry tells settings from names by the colon.
 * spAtlas_create drives both: it fills a page, hands it to the texture hook, then reads its
 * regions. That order matters, because FinishRegion divides by the page size, which the hook may
 * have changed. Names are duplicated, so the text can be freed once parsing ends.
 */
#include "skeleton/atlas.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Shared by all atlases of the process: if the hooks change while an atlas is alive, its pages go
// to the new release function.
spAtlasPageCreateTextureFn createTextureHook = nullptr;
spAtlasPageDisposeTextureFn disposeTextureHook = nullptr;

// A slice of the atlas text.
struct Span {
    const char* begin = nullptr;
    const char* end = nullptr;

    bool Empty() const { return begin == end; }
    bool Equals(const char* text) const
    {
        size_t length = strlen(text);
        return static_cast<size_t>(end - begin) == length && memcmp(begin, text, length) == 0;
    }
    bool Contains(char c) const { return memchr(begin, c, static_cast<size_t>(end - begin)) != nullptr; }
    std::string Text() const { return std::string(begin, end); }
};

Span Trim(Span span)
{
    while (span.begin < span.end && isspace(static_cast<unsigned char>(*span.begin))) ++span.begin;
    while (span.end > span.begin && isspace(static_cast<unsigned char>(span.end[-1]))) --span.end;
    return span;
}

// Reads the text line by line: leading white space skipped, trailing
// carriage returns removed.
struct LineReader {
    const char* cursor;
    const char* end;

    // The last line needs no newline, and a closing newline adds no empty line. A line of white
    // space comes out empty, which the parser takes as a separator.
    bool Next(Span* line)
    {
        if (cursor >= end) return false;
        const char* start = cursor;
        const char* feed = static_cast<const char*>(memchr(cursor, '\n', static_cast<size_t>(end - cursor)));
        const char* stop = feed ? feed : end;
        cursor = feed ? feed + 1 : end;
        while (start < stop && isspace(static_cast<unsigned char>(*start))) ++start;
        while (stop > start && stop[-1] == '\r') --stop;
        line->begin = start;
        line->end = stop;
        return true;
    }
};

// A "key: value, value, ..." line: at most four values.
struct Entry {
    Span key;
    Span values[4];
    int count = 0;

    int Int(int i) const
    {
        // The parser reuses one Entry, so slots past count may still hold spans of an earlier
        // line; they read as 0.
        if (i >= count) return 0;
        // The span is not null-terminated, hence the copy for strtol. Text without a leading
        // number gives 0.
        return static_cast<int>(strtol(values[i].Text().c_str(), nullptr, 10));
    }
};

// Splits at the first colon, then at commas: "size: 64, 32" gives the key size with values 64 and
// 32. A line without a colon, an empty one included, is refused and left to the caller. "index:"
// still yields one empty value, and a fifth value is dropped.
bool ReadEntry(const Span& line, Entry* entry)
{
    const char* colon = static_cast<const char*>(memchr(line.begin, ':', static_cast<size_t>(line.end - line.begin)));
    if (!colon) return false;
    entry->key = Trim(Span{line.begin, colon});
    entry->count = 0;
    const char* cursor = colon + 1;
    while (entry->count < 4) {
        const char* comma = static_cast<const char*>(memchr(cursor, ',', static_cast<size_t>(line.end - cursor)));
        const char* stop = comma ? comma : line.end;
        entry->values[entry->count++] = Trim(Span{cursor, stop});
        if (!comma) break;
        cursor = comma + 1;
    }
    return true;
}

int IndexOf(const char* const* names, int count, const Span& value)
{
    for (int i = 0; i < count; ++i)
        if (value.Equals(names[i])) return i;
    return 0;
}

// The order must follow spAtlasFormat, because the position is stored as the enum value: "RGB565"
// sits at 4, which is SP_ATLAS_RGB565.
const char* const formatNames[] = {"",       "Alpha",    "Intensity", "LuminanceAlpha",
                                   "RGB565", "RGBA4444", "RGB888",    "RGBA8888"};
// Must likewise stay in step with spAtlasFilter; "MipMapLinearNearest" is at 5.
const char* const filterNames[] = {"",
                                   "Nearest",
                                   "Linear",
                                   "MipMap",
                                   "MipMapNearestNearest",
                                   "MipMapLinearNearest",
                                   "MipMapNearestLinear",
                                   "MipMapLinearLinear"};

void ReadPageEntry(spAtlasPage* page, const Entry& entry)
{
    if (entry.key.Equals("size")) {
        page->width = entry.Int(0);
        page->height = entry.Int(1);
    } else if (entry.key.Equals("format")) {
        page->format = entry.count > 0 ? IndexOf(formatNames, 8, entry.values[0]) : 0;
    } else if (entry.key.Equals("filter")) {
        page->minFilter = entry.count > 0 ? IndexOf(filterNames, 8, entry.values[0]) : 0;
        page->magFilter = entry.count > 1 ? IndexOf(filterNames, 8, entry.values[1]) : 0;
    } else if (entry.key.Equals("repeat")) {
        // Both axes are clamped first, so "none" leaves them that way, "x" repeats u alone and
        // "xy" repeats both.
        page->uWrap = SP_ATLAS_CLAMPTOEDGE;
        page->vWrap = SP_ATLAS_CLAMPTOEDGE;
        if (entry.count > 0 && entry.values[0].Contains('x')) page->uWrap = SP_ATLAS_REPEAT;
        if (entry.count > 0 && entry.values[0].Contains('y')) page->vWrap = SP_ATLAS_REPEAT;
    } else if (entry.key.Equals("pma")) {
        page->pma = entry.count > 0 && entry.values[0].Equals("true") ? -1 : 0;
    }
}

void ReadRegionEntry(spAtlasRegion* region, const Entry& entry)
{
    if (entry.key.Equals("xy")) {
        region->x = entry.Int(0);
        region->y = entry.Int(1);
    } else if (entry.key.Equals("size")) {
        region->width = entry.Int(0);
        region->height = entry.Int(1);
    } else if (entry.key.Equals("bounds")) {
        region->x = entry.Int(0);
        region->y = entry.Int(1);
        region->width = entry.Int(2);
        region->height = entry.Int(3);
    } else if (entry.key.Equals("offset")) {
        region->offsetX = entry.Int(0);
        region->offsetY = entry.Int(1);
    } else if (entry.key.Equals("orig")) {
        region->originalWidth = entry.Int(0);
        region->originalHeight = entry.Int(1);
    } else if (entry.key.Equals("offsets")) {
        region->offsetX = entry.Int(0);
        region->offsetY = entry.Int(1);
        region->originalWidth = entry.Int(2);
        region->originalHeight = entry.Int(3);
    } else if (entry.key.Equals("rotate")) {
        // "true" means 90 and "false" keeps the current angle; other text is read as a number, so
        // "180" gives 180.
        if (entry.count > 0 && entry.values[0].Equals("true")) {
            region->degrees = 90;
        } else if (!(entry.count > 0 && entry.values[0].Equals("false"))) {
            region->degrees = entry.Int(0);
        }
    } else if (entry.key.Equals("index")) {
        region->index = entry.Int(0);
    } else {
        spKeyValue keyValue = {};
        std::string key = entry.key.Text();
        // Unrecognised keys are kept, with their values as floats. The array takes over the
        // duplicated name, which spAtlasRegion_dispose releases.
        keyValue.name = spStrdup(key.c_str());
        for (int i = 0; i < entry.count; ++i) keyValue.values[i] = static_cast<float>(entry.Int(i));
        spArray_add(region->keyValues, keyValue);
    }
}

// Needs the final page size, so it runs after the texture hook. At 90 degrees the region lies on
// its side and its height runs along u: on a 256 by 128 page, x 64, y 32, width 32 and height 16
// give u 0.25, v 0.25, u2 80 / 256 = 0.3125 and v2 64 / 128 = 0.5.
void FinishRegion(spAtlasRegion* region)
{
    // Without an original size the image counts as untrimmed. Attachment code later divides by
    // these values.
    if (region->originalWidth == 0 && region->originalHeight == 0) {
        region->originalWidth = region->width;
        region->originalHeight = region->height;
    }
    float pageWidth = static_cast<float>(region->page->width);
    float pageHeight = static_cast<float>(region->page->height);
    region->u = static_cast<float>(region->x) / pageWidth;
    region->v = static_cast<float>(region->y) / pageHeight;
    // Sums in 64 bits: the text may give any 32-bit values.
    long long x = region->x, y = region->y;
    if (region->degrees == 90) {
        region->u2 = static_cast<float>(x + region->height) / pageWidth;
        region->v2 = static_cast<float>(y + region->width) / pageHeight;
    } else {
        region->u2 = static_cast<float>(x + region->width) / pageWidth;
        region->v2 = static_cast<float>(y + region->height) / pageHeight;
    }
}

}  // namespace

// spKeyValue has no equality operator, so the general spArray_contains cannot serve here. The
// values are ignored, and -1 means found.
int spKeyValueArray_contains(const spKeyValueArray* array, const spKeyValue& value)
{
    for (int i = 0; i < array->size; ++i)
        if (strcmp(array->items[i].name, value.name) == 0) return -1;
    return 0;
}

void spAtlas_setTextureHooks(spAtlasPageCreateTextureFn create, spAtlasPageDisposeTextureFn release)
{
    createTextureHook = create;
    disposeTextureHook = release;
}

spAtlasPage* spAtlasPage_create(spAtlas* atlas, const char* name)
{
    spAtlasPage* page = SP_NEW(spAtlasPage);
    page->atlas = atlas;
    page->name = spStrdup(name);
    return page;
}

void spAtlasPage_dispose(spAtlasPage* page)
{
    // The hook runs while the name is still valid, and is skipped for pages that got no texture.
    if (page->rendererObject && disposeTextureHook) disposeTextureHook(page);
    SP_FREE(page->name);
    SP_FREE(page);
}

spAtlasRegion* spAtlasRegion_create()
{
    spAtlasRegion* region = SP_NEW(spAtlasRegion);
    region->keyValues = spArray_create<spKeyValue>(2);
    return region;
}

void spAtlasRegion_dispose(spAtlasRegion* region)
{
    SP_FREE(region->name);
    SP_FREE(region->splits);
    SP_FREE(region->pads);
    for (int i = 0; i < region->keyValues->size; ++i) SP_FREE(region->keyValues->items[i].name);
    spArray_dispose(region->keyValues);
    SP_FREE(region);
}

spAtlas* spAtlas_create(const char* text, int length, const char* dir, void* rendererObject)
{
    spAtlas* atlas = SP_NEW(spAtlas);
    atlas->rendererObject = rendererObject;
    // Missing text still gives a valid, empty atlas, not null.
    if (!text || length <= 0) return atlas;
    if (!dir) dir = "";
    size_t dirLength = strlen(dir);
    bool needSeparator = dirLength > 0 && dir[dirLength - 1] != '/' && dir[dirLength - 1] != '\\';

    LineReader reader{text, text + length};
    spAtlasPage* lastPage = nullptr;
    spAtlasRegion* lastRegion = nullptr;
    Entry entry;
    Span line;
    bool more = reader.Next(&line);
    while (more && line.Empty()) more = reader.Next(&line);
    // Header entries before the first page are not kept.
    while (more && ReadEntry(line, &entry)) more = reader.Next(&line);

    while (more) {
        if (line.Empty()) {
            more = reader.Next(&line);
            continue;
        }
        std::string name = line.Text();
        spAtlasPage* page = spAtlasPage_create(atlas, name.c_str());
        if (lastPage) lastPage->next = page;
        else atlas->pages = page;
        lastPage = page;
        more = reader.Next(&line);
        while (more && ReadEntry(line, &entry)) {
            ReadPageEntry(page, entry);
            more = reader.Next(&line);
        }
        std::string path = std::string(dir) + (needSeparator ? "/" : "") + name;
        // Called once the page settings are known and before its regions are finished, so a size
        // set by the hook reaches the texture coordinates.
        if (createTextureHook) createTextureHook(page, path.c_str());

        // A blank line closes the page. lastRegion lives outside the page loop, so the regions of
        // later pages join the same list.
        while (more && !line.Empty()) {
            spAtlasRegion* region = spAtlasRegion_create();
            region->page = page;
            region->name = spStrdup(line.Text().c_str());
            if (lastRegion) lastRegion->next = region;
            else atlas->regions = region;
            lastRegion = region;
            more = reader.Next(&line);
            while (more && ReadEntry(line, &entry)) {
                ReadRegionEntry(region, entry);
                more = reader.Next(&line);
            }
            FinishRegion(region);
        }
    }
    return atlas;
}

spAtlas* spAtlas_createFromFile(const char* path, void* rendererObject)
{
    const char* slash = strrchr(path, '/');
    const char* backslash = strrchr(path, '\\');
    const char* last = slash > backslash ? slash : backslash;
    // For "/hero.atlas" the separator is the first character; stepping past it keeps "/" as the
    // directory. "data/hero.atlas" gives "data", and spAtlas_create puts the separator back.
    if (last == path) ++last;
    std::string dir = last ? std::string(path, last) : std::string();
    int length = 0;
    char* data = nullptr;
    if (!spUtil_readFileChecked(path, &data, &length)) return nullptr;
    spAtlas* atlas = spAtlas_create(data, length, dir.c_str(), rendererObject);
    SP_FREE(data);
    return atlas;
}

// Attachments made by the atlas loader keep pointers to these regions, so they must not be drawn
// afterwards. The atlas's own rendererObject is not released here.
void spAtlas_dispose(spAtlas* atlas)
{
    spAtlasPage* page = atlas->pages;
    while (page) {
        spAtlasPage* next = page->next;
        spAtlasPage_dispose(page);
        page = next;
    }
    spAtlasRegion* region = atlas->regions;
    while (region) {
        spAtlasRegion* next = region->next;
        spAtlasRegion_dispose(region);
        region = next;
    }
    SP_FREE(atlas);
}

// Exact, case-sensitive search in text order; of several regions with one name, the first is
// returned.
spAtlasRegion* spAtlas_findRegion(const spAtlas* atlas, const char* name)
{
    for (spAtlasRegion* region = atlas->regions; region; region = region->next)
        if (strcmp(region->name, name) == 0) return region;
    return nullptr;
}
