/*
 * Fills the sound and audio group tables from the chunks of a file image, then turns embedded
 * entries into data the mixer can play. The SOND reader builds the sounds, the AUDO reader binds
 * them to bytes inside the image, and Audio_PrepareSound works from that binding, so they have to
 * run in this order. The audio group table must exist before binding too, because an empty one
 * moves the sounds to group 0. Damaged data travels as a FileDataError, which each reader catches
 * to undo its own work, hand back the message and return false.
 */
#include "audio/sound_load.h"

#include "audio/al_api.h"
#include "audio/audio_group.h"
#include "audio/audio_sound.h"
#include "audio/audio_state.h"
#include "audio/ogg_decode.h"
#include "audio/wave_reader.h"
#include "core/debug_console.h"
#include "core/file_view.h"

namespace {

constexpr uint32_t kSoundRecordBytes = 36;

// Checks the chunk and its offset list; returns the entry count.
uint32_t ReadList(const FileView& r, uint32_t payloadOffset, uint32_t payloadLength, const char* what)
{
    r.Need(payloadOffset, payloadLength, what);
    // Besides guarding the read of the count, this keeps the subtraction of 4 below from going
    // under zero.
    if (payloadLength < 4) throw FileDataError{std::string(what) + " has no count"};
    const uint32_t count = r.U32(payloadOffset, what);
    // The product is taken in 64 bits: in 32 bits a count of 0x40000001 would wrap to 4 and pass.
    // A 12-byte payload leaves 8 bytes for offsets, so a count of 2 passes and 3 throws.
    if (static_cast<uint64_t>(count) * 4 > payloadLength - 4ull)
        throw FileDataError{std::string(what) + ": count " + std::to_string(count) + " does not fit the chunk"};
    return count;
}

// Only raises flags, so it relies on a newly made sound. Kinds such as 0, 101 or a negative number
// raise none, which sends the sound to the WAVE branch of Audio_PrepareSound.
void SetKind(CSound* sound, int32_t kind)
{
    if ((kind > 0 && kind < 100) || kind == 100) {
        sound->streamed = true;
        sound->compressed = true;
    } else if (kind == 102) {
        sound->compressed = true;
    } else if (kind == 103) {
        sound->decompressOnLoad = true;
    }
}

}  // namespace

bool Sound_LoadSOND(const uint8_t* image, uint32_t imageSize, uint32_t payloadOffset, uint32_t payloadLength,
                    std::string* error)
{
    NullConsole->Output("Audio_Load()\n");
    // The old tables go before anything is checked, so a refused chunk leaves no sounds at all
    // instead of the previous ones.
    Audio_FreeSoundTables();
    const FileView r{{image, imageSize}};
    try {
        const uint32_t count = ReadList(r, payloadOffset, payloadLength, "sound chunk");
        // Both tables get their full size at once because the position in the chunk is the sound's
        // id; a zero offset leaves an empty slot and the later ids stay put.
        g_SoundTables.assets.assign(count, nullptr);
        g_SoundTables.names.assign(count, std::nullopt);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t record = r.U32(payloadOffset + 4ull + 4ull * i, "sound offsets");
            if (record == 0) continue;
            r.Need(record, kSoundRecordBytes, "sound record");
            auto* sound = new CSound();
            // Entered in the table before its texts are read, so that when one of these reads
            // throws, the catch block still reaches the sound through the table.
            g_SoundTables.assets[i] = sound;
            if (const char* name = r.Text(r.U32(record, "sound record"), "sound name")) g_SoundTables.names[i] = name;
            if (const char* file = r.Text(r.U32(record + 12ull, "sound record"), "sound file name"))
                sound->fileName = file;
            sound->gain.Init(r.F32(record + 20ull, "sound record"));
            sound->embeddedIndex = r.U32(record + 32ull, "sound record");
            sound->mixerBuffer = 0;
            sound->length = -1.0f;
            sound->group = r.I32(record + 28ull, "sound record");
            SetKind(sound, r.I32(record + 4ull, "sound record"));
        }
    } catch (const FileDataError& e) {
        Audio_FreeSoundTables();
        if (error) *error = e.message;
        return false;
    }
    return true;
}

