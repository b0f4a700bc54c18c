/*
 * Turns sequence records of the game data image into Sequence objects with their tracks, keyframes
 * and event functions. One Cursor is passed by reference through the whole walk, so each reader
 * must consume its record's exact bytes: the next reader starts where it stopped. ReadSequence
 * sets the order and hands tracks to the recursive ReadTrack, which leaves keyframes to
 * ReadKeyframes and ReadChannel. Damaged data surfaces as a ChunkLoadError, which both entry
 * points catch and turn into a message and a failed result.
 */
#include "sequence/sequence_load.h"

#include <cstring>

#include "core/chunk_reader.h"
#include "sequence/animcurve.h"
#include "sequence/animcurve_load.h"
#include "sequence/sequence.h"
#include "sequence/sequence_keyframe.h"
#include "sequence/sequence_track.h"
#include "value/builtin_function_table.h"
#include "value/gc_barrier.h"
#include "value/method_object.h"

namespace {

// Five words of 4 bytes: key, length, stretch, a skipped word and the channel count. As the least
// a keyframe can take, it also bounds keyframe counts.
constexpr uint64_t kKeyframeHeaderBytes = 20;
// Eight words of 4 bytes, from the type name to the sub-track count; the smallest possible track
// record, used to bound track counts.
constexpr uint64_t kTrackHeaderBytes = 32;
// Sub-tracks nest far less deeply in practice; the limit keeps damaged data
// from exhausting the stack.
constexpr int32_t kMaxTrackDepth = 256;

// A read position in the file image. Each read moves it by 4 bytes, and `at` has 64 bits so that
// adding to a 32-bit file offset cannot wrap.
struct Cursor {
    ChunkReader r;
    uint64_t at;

