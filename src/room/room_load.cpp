/*
 * Builds the template rooms from the room chunk of the game data. ROOM_Load walks the chunk's
 * offset table and gives each record to LoadFromChunk, which reads the fixed fields first and then
 * follows the record's offsets to the nested lists. Every list has the same shape, a count
 * followed by 32-bit values, and offsets count from the start of the whole image. Bad data is
 * reported by a thrown FileDataError, which ROOM_Load catches; it then frees all rooms, so a load
 * succeeds completely or leaves none.
 */
#include "room/room_load.h"

#include <algorithm>

#include "asset/background.h"
#include "core/file_view.h"
#include "core/memory_manager.h"
#include "room/camera.h"
#include "room/camera_manager.h"
#include "room/layer_manager.h"
#include "room/room.h"
#include "room/room_table.h"
#include "sequence/sequence.h"
#include "vm/code.h"

void Room_AddSequenceLayer(CRoom* room, const std::vector<int32_t>& sequenceIndices)
{
    if (!room || sequenceIndices.empty()) return;
    // All sequences share this one layer at depth 0. It is created even if none of the listed
    // sequences turns out to exist.
    CLayer* layer = LayerManager::AddLayer(room, 0, "Sequence");
    for (int32_t index : sequenceIndices) {
        // Tested before allocating, so a missing sequence uses neither an element nor an element
        // id.
        if (!Sequence_Exists(index)) continue;
        auto* element = static_cast<CLayerSequenceElement*>(AllocElement(ELEMENT_SEQUENCE));
        element->id = LayerManager::NewElementId();
        element->sequenceIndex = index;
        element->instanceSlot = -1;
        element->x = element->y = 0;
        LayerManager::AddElement(room, layer, element, true);
    }
}

namespace {

// Room record fields.
constexpr uint32_t kRoomRecordSize = 0x60;

void ReadBackgrounds(CRoom* room, const FileView& f, uint32_t listOffset)
{
    // At most 8 entries are read and further ones in the file are ignored; with fewer, the
    // remaining slots keep what Reset gave them.
    const uint32_t n = std::min<uint32_t>(f.List(listOffset, "the background list"), 8);
    for (uint32_t i = 0; i < n; ++i) {
        // Skips the count word: entry 2 lies at listOffset + 12. The 4ull keeps the product from
        // wrapping at 32 bits.
        const uint32_t r = f.U32(listOffset + 4 + 4ull * i, "a background offset");
        // Covers the ten 4-byte fields at r to r + 36 in one check, which is why the reads below
        // carry no label of their own.
        f.Need(r, 40, "a background record");
        RoomBackground& b = room->backgrounds[i];
        b.visible = f.I32(r, "") != 0;
        b.foreground = f.I32(r + 4, "") != 0;
        b.index = f.I32(r + 8, "");
        b.x = static_cast<float>(f.I32(r + 12, ""));
        b.y = static_cast<float>(f.I32(r + 16, ""));
        b.tileH = f.I32(r + 20, "") != 0;
        b.tileV = f.I32(r + 24, "") != 0;
        b.hspeed = static_cast<float>(f.I32(r + 28, ""));
        b.vspeed = static_cast<float>(f.I32(r + 32, ""));
        // The record holds no blend colour or opacity, so the background starts white and fully
        // opaque.
        b.blend = 0xFFFFFF;
        b.alpha = 1.0f;
        // A stretched background is scaled to the room's size; one that names
        // no background resource keeps the scale 1.0.
        const CBackground* background = f.I32(r + 36, "") != 0 ? Background_Get(b.index) : nullptr;
        if (background) {
            // A 256 wide background in a 1024 wide room gets the scale 4.0. The room's size must
            // therefore be read before this list, and a zero width is skipped to avoid dividing by
            // it.
            if (background->width > 0) b.xscale = static_cast<float>(room->width) / static_cast<float>(background->width);
            if (background->height > 0)
                b.yscale = static_cast<float>(room->height) / static_cast<float>(background->height);
        }
    }
}

void ReadViews(CRoom* room, const FileView& f, uint32_t listOffset)
{
    // Capped at 8 like the backgrounds; slots without an entry keep their reset state.
    const uint32_t n = std::min<uint32_t>(f.List(listOffset, "the view list"), 8);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t r = f.U32(listOffset + 4 + 4ull * i, "a view offset");
        f.Need(r, 56, "a view record");
        RoomView& v = room->views[i];
        v.visible = f.I32(r, "") != 0;
        v.viewX = static_cast<float>(f.I32(r + 4, ""));
        v.viewY = static_cast<float>(f.I32(r + 8, ""));
        v.viewWidth = static_cast<float>(f.I32(r + 12, ""));
        v.viewHeight = static_cast<float>(f.I32(r + 16, ""));
        v.portX = f.I32(r + 20, "");
        v.portY = f.I32(r + 24, "");
        v.portWidth = f.I32(r + 28, "");
        v.portHeight = f.I32(r + 32, "");
        v.borderH = f.I32(r + 36, "");
        v.borderV = f.I32(r + 40, "");
        v.speedH = f.I32(r + 44, "");
        v.speedV = f.I32(r + 48, "");
        v.object = f.I32(r + 52, "");
        v.angle = 0.0f;
        // Comes last because the camera is created from the view, whose fields must be filled by
        // then.
        if (UseLayersAndCameras) v.cameraId = g_CameraManager.CreateViewCamera(&v)->id;
    }
}