bool Sound_LoadAGRP(const uint8_t* image, uint32_t imageSize, uint32_t payloadOffset, uint32_t payloadLength,
                    std::string* error)
{
    NullConsole->Output("AudioGroup_Load()\n");
    const FileView r{{image, imageSize}};
    try {
        const uint32_t count = ReadList(r, payloadOffset, payloadLength, "audio group chunk");
        AudioGroup_CreateTable(static_cast<int32_t>(count));
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t record = r.U32(payloadOffset + 4ull + 4ull * i, "audio group offsets");
            // A zero offset leaves the group in the table but without a name, so the group numbers
            // after it do not shift.
            if (record == 0) continue;
            if (const char* name = r.Text(r.U32(record, "audio group record"), "audio group name")) {
                g_AudioGroups[i]->name = name;
                g_AudioGroups[i]->hasName = true;
            }
        }
    } catch (const FileDataError& e) {
        AudioGroup_FreeTable();
        if (error) *error = e.message;
        return false;
    }
    return true;
}

bool Sound_LoadAUDO(const uint8_t* image, uint32_t imageSize, uint32_t payloadOffset, uint32_t payloadLength,
                    int32_t group, std::string* error)
{
    NullConsole->Output("Audio_WAVs()\n");
    const FileView r{{image, imageSize}};
    try {
        const uint32_t count = ReadList(r, payloadOffset, payloadLength, "audio data chunk");
        for (CSound* sound : g_SoundTables.assets) {
            if (sound == nullptr) continue;
            // Without a group table a sound's stored group number has no meaning. Setting it to 0
            // lets the call for group 0 bind every sound, while a call for group 3 binds none.
            if (g_AudioGroups.empty()) sound->group = 0;
            if (sound->group != group) continue;
            // The old binding is dropped first, so an index beyond the list or a zero offset
            // leaves the sound without data, and Audio_PrepareSound passes over it.
            sound->embedded = nullptr;
            sound->embeddedSize = 0;
            if (sound->embeddedIndex >= count) continue;
            const uint32_t entry = r.U32(payloadOffset + 4ull + 4ull * sound->embeddedIndex, "audio data offsets");
            if (entry == 0) continue;
            const uint32_t size = r.U32(entry, "audio data entry");
            r.Need(entry + 4ull, size, "audio data entry");
            sound->embedded = image + entry + 4;
            sound->embeddedSize = size;
        }
    } catch (const FileDataError& e) {
        // Sounds bound before the failure lose their pointers again, so the group is bound
        // completely or not at all. Other groups keep theirs.
        for (CSound* sound : g_SoundTables.assets)
            if (sound != nullptr && sound->group == group) {
                sound->embedded = nullptr;
                sound->embeddedSize = 0;
            }
        if (error) *error = e.message;
        return false;
    }
    return true;
}

void Audio_PrepareSound(CSound* sound, int32_t group)
{
    if (g_AudioSwitches.noAudio || sound == nullptr || sound->embedded == nullptr) return;
    if (g_AudioGroups.empty()) sound->group = 0;
    else if (sound->group != group) return;
    // The order of these tests matters: SetKind marks a streamed sound as compressed too, so
    // testing compressed first would treat it as embedded Ogg data.
    if (sound->streamed) {
        sound->resolvedPath.reset();
    } else if (sound->decompressOnLoad) {
        sound->oggData = sound->embedded;
        sound->oggSize = static_cast<int32_t>(sound->embeddedSize);
        const char* name = sound->fileName ? sound->fileName->c_str() : "";
        const uint32_t buffer = DecompressOgg(name, sound->embedded, sound->embeddedSize);
        // A failed decode returns 0 and leaves mixerBuffer as it was, which is 0 after loading.
        if (buffer != 0) sound->mixerBuffer = static_cast<int32_t>(buffer);
    } else if (sound->compressed) {
        sound->oggData = sound->embedded;
        sound->oggSize = static_cast<int32_t>(sound->embeddedSize);
    } else {
        const uint32_t buffer = WaveReader(sound->embedded, sound->embeddedSize);
        // The error is queried after the upload and before the buffer is tested, so a pending
        // mixer error is taken even when no buffer came back, and a buffer made with an error is
        // not used.
        if (alGetError() == 0 && buffer != 0) sound->mixerBuffer = static_cast<int32_t>(buffer);
    }
}