    uint32_t U32(const char* what)
    {
        const uint32_t v = r.U32(at, what);
        at += 4;
        return v;
    }
    int32_t I32(const char* what) { return static_cast<int32_t>(U32(what)); }
    float F32(const char* what)
    {
        const float v = r.F32(at, what);
        at += 4;
        return v;
    }
    // Moves past the 4-byte text offset only; the text itself lies elsewhere in the file, so its
    // length does not affect the position.
    const char* Name(const char* what) { return r.Name(U32(what), what); }
    // A count of records of at least `bytesEach` bytes that must fit in what
    // is left of the file; a negative count reads as none.
    int32_t Count(const char* what, uint64_t bytesEach) { return Fit(I32(what), what, bytesEach); }
    int32_t Fit(int32_t count, const char* what, uint64_t bytesEach) const
    {
        if (count <= 0) return 0;
        // With 100 bytes left and 20 per record, a count of 5 passes and 6 fails (120 > 100). The
        // test of `at` comes first because the unsigned subtraction would wrap for a position past
        // the end.
        if (at > r.size || static_cast<uint64_t>(count) * bytesEach > r.size - at)
            ChunkLoad_Fail("%s %d does not fit the file", what, count);
        return count;
    }
};

struct KeyframeHeader {
    float key;
    float length;
    bool stretch;
    int32_t channels;
};

KeyframeHeader ReadKeyframeHeader(Cursor& c, uint64_t channelBytes)
{
    KeyframeHeader h;
    h.key = c.F32("keyframe");
    h.length = c.F32("keyframe");
    h.stretch = c.I32("keyframe") != 0;
    // The fourth header word is not used, but it must be stepped over to reach the channel count.
    c.at += 4;
    h.channels = c.Count("keyframe channel count", channelBytes);
    return h;
}

// The channel record size of each keyed kind (channel number included).
uint64_t ChannelBytes(int32_t type)
{
    // Audio has three words after the channel number, real and colour a value, curve flag and
    // curve index, text four words, the rest one. An embedded curve comes on top of the 16 bytes,
    // so these are lower bounds, good for checking counts but not for skipping records.
    switch (type) {
    case KEYFRAME_AUDIO:
    case KEYFRAME_REAL:
    case KEYFRAME_COLOUR:
        return 16;
    case KEYFRAME_TEXT:
        return 20;
    default:
        return 8;
    }
}

std::string Copy(const char* text)
{
    return text ? std::string(text) : std::string();
}

SequenceKeyframeData* ReadChannel(Cursor& c, int32_t type)
{
    auto* d = new SequenceKeyframeData(type);
    d->channel = c.I32("keyframe channel");
    switch (type) {
    case KEYFRAME_GRAPHIC: d->spriteIndex = c.I32("graphic channel"); break;
    case KEYFRAME_INSTANCE: d->objectIndex = c.I32("instance channel"); break;
    case KEYFRAME_SEQUENCE: d->sequence = c.I32("sequence channel"); break;
    case KEYFRAME_SPRITE_FRAMES: d->imageIndex = c.I32("sprite frames channel"); break;
    // Only the low byte decides: 0x100 reads as false, 0x101 as true.
    case KEYFRAME_BOOL: d->boolValue = (c.U32("bool channel") & 0xFF) != 0; break;
    case KEYFRAME_STRING: d->text = Copy(c.Name("string channel")); break;
    case KEYFRAME_AUDIO:
        d->soundIndex = c.I32("audio channel");
        d->emitterIndex = c.I32("audio channel");
        d->playbackMode = c.I32("audio channel");
        break;
    case KEYFRAME_TEXT:
        d->text = Copy(c.Name("text channel"));
        d->wrap = c.I32("text channel") == 1;
        d->alignment = c.I32("text channel");
        d->fontIndex = c.I32("text channel");
        break;
    case KEYFRAME_REAL:
    case KEYFRAME_COLOUR: {
        if (type == KEYFRAME_REAL) d->value = c.F32("real channel");
        else d->colour = c.U32("colour channel");
        d->curveIsObject = c.I32("curve flag") != 0;
        // The index is present in the record even when an embedded curve follows, so it is read in
        // both cases.
        d->curveIndex = c.I32("curve index");
        if (d->curveIsObject) {
            // The loader moves `at` past the curve block, which lets the next channel start at the
            // right place. The barrier tells the collector about the new reference from the data
            // to its curve.
            d->curveObject = AnimationCurve_LoadEmbedded(c.r.image, c.r.size, &c.at, false);
            GCWriteBarrier(d, d->curveObject);
        }
        break;
    }
    default: break;
    }
    return d;
}

void ReadKeyframes(Cursor& c, SequenceTrack* track)
{
    // Rounds up to a multiple of 4: 41 becomes 44, while 44 stays.
    c.at = (c.at + 3) & ~uint64_t{3};
    // A track linked to another puts its keyframes in that track's store rather than its own.
    SequenceTrack* linked = track->GetLinkedTrack();
    SequenceKeyframeStore* store = linked ? linked->GetKeyframeStore() : track->keyframeStore;
    if (track->type == TRACK_REAL || track->type == TRACK_COLOUR) track->interpolation = c.I32("track interpolation");
    const uint64_t channelBytes = ChannelBytes(track->type);
    const int32_t count = c.Count("keyframe count", kKeyframeHeaderBytes);
    for (int32_t k = 0; k < count; ++k) {
        const KeyframeHeader h = ReadKeyframeHeader(c, channelBytes);
        std::vector<SequenceKeyframeData*> data;
        for (int32_t ch = 0; ch < h.channels; ++ch) data.push_back(ReadChannel(c, track->type));
        // Records are read even without a store, to keep the cursor in step. AddKeyframe refuses a
        // key already present, so the first keyframe with a given key wins.
        if (store) store->AddKeyframe(h.key, h.length, h.stretch, data);
    }
}

SequenceTrack* ReadTrack(Cursor& c, int32_t depth)
{
    // Top-level tracks have depth 0, so depth 256 still loads and 257 fails.
    if (depth > kMaxTrackDepth) ChunkLoad_Fail("tracks nest more than %d deep", kMaxTrackDepth);
    const char* typeName = c.Name("track type name");
    const int32_t type =
        typeName && std::strlen(typeName) >= 2 ? SequenceTrackType_FromName(typeName + 2) : 0;
    if (type == 0) ChunkLoad_Fail("track type '%s' is not known", typeName ? typeName : "");
    auto* track = new SequenceTrack(type);
    if (const char* name = c.Name("track name")) {
        track->hasName = true;
        track->name = name;
    }
    track->subType = c.I32("track");
    track->traits = c.I32("track");
    track->appliesOnce = c.I32("track") != 0;
    // The three counts are adjacent in the header, ahead of all the data they count. A tag is
    // bounded by 4 bytes because only link tags carry a second word.
    const int32_t tagCount = c.Fit(c.I32("track"), "track tag count", 4);
    const int32_t resourceCount = c.Fit(c.I32("track"), "track resource count", 4);
    const int32_t subTracks = c.Fit(c.I32("track"), "sub-track count", kTrackHeaderBytes);
    for (int32_t t = 0; t < tagCount; ++t) {
        const uint32_t kind = c.U32("track tag");
        if (kind == TRACK_TAG_LINK) {
            TrackTag tag;
            tag.kind = TRACK_TAG_LINK;
            tag.linkedTrackId = c.I32("track link tag");
            // Tags are keyed by kind, so a later tag of the same kind replaces the earlier one.
            track->tags[TRACK_TAG_LINK] = tag;
        } else if (kind == TRACK_TAG_HIDDEN || kind == TRACK_TAG_DISABLED) {
            TrackTag tag;
            tag.kind = static_cast<int32_t>(kind);
            track->tags[tag.kind] = tag;
        }
    }
    for (int32_t i = 0; i < resourceCount; ++i) {
        const char* resourceType = c.Name("track resource type");
        // Resources of other types consist of their type name alone; nothing more is consumed for
        // them.
        if (resourceType && std::strcmp(resourceType, "ZKAnimCurve") == 0)
            track->AddOwnedCurve(AnimationCurve_LoadEmbedded(c.r.image, c.r.size, &c.at, true));
    }
    // Sub-tracks precede the track's own keyframes in the record, so this recursion has to finish
    // before ReadKeyframes runs.
    for (int32_t s = 0; s < subTracks; ++s) track->PushChild(ReadTrack(c, depth + 1));
    if (SequenceTrackType_HasKeyframes(type)) ReadKeyframes(c, track);
    return track;
}

// The broadcast or moment keyframes: keys just below the length snap to it,
// and every keyframe has length 0.
void ReadEventKeyframes(Cursor& c, Sequence* sequence, SequenceKeyframeStore* store, const char* what)
{
    const int32_t count = c.Count(what, kKeyframeHeaderBytes);
    for (int32_t k = 0; k < count; ++k) {
        KeyframeHeader h = ReadKeyframeHeader(c, 8);
        // With length 60, a key of 59.9999 becomes 60 while 59.9997 stays. If two keys end up
        // equal by this, AddKeyframe keeps the first.
        if (sequence->length - 0.0002f < h.key && h.key < sequence->length) h.key = sequence->length;
        std::vector<SequenceKeyframeData*> data;
        for (int32_t ch = 0; ch < h.channels; ++ch) {
            auto* d = new SequenceKeyframeData(store->type);
            d->channel = c.I32("event channel");
            if (store->type == KEYFRAME_MESSAGE) {
                const int32_t messages = c.Count("broadcast message count", 4);
                for (int32_t m = 0; m < messages; ++m) d->events.push_back(Copy(c.Name("broadcast message")));
            } else if (c.I32("moment name count") > 0) {
                if (const char* function = c.Name("moment function name")) {
                    d->hasFunctionName = true;
                    d->functionName = function;
                }
            }
            data.push_back(d);
        }
        store->AddKeyframe(h.key, 0.0f, h.stretch, data);
    }
}

void ReadSequence(Cursor& c, Sequence* sequence)
{
    if (const char* name = c.Name("sequence name")) {
        sequence->hasName = true;
        sequence->name = name;
    }
    sequence->loopmode = c.I32("sequence");
    sequence->playbackSpeed = c.F32("sequence");
    sequence->playbackSpeedType = c.I32("sequence");
    // The length must be set before either call of ReadEventKeyframes, which compares keys with
    // it.
    sequence->length = c.F32("sequence");
    sequence->xorigin = static_cast<float>(c.I32("sequence"));
    sequence->yorigin = static_cast<float>(c.I32("sequence"));
    sequence->volume = c.F32("sequence");
    ReadEventKeyframes(c, sequence, sequence->messageEventKeyframes, "broadcast keyframe count");
    const int32_t trackCount = c.Count("track count", kTrackHeaderBytes);
    for (int32_t t = 0; t < trackCount; ++t) sequence->PushTrack(ReadTrack(c, 0));
    const int32_t functionCount = c.Count("event function count", 8);
    for (int32_t f = 0; f < functionCount; ++f) {
        const int32_t event = c.I32("event function");
        const char* function = c.Name("event function name");
        if (!function || function[0] == '\0') continue;
        int32_t id = -1;
        // A function is bound only when its event is not -1 and its name is found; the counter
        // below rises for every record with a non-empty name.
        if (event != -1 && FindFunctionIndex(function, &id)) sequence->eventFunctions.Insert(static_cast<uint32_t>(event), id);
        ++sequence->eventFunctionCount;
    }
    ReadEventKeyframes(c, sequence, sequence->momentKeyframes, "moment keyframe count");
}

} // namespace