void ReadInstances(CRoom* room, const FileView& f, uint32_t listOffset)
{
    // Unlike backgrounds and views, placed instances have no upper limit; the vector grows to the
    // file's count.
    const uint32_t n = f.List(listOffset, "the placed-instance list");
    room->fileInstances.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t r = f.U32(listOffset + 4 + 4ull * i, "a placed-instance offset");
        f.Need(r, 48, "a placed-instance record");
        RoomInstanceRecord rec;
        rec.x = f.I32(r, "");
        rec.y = f.I32(r + 4, "");
        rec.objectIndex = f.I32(r + 8, "");
        rec.id = f.I32(r + 12, "");
        // What is stored is the result of Code_AddEntry, not the number in the file. The
        // pre-creation code below is handled the same way.
        rec.creationCode = Code_AddEntry(f.I32(r + 16, ""));
        rec.xscale = f.F32(r + 20, "");
        rec.yscale = f.F32(r + 24, "");
        rec.imageSpeed = f.F32(r + 28, "");
        rec.imageIndex = f.I32(r + 32, "");
        rec.colour = f.U32(r + 36, "");
        rec.angle = f.F32(r + 40, "");
        rec.preCreationCode = Code_AddEntry(f.I32(r + 44, ""));
        room->fileInstances.push_back(rec);
    }
}

void ReadTiles(CRoom* room, const FileView& f, uint32_t listOffset)
{
    const uint32_t n = f.List(listOffset, "the tile list");
    room->fileTiles.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t r = f.U32(listOffset + 4 + 4ull * i, "a tile offset");
        f.Need(r, 48, "a tile record");
        RoomTileRecord t;
        t.x = f.I32(r, "");
        t.y = f.I32(r + 4, "");
        t.background = f.I32(r + 8, "");
        t.left = f.I32(r + 12, "");
        t.top = f.I32(r + 16, "");
        t.width = f.I32(r + 20, "");
        t.height = f.I32(r + 24, "");
        t.depth = f.I32(r + 28, "");
        t.id = f.I32(r + 32, "");
        t.xscale = f.F32(r + 36, "");
        t.yscale = f.F32(r + 40, "");
        t.colour = f.U32(r + 44, "");
        room->fileTiles.push_back(t);
    }
    // Equals the number of records just added, since a bad record throws before this line is
    // reached.
    room->tileRecordCount = static_cast<int32_t>(n);
}

