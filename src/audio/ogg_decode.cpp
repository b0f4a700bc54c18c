/*
 * Decodes Ogg Vorbis data from memory into a mixer buffer, and reads the rate, channels and length
 * of a stream without decoding it whole. For data in memory, the library pulls its input through
 * the OggMem callbacks, which move a position over a block owned by the caller. The decoder keeps
 * the address of the OggMemSource, so that must outlive it. Readers open the stream, take its info
 * and finish with ov_clear, after which nothing obtained from the decoder may be used.
 */
#include "audio/ogg_decode.h"

#include <cstdio>
#include <cstring>

#include "audio/al_api.h"
#include "core/debug_console.h"
#include "core/memory_manager.h"

namespace {

// Samples per channel over every logical stream; -131 when not seekable.
int64_t TotalSamples(OggVorbis_File* file)
{
    return static_cast<int64_t>(ov_pcm_total(file, -1));
}

// Without stream info the rate and channels become 0, while totalSamples keeps even a negative
// library code. 441000 samples at 44100 give a length of 10 seconds.
void FillInfo(OggVorbis_File* file, OggStreamInfo* info)
{
    const vorbis_info* vi = ov_info(file, -1);
    const int64_t total = TotalSamples(file);
    info->rate = vi != nullptr ? static_cast<int32_t>(vi->rate) : 0;
    info->channels = vi != nullptr ? vi->channels : 0;
    info->totalSamples = total;
    info->length = total == OV_EINVAL || info->rate <= 0 ? 0.0f
                                                          : static_cast<float>(total) / static_cast<float>(info->rate);
}

}  // namespace

// Returns the bytes copied, which equals the item count when size is 1. A request past the end is
// cut short: with 10 bytes left, asking for 4096 gives 10, and the next call gives 0 for the end
// of the data.
size_t OggMemRead(void* buffer, size_t size, size_t count, void* source)
{
    auto* s = static_cast<OggMemSource*>(source);
    if (s == nullptr || buffer == nullptr || s->position >= s->size) return 0;
    const uint64_t wanted = static_cast<uint64_t>(size) * static_cast<uint64_t>(count);
    const uint64_t left = s->size - s->position;
    const uint64_t n = wanted < left ? wanted : left;
    std::memcpy(buffer, s->data + s->position, n);
    s->position += n;
    return n;
}

int OggMemSeek(void* source, int64_t offset, int whence)
{
    auto* s = static_cast<OggMemSource*>(source);
    if (s == nullptr) return -1;
    int64_t base = 0;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<int64_t>(s->position); break;
    case SEEK_END: base = static_cast<int64_t>(s->size); break;
    default: return -1;
    }
    const int64_t target = base + offset;
    if (target < 0) return -1;
    // A target past the end moves the position to the end and still reports failure, while a
    // negative one leaves it unmoved. A target equal to size is allowed, as finding the length by
    // seeking to the end needs it.
    if (static_cast<uint64_t>(target) > s->size) {
        s->position = s->size;
        return -1;
    }
    s->position = static_cast<uint64_t>(target);
    return 0;
}

// Nothing to release: the block belongs to whoever filled the OggMemSource.
int OggMemClose(void*)
{
    return 0;
}

long OggMemTell(void* source)
{
    const auto* s = static_cast<const OggMemSource*>(source);
    return s != nullptr ? static_cast<long>(s->position) : -1;
}

