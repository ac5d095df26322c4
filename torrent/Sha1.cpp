/*
 * Computes SHA-1 in one call over bytes held in memory. Full blocks of 64 bytes are compressed
 * straight from the input, and only the remainder is copied, to be padded. Five words carry the
 * state from block to block, so the blocks must go through in order.
 */
#include "torrent/Sha1.h"

#include <cstring>

namespace quarvel {

namespace {

uint32_t Rotl(uint32_t v, int n) {
    // n must be from 1 to 31: a shift by 32 is undefined for a 32-bit value.
    return (v << n) | (v >> (32 - n));
}

void Compress(std::array<uint32_t, 5>& h, const uint8_t* block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
        // The words are read high byte first whatever the machine's own byte order is, and without
        // needing aligned input.
        w[i] = (uint32_t{block[4 * i]} << 24) | (uint32_t{block[4 * i + 1]} << 16) |
               (uint32_t{block[4 * i + 2]} << 8) | uint32_t{block[4 * i + 3]};
    }
    for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    }
    // Adds to the state instead of replacing it, so the result depends on the blocks before.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

Sha1Digest Sha1(std::string_view bytes) {
    std::array<uint32_t, 5> h = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const std::size_t whole = bytes.size() / 64 * 64;
    for (std::size_t at = 0; at < whole; at += 64) Compress(h, data + at);
    // The last block or two: the rest, a one bit, zeros, and the length in bits.
    uint8_t tail[128] = {};
    const std::size_t rest = bytes.size() - whole;
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (rest > 0) std::memcpy(tail, data + whole, rest);
    tail[rest] = 0x80;
    // The marker byte and the 8 length bytes must fit behind the rest: 55 + 1 + 8 fills 64
    // exactly, while a rest of 56 needs a second block.
    const std::size_t tailSize = rest < 56 ? 64 : 128;
    const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
    // Writes the length backwards from the last byte, so the highest byte comes first.
    for (int i = 0; i < 8; ++i) tail[tailSize - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    Compress(h, tail);
    if (tailSize == 128) Compress(h, tail + 64);
    Sha1Digest digest;
    // Takes four bytes from each word, the highest first: digest[5] is h[1] shifted right by 16.
    for (int i = 0; i < 20; ++i) digest[i] = static_cast<uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

}  // namespace quarvel
