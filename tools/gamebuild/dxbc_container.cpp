/*
 * Builds a DXBC container in memory as 32-bit words and returns its bytes. Dxbc_Container puts the
 * version and length words before the program tokens, turns both element lists into signature
 * payloads, and appends the three chunks behind a header whose offset table it fills on the way.
 * Checksum runs last, because it covers the total size and everything else after its own field.
 * Words are copied to bytes as they lie in memory, so the output is right on a little-endian host.
 */
#include "gamebuild/dxbc_container.h"

#include <cstring>

namespace {

// Each element takes six words (24 bytes) and the names follow the last record. Name offsets count
// from the start of this payload, so with two elements the first name is at 8 + 24 * 2 = 56. Equal
// semantics are stored once per element, not shared.
std::vector<uint32_t> Signature(const std::vector<DxbcElement>& elements)
{
    std::vector<uint32_t> words{static_cast<uint32_t>(elements.size()), 8};
    std::string names;
    const uint32_t namesAt = 8 + 24 * static_cast<uint32_t>(elements.size());
    for (const DxbcElement& e : elements) {
        for (uint32_t v : {namesAt + static_cast<uint32_t>(names.size()), e.index, e.systemValue, e.componentType, e.reg})
            words.push_back(v);
        words.push_back(e.mask | (e.mask << 8));
        names += e.semantic;
        names += '\0';
    }
    while (names.size() % 4) names += '\0';
    // The padding above makes the length a multiple of four, so each copy here stays inside the
    // string.
    for (size_t i = 0; i < names.size(); i += 4) {
        uint32_t w;
        std::memcpy(&w, names.data() + i, 4);
        words.push_back(w);
    }
    return words;
}

// The container checksum: MD5 rounds over everything after the checksum
// field, with the bit count placed at the front of the last block.
void Md5Block(uint32_t state[4], const uint8_t* block)
{
    static const uint32_t k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const uint32_t r[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
    uint32_t m[16];
    std::memcpy(m, block, 64);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t f, g;
        if (i < 16) f = (b & c) | (~b & d), g = i;
        else if (i < 32) f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
        else if (i < 48) f = b ^ c ^ d, g = (3 * i + 5) % 16;
        else f = c ^ (b | ~d), g = (7 * i) % 16;
        // The shift table has four entries per round of sixteen steps: step 17 uses r[1 * 4 + 1] =
        // 9. No shift is 0, which keeps the right shift by 32 - s defined.
        const uint32_t t = d, sum = a + f + k[i] + m[g], s = r[(i / 16) * 4 + i % 4];
        d = c;
        c = b;
        b += (sum << s) | (sum >> (32 - s));
        a = t;
    }
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
}

void Checksum(std::vector<uint32_t>* words)
{
    // Skips the four magic bytes and the sixteen checksum bytes, so the vector must already hold
    // at least five words.
    const auto* data = reinterpret_cast<const uint8_t*>(words->data()) + 20;
    const uint32_t size = static_cast<uint32_t>(words->size() * 4 - 20), bits = size * 8, full = size & ~63u;
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (uint32_t at = 0; at < full; at += 64) Md5Block(state, data + at);
    // For 100 covered bytes, bits is 800, full is 64, rest is 36 and last is 201.
    const uint32_t rest = size - full, last = (bits >> 2) | 1;
    uint8_t block[64] = {};
    // The last block needs four bytes in front for the bit count, one for the 0x80 marker and four
    // at the end. From 56 left-over bytes on that no longer fits, so the data gets a block of its
    // own and the counts go into a further one.
    if (rest >= 56) {
        std::memcpy(block, data + full, rest);
        block[rest] = 0x80;
        Md5Block(state, block);
        std::memset(block, 0, 64);
        std::memcpy(block, &bits, 4);
    } else {
        std::memcpy(block, &bits, 4);
        std::memcpy(block + 4, data + full, rest);
        block[4 + rest] = 0x80;
    }
    std::memcpy(block + 60, &last, 4);
    Md5Block(state, block);
    std::memcpy(words->data() + 1, state, 16);
}

} // namespace

std::string Dxbc_Container(const std::vector<DxbcElement>& inputs, const std::vector<DxbcElement>& outputs,
                           uint32_t version, std::vector<uint32_t> tokens)
{
    // The length word counts itself and the version word, hence the 2.
    tokens.insert(tokens.begin(), {version, static_cast<uint32_t>(tokens.size() + 2)});
    const std::vector<std::pair<const char*, std::vector<uint32_t>>> chunks{
        {"ISGN", Signature(inputs)}, {"OSGN", Signature(outputs)}, {"SHDR", tokens}};
    std::vector<uint32_t> words(8 + chunks.size());
    std::memcpy(words.data(), "DXBC", 4);
    words[5] = 1;
    words[7] = static_cast<uint32_t>(chunks.size());
    for (size_t c = 0; c < chunks.size(); ++c) {
        // The offset points at the chunk's tag, not its payload; with three chunks the first is at
        // 11 * 4 = 44.
        words[8 + c] = static_cast<uint32_t>(words.size() * 4);
        uint32_t tag;
        std::memcpy(&tag, chunks[c].first, 4);
        words.push_back(tag);
        words.push_back(static_cast<uint32_t>(chunks[c].second.size() * 4));
        words.insert(words.end(), chunks[c].second.begin(), chunks[c].second.end());
    }
    words[6] = static_cast<uint32_t>(words.size() * 4);
    Checksum(&words);
    return std::string(reinterpret_cast<const char*>(words.data()), words.size() * 4);
}