uint32_t DecompressOgg(const char* name, const uint8_t* data, uint64_t size)
{
    if (data == nullptr || size == 0) return 0;
    if (name == nullptr) name = "";
    OutputConsole->Output("Decoding ogg %s ...\n", name);
    OggMemSource source{data, size, 0};
    OggVorbis_File file;
    const int opened = ov_open_callbacks(&source, &file, nullptr, 0, OggMemCallbacks());
    if (opened != 0) {
        OutputConsole->Output("Error %d opening ogg stream for %s\n", opened, name);
        return 0;
    }
    const vorbis_info* vi = ov_info(&file, -1);
    const int channels = vi != nullptr ? vi->channels : 0;
    const int64_t total = TotalSamples(&file);
    // With no info, channels is 0 and the test stops before vi is read.
    if (channels < 1 || channels > 2 || vi->rate <= 0 || vi->rate > 0x7FFFFFFF) {
        OutputConsole->Output("Ogg %s: %d channels are not supported\n", name, channels);
        ov_clear(&file);
        return 0;
    }
    const int64_t frameBytes = channels == 1 ? 2 : 4;
    // The bound keeps the byte count within the int32_t passed to alBufferData; stereo allows
    // 536870911 frames. It also rejects the negative code of an unseekable stream.
    if (total <= 0 || total > 0x7FFFFFFF / frameBytes) {
        OutputConsole->Output("Ogg %s: the stream length cannot be read\n", name);
        ov_clear(&file);
        return 0;
    }
    const int64_t expected = total * frameBytes;
    auto* block = static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(expected), true));
    if (block == nullptr) {
        OutputConsole->Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n",
                              static_cast<int>(expected), name);
        ov_clear(&file);
        return 0;
    }
    int64_t decoded = 0;
    int section = 0;
    while (decoded < expected) {
        // Limits the request to what the block has left, so ov_read cannot write past it. ov_read
        // may also return less than asked, hence the loop.
        const int chunk = static_cast<int>(expected - decoded < 4096 ? expected - decoded : 4096);
        const long got = ov_read(&file, block + decoded, chunk, &section);
        if (got < 0) {
            OutputConsole->Output("ov_read error: %d\n", static_cast<int>(got));
            break;
        }
        if (got == 0) break;
        decoded += got;
    }
    // A short result is logged but not refused: the part that decoded still goes to the buffer.
    if (decoded != expected) {
        OutputConsole->Output("Ogg unexpected decompressed size: %d (expected: %d)\n", static_cast<int>(decoded),
                              static_cast<int>(expected));
    }
    // Only whole frames go to the mixer.
    decoded -= decoded % frameBytes;
    // Copied before ov_clear, because vi points into the decoder's own state.
    const int32_t rate = static_cast<int32_t>(vi->rate);
    ov_clear(&file);
    uint32_t id = 0;
    alGenBuffers(1, &id);
    alBufferData(id, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, block, static_cast<int32_t>(decoded),
                 rate);
    const uint32_t error = alGetError();
    if (error != AL_NO_ERROR || id == 0) {
        OutputConsole->Output("OpenAL error: %d (%s)\n", static_cast<int>(error), "DecompressOgg: alBufferData");
        alDeleteBuffers(1, &id);
        // The buffer has not taken over the block yet, so the two are released separately.
        MemoryManager::Free(block);
        return 0;
    }
    // From here the buffer owns the block, which is why it is not freed on this path.
    alBufferSetOwned(id);
    return id;
}

bool Ogg_ReadSoundInfo(const uint8_t* data, uint64_t size, OggStreamInfo* info)
{
    if (data == nullptr || size == 0 || info == nullptr) return false;
    OggMemSource source{data, size, 0};
    OggVorbis_File file;
    // Opening takes two steps: ov_test_callbacks checks that the data begins as Vorbis, and
    // ov_test_open completes the job. Once the first succeeds the decoder holds memory, so a
    // failure of the second still needs ov_clear.
    if (ov_test_callbacks(&source, &file, nullptr, 0, OggMemCallbacks()) != 0) return false;
    if (ov_test_open(&file) != 0) {
        ov_clear(&file);
        return false;
    }
    FillInfo(&file, info);
    ov_clear(&file);
    return true;
}

bool Ogg_ReadFileInfo(const char* path, OggStreamInfo* info)
{
    if (path == nullptr || info == nullptr) return false;
    FILE* stream = std::fopen(path, "rb");
    if (stream == nullptr) return false;
    OggVorbis_File file;
    // ov_open owns the stream from here on; ov_clear closes it.
    if (ov_open(stream, &file, nullptr, 0) != 0) {
        // A failed ov_open leaves the stream with the caller.
        std::fclose(stream);
        return false;
    }
    FillInfo(&file, info);
    ov_clear(&file);
    return true;
}

ov_callbacks OggMemCallbacks()
{
    ov_callbacks callbacks;
    callbacks.read_func = OggMemRead;
    callbacks.seek_func = [](void* source, ogg_int64_t offset, int whence) {
        return OggMemSeek(source, static_cast<int64_t>(offset), whence);
    };
    callbacks.close_func = OggMemClose;
    callbacks.tell_func = OggMemTell;
    return callbacks;
}

// Takes the negative results of the ov_ calls; 0 and positive values fall to the default text.
const char* OggErrorName(int code)
{
    switch (code) {
    case -1: return "The call returned a 'false' status.";
    case -3:
        return "There was an interruption in the data (one of: garbage between pages, loss of sync followed by "
               "recapture, or a corrupt page)";
    case -128: return "A read from media returned an error.";
    case -129: return "Internal logic fault; indicates a bug or heap/stack corruption.";
    case -130: return "The bitstream makes use of a feature not implemented in this library version.";
    case -131: return "Invalid argument value.";
    case -132: return "Bitstream/page/packet is not Vorbis data.";
    case -133: return "Invalid Vorbis bitstream header.";
    case -134: return "Vorbis version mismatch.";
    case -135: return "Packet data submitted to vorbis_synthesis is not audio data.";
    case -136: return "Invalid packet submitted to vorbis_synthesis.";
    case -137: return "Invalid stream section supplied to libvorbis/libvorbisfile, or the requested link is corrupt.";
    case -138: return "Bitstream is not seekable.";
    default: return "Unknown return/error code.";
    }
}