// Fills a template room from its record (all offsets checked first).
void LoadFromChunk(CRoom* room, const FileView& f, uint32_t r, const RoomChunkSource& source)
{
    // Runs first so that whatever the record leaves out, such as the gravity in data before
    // version 6, has its reset value.
    room->Reset();
    // Reaches up to and including the field at 0x54. The layer and sequence offsets lie beyond
    // that and are read only for formats that have them.
    f.Need(r, 0x58, "a room record");
    room->SetName(f.Text(f.U32(r, "a room name"), "a room name"));
    // The room owns its caption: the old one is released and the new one is a copy, so it does not
    // point into the file image.
    MemoryManager::Free(room->caption);
    room->caption = StrDup(f.Text(f.U32(r + 4, "a room caption"), "a room caption"));
    room->width = f.I32(r + 8, "");
    room->height = f.I32(r + 12, "");
    room->speed = f.I32(r + 16, "");
    room->persistent = f.I32(r + 20, "") != 0;
    room->colour = f.U32(r + 24, "");
    room->showColour = f.I32(r + 28, "") != 0;
    const int32_t creation = f.I32(r + 32, "");
    if (source.hasCode) {
        room->hasCreationCodeText = true;
        // -1 stands for no creation code. Otherwise the entry number returned by Code_AddEntry
        // indexes the code table.
        if (creation != -1) {
            const int32_t entry = Code_AddEntry(creation);
            room->creationCode = g_ppCodeTable[entry];
        }
    }
    // One word holds two values, the flags in the low half and the format in the high half.
    // 0x00020005 gives format 2 and flags 5: views on, the view background not cleared, and the
    // display buffer not cleared, because bit 4 has the inverted sense.
    const uint32_t flagsWord = f.U32(r + 36, "");
    const uint16_t flags = static_cast<uint16_t>(flagsWord & 0xFFFF);
    const int16_t format = static_cast<int16_t>(flagsWord >> 16);
    room->viewsEnabled = (flags & 1) != 0;
    room->clearViewBackground = (flags & 2) != 0;
    room->clearDisplayBuffer = (flags & 4) == 0;
    room->physicsEnabled = false;
    if (source.dataVersion >= 6) {
        room->physicsEnabled = f.I32(r + 0x38, "") != 0;
        room->gravityX = static_cast<int32_t>(f.F32(r + 0x4C, ""));
        room->gravityY = static_cast<int32_t>(f.F32(r + 0x50, ""));
        room->pixelsToMetres = f.F32(r + 0x54, "");
    }
    // An offset of zero means that the room has no such list, and the reader is not called.
    if (const uint32_t o = f.U32(r + 0x28, "")) ReadBackgrounds(room, f, o);
    if (const uint32_t o = f.U32(r + 0x2C, "")) ReadViews(room, f, o);
    if (const uint32_t o = f.U32(r + 0x30, "")) ReadInstances(room, f, o);
    if (const uint32_t o = f.U32(r + 0x34, "")) ReadTiles(room, f, o);
    room->hasRecord = true;
    if (format >= 2) {
        // 0x60 less 4 is 0x5C bytes, just enough for the layer offset at 0x58; a format 2 record
        // need not contain the sequence offset that follows.
        f.Need(r, kRoomRecordSize - 4, "a room record with layers");
        if (const uint32_t o = f.U32(r + 0x58, "the layer list")) LayerManager::LoadRoomLayers(room, f, o);
    }
    if (format >= 3)
        if (const uint32_t o = f.U32(r + 0x5C, "the sequence list")) {
            const uint32_t n = f.List(o, "the sequence list");
            std::vector<int32_t> indices(n);
            for (uint32_t i = 0; i < n; ++i) indices[i] = f.I32(o + 4 + 4ull * i, "the sequence list");
            Room_AddSequenceLayer(room, indices);
        }
}

} // namespace

bool ROOM_Load(const RoomChunkSource& source, std::string* error)
{
    Room_Init();
    // Has to come before the first record, because loading a room may load its layers as well.
    Layer_SetGameData(source.image, source.imageSize);
    const FileView f{source.image, source.imageSize};
    if (UseLayersAndCameras) {
        // Old cameras go and the default one is created before any room is read, so it precedes
        // the cameras that the views create.
        g_CameraManager.Clear();
        g_CameraManager.CreateDefaultCamera();
    }
    try {
        f.Need(source.payloadOffset, source.payloadLength, "the room chunk");
        // Starts at the image like f but ends with the chunk, so offsets mean the same in both:
        // with a payload at 1000 of length 200 this view is 1200 bytes long. It keeps the room
        // list from running past the chunk.
        const FileView chunk{source.image, source.payloadOffset + source.payloadLength};
        const uint32_t count = chunk.List(source.payloadOffset, "the room list");
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t r = chunk.U32(source.payloadOffset + 4 + 4ull * i, "a room offset");
            CRoom* room = nullptr;
            if (r != 0) {
                room = new CRoom;
                // Appended before it is filled, so that a room whose record throws halfway is
                // already in the table when Room_Free runs.
                Room_Append(room);
                // Gets the view of the whole image, since offsets in a record, such as that of the
                // name, may lead outside the room chunk.
                LoadFromChunk(room, f, r, source);
            } else {
                // An empty slot keeps the numbering: with the offsets A, 0, B the last room still
                // has index 2.
                Room_Append(nullptr);
            }
        }
    } catch (const FileDataError& e) {
        // The message is optional; a caller that passes null learns of the failure from the return
        // value alone.
        if (error) *error = e.message;
        Room_Free();
        return false;
    }
    // Reached only after every room has loaded, when all view cameras exist.
    g_CameraManager.SealLoadedCameras();
    return true;
}
