#include "torrent/Sha1.h"

#include <cstring>
#include <utility>

namespace quarvel {

namespace {

uint32_t Rotl(uint32_t v, int n) {
    // n must be from 1 to 31: a shift by 32 is undefined for a 32-bit value.
    return (v << n) | (v >> (32 - n));
}

// The message schedule, four words at a time with vector instructions (GCC's and Clang's vector
// types), held in registers, and each word with its round's constant added: the rounds then add
// one word each.
using Words = uint32_t __attribute__((vector_size(16)));

template <int Bits>
Words Rotl(Words v) {
    return (v << Bits) | (v >> (32 - Bits));
}

constexpr uint32_t kRoundConstant[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};

// Words i to i + 3 of the schedule, their round's constant added, into withConstant.
void Keep(Words w, int i, uint32_t* withConstant) {
    const uint32_t k = kRoundConstant[i / 20];
    const Words sum = w + Words{k, k, k, k};
    std::memcpy(withConstant + i, &sum, sizeof sum);
}

// Four words from a's last 4 - n and b's first n.
template <int N>
Words Across(Words a, Words b) {
    return __builtin_shufflevector(a, b, N, N + 1, N + 2, N + 3);
}

// Out of line, so that the rounds read each word from memory as they add it, not from the
// vector registers a word at a time.
[[gnu::noinline]] void Schedule(const uint8_t* block, uint32_t* withConstant) {
    const Words zero{0, 0, 0, 0};
    Words x[8];
    for (int i = 0; i < 4; ++i) {
        // Big-endian words: the bytes of each half swapped, then the halves.
        using Halves = uint16_t __attribute__((vector_size(16)));
        Halves h;
        std::memcpy(&h, block + 16 * i, sizeof h);
        h = (h << 8) | (h >> 8);
        Words v;
        std::memcpy(&v, &h, sizeof v);
        v = (v << 16) | (v >> 16);
        x[i] = v;
        Keep(v, 4 * i, withConstant);
    }
    // w[i] = rotl(w[i-3] ^ w[i-8] ^ w[i-14] ^ w[i-16], 1): the fourth word of each four needs the
    // first, made in the same step, so it is mended after it (w[i] taken as zero at first).
    for (int g = 4; g < 8; ++g) {
        const Words w16 = x[g - 4], w14 = Across<2>(x[g - 4], x[g - 3]), w8 = x[g - 2];
        const Words w3 = Across<1>(x[g - 1], zero);
        Words r = Rotl<1>(w16 ^ w14 ^ w8 ^ w3);
        r ^= Rotl<1>(__builtin_shufflevector(zero, r, 0, 1, 2, 4));
        x[g] = r;
        Keep(r, 4 * g, withConstant);
    }
    // From 32 on the same words follow from words at least six back, four at a time:
    // w[i] = rotl(w[i-6] ^ w[i-16] ^ w[i-28] ^ w[i-32], 2). x holds the last 32.
    for (int g = 8; g < 20; ++g) {
        const Words r = Rotl<2>(Across<2>(x[6], x[7]) ^ x[4] ^ x[1] ^ x[0]);
        for (int k = 0; k < 7; ++k) x[k] = x[k + 1];
        x[7] = r;
        Keep(r, 4 * g, withConstant);
    }
}

// One of the 80 rounds, its function chosen as it is compiled. The rounds are written out in full
// (Rounds5 below), so that the five working words change places by their names, not by moves: a
// torrent's info dictionary is megabytes, and it is hashed as it is opened.
template <int I>
[[gnu::always_inline]] inline void Round(uint32_t a, uint32_t& b, uint32_t c, uint32_t d,
                                         uint32_t& e, const uint32_t* wk) {
    uint32_t f;
    if constexpr (I < 20) {
        f = d ^ (b & (c ^ d));
    } else if constexpr (I < 40 || I >= 60) {
        f = b ^ c ^ d;
    } else {
        f = (b & c) | (d & (b | c));
    }
    e += Rotl(a, 5) + f + wk[I];
    b = Rotl(b, 30);
}

template <int I>
[[gnu::always_inline]] inline void Rounds5(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d,
                                           uint32_t& e, const uint32_t* wk) {
    Round<I>(a, b, c, d, e, wk);
    Round<I + 1>(e, a, b, c, d, wk);
    Round<I + 2>(d, e, a, b, c, wk);
    Round<I + 3>(c, d, e, a, b, wk);
    Round<I + 4>(b, c, d, e, a, wk);
}

template <int... I>
[[gnu::always_inline]] inline void AllRounds(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d,
                                             uint32_t& e, const uint32_t* wk,
                                             std::integer_sequence<int, I...>) {
    (Rounds5<I * 5>(a, b, c, d, e, wk), ...);
}

void Compress(std::array<uint32_t, 5>& h, const uint8_t* block) {
    uint32_t wk[80];
    Schedule(block, wk);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    AllRounds(a, b, c, d, e, wk, std::make_integer_sequence<int, 16>{});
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