bool Sequence_Load(const uint8_t* image, uint32_t imageSize, uint32_t payloadOffset, uint32_t payloadLength,
                   std::string* error)
{
    Sequence_ClearTable();
    const ChunkReader r{image, imageSize};
    try {
        r.Need(payloadOffset, payloadLength, "sequence chunk");
        const int32_t count =
            ChunkLoad_RecordCount(r, payloadOffset + 4ull, payloadOffset + uint64_t{payloadLength}, "sequence count");
        for (int32_t i = 0; i < count; ++i) {
            // The offset table follows the unused word and the count, so sequence 2 has its offset
            // at payload + 16.
            const uint32_t record = r.U32(payloadOffset + 8ull + 4ull * static_cast<uint64_t>(i), "sequence offsets");
            auto* sequence = new Sequence();
            // The slot is filled before the record is looked at, so a zero offset still leaves a
            // sequence with default values there.
            Sequence_Store(i, sequence);
            sequence->createdInIDE = true;
            if (record == 0) continue;
            Cursor c{r, record};
            try {
                ReadSequence(c, sequence);
            } catch (const ChunkLoadError& e) {
                // Raises the error again with the sequence number in front; the outer handler then
                // empties the table, so no partial load remains.
                ChunkLoad_Fail("sequence %d: %s", i, e.message.c_str());
            }
        }
    } catch (const ChunkLoadError& e) {
        Sequence_ClearTable();
        if (error) *error = e.message;
        return false;
    }
    return true;
}

Sequence* Sequence_LoadForSprite(const uint8_t* image, uint32_t imageSize, uint32_t offset, std::string* error)
{
    auto* sequence = new Sequence();
    // Pinned before reading starts; the error path has to undo this.
    AddToObjectContainer(sequence);
    Cursor c{ChunkReader{image, imageSize}, offset + 4ull};
    try {
        ReadSequence(c, sequence);
    } catch (const ChunkLoadError& e) {
        RemoveFromObjectContainer(sequence);
        if (error) *error = "sprite sequence: " + e.message;
        return nullptr;
    }
    return sequence;
}
