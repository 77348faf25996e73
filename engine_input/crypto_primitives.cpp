// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine_input/crypto_primitives.h"

#include <cstring>
#include <utility>

namespace kavero::input::crypto {

namespace {

// Implements MD5, SHA-256, SHA-384 and SHA-512, RC4, and AES with 16- or 32-byte keys, CBC
// chaining and PKCS#7 padding, using the standard library only. Each hash passes HashBlocks a
// compression lambda that updates its own state words; HashBlocks feeds the whole blocks and then
// builds the padded tail. AES encryption and decryption read one set of lookup tables, built on
// the first call to Tables(). Each Aes object holds its own encryption and decryption round keys,
// set up once in the constructor and then read by the block and CBC methods. Digests and
// ciphertexts are returned as raw bytes in a std::string.
constexpr std::uint32_t Rotl32(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
constexpr std::uint32_t Rotr32(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
constexpr std::uint64_t Rotr64(std::uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// The Merkle-Damgard frame the three hashes share: whole blocks of the data
// go to `compress` as they are, then the tail with 0x80, zeros, and the bit
// length (little-endian for MD5, big-endian for SHA; 8 bytes at the end of
// a 64-byte block, 16 of a 128-byte one).
template <std::size_t kBlock, bool kBigEndian, typename Compress>
void HashBlocks(std::string_view data, Compress&& compress)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    // Example: 150 bytes with 64-byte blocks gives whole = 128, so two blocks are compressed
    // straight from the input and 22 bytes are left for the tail.
    const std::size_t whole = data.size() / kBlock * kBlock;
    for (std::size_t at = 0; at < whole; at += kBlock) compress(bytes + at);

    constexpr std::size_t kLengthBytes = kBlock / 8;
    // Two blocks, zero-filled, so the padding zeros need no loop and the marker and length always
    // fit.
    std::uint8_t tail[2 * kBlock] = {};
    const std::size_t rest = data.size() - whole;
    if (rest > 0) std::memcpy(tail, bytes + whole, rest);
    tail[rest] = 0x80;
    // Marker and length fit in one block only when rest + 1 + kLengthBytes <= kBlock. With 64-byte
    // blocks, 55 leftover bytes need 64 bytes (one block), but 56 need 65, so the tail spans two.
    const std::size_t tailSize = rest + 1 + kLengthBytes <= kBlock ? kBlock : 2 * kBlock;
    // Only 64 bits of length are written; with 128-byte blocks the upper eight of the sixteen
    // length bytes stay zero from the initializer.
    const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    for (std::size_t i = 0; i < 8; ++i) {
        const auto b = static_cast<std::uint8_t>(bits >> (8 * i));
        // Big-endian puts the least significant byte at the very end of the tail; little-endian
        // puts it first in the length field.
        if (kBigEndian)
            tail[tailSize - 1 - i] = b;
        else
            tail[tailSize - kLengthBytes + i] = b;
    }
    for (std::size_t at = 0; at < tailSize; at += kBlock) compress(tail + at);
}

// --- MD5 (RFC 1321) ---

constexpr std::uint32_t kMd5T[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
// Rotation amounts, indexed by round (i / 16) and by step within each group of four (i % 4).
constexpr int kMd5Shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// --- SHA-2 (FIPS 180-4) ---

constexpr std::uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint64_t kSha512K[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

// Shared by SHA-384 and SHA-512, which differ only in the initial state and in how many output
// bytes are kept.
std::string Sha512Family(std::string_view data, const std::uint64_t (&initial)[8], std::size_t outBytes)
{
    std::uint64_t h[8];
    std::memcpy(h, initial, sizeof h);
    HashBlocks<128, true>(data, [&h](const std::uint8_t* block) {
        std::uint64_t w[80];
        // Loads the block as sixteen big-endian 64-bit words.
        for (int t = 0; t < 16; ++t) {
            w[t] = 0;
            for (int i = 0; i < 8; ++i) w[t] = (w[t] << 8) | block[8 * t + i];
        }
        // Message schedule: words 16 to 79 each mix four earlier words through the two sigma
        // functions.
        for (int t = 16; t < 80; ++t) {
            const std::uint64_t s0 = Rotr64(w[t - 15], 1) ^ Rotr64(w[t - 15], 8) ^ (w[t - 15] >> 7);
            const std::uint64_t s1 = Rotr64(w[t - 2], 19) ^ Rotr64(w[t - 2], 61) ^ (w[t - 2] >> 6);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        // k stands for the eighth working variable, because h already names the state array.
        std::uint64_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
        for (int t = 0; t < 80; ++t) {
            const std::uint64_t t1 = k + (Rotr64(e, 14) ^ Rotr64(e, 18) ^ Rotr64(e, 41)) + ((e & f) ^ (~e & g)) +
                                     kSha512K[t] + w[t];
            const std::uint64_t t2 = (Rotr64(a, 28) ^ Rotr64(a, 34) ^ Rotr64(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
            k = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
    });
    std::string out(outBytes, '\0');
    // Writes the state out big-endian; with outBytes 48, only h[0] to h[5] reach the output.
    for (std::size_t i = 0; i < outBytes; ++i) out[i] = static_cast<char>(h[i / 8] >> (56 - 8 * (i % 8)));
    return out;
}

// --- AES (FIPS 197) ---

std::uint8_t GfMul(std::uint8_t a, std::uint8_t b)
{
    // Shift-and-add multiplication in GF(2^8): each set bit of b adds the current a, and a
    // doubles, reduced by 0x1b when its top bit shifts out. Example: 0x80 times 2 skips the first
    // bit while a becomes 0x00 ^ 0x1b, then the second bit adds it, giving 0x1b.
    std::uint8_t p = 0;
    while (b) {
        if (b & 1) p ^= a;
        a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
        b >>= 1;
    }
    return p;
}

// The tables of the usual 32-bit implementation: te[k][x] is the column
// that byte x contributes in row k after SubBytes and MixColumns, td[k][x]
// the same for the inverse steps.
struct AesTables {
    // SubBytes table; inverse below is its inverse, filled in the same pass.
    std::uint8_t sbox[256];
    std::uint8_t inverse[256];
    std::uint32_t te[4][256];
    std::uint32_t td[4][256];
};

// The S-box from its definition (the multiplicative inverse in GF(2^8),
// then the affine map), which leaves no table to mistype.
const AesTables& Tables()
{
    // Built on the first call and kept for the rest of the run; the lambda runs only once.
    static const AesTables tables = [] {
        AesTables t{};
        for (int x = 0; x < 256; ++x) {
            std::uint8_t inv = 0;
            // Brute-force search for the y with x * y == 1. For x == 0 the loop does not run, so
            // inv stays 0.
            for (int y = 1; x != 0 && y < 256; ++y) {
                if (GfMul(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) == 1) {
                    inv = static_cast<std::uint8_t>(y);
                    break;
                }
            }
            std::uint8_t s = inv;
            // XORs inv with its left rotations by 1 to 4 bits, then with 0x63; for x == 0 this
            // gives sbox[0] == 0x63.
            for (int r = 1; r <= 4; ++r) s ^= static_cast<std::uint8_t>((inv << r) | (inv >> (8 - r)));
            s ^= 0x63;
            t.sbox[x] = s;
            // Filled by output value, so the inverse table is complete only once the whole loop
            // has run.
            t.inverse[s] = static_cast<std::uint8_t>(x);
        }
        for (int x = 0; x < 256; ++x) {
            const std::uint8_t s = t.sbox[x], i = t.inverse[x];
            // The te[0] column for S-box value s holds 2s, s, s, 3s from top byte to bottom, which
            // is the first MixColumns column scaled by s.
            const std::uint32_t e = (std::uint32_t{GfMul(s, 2)} << 24) | (std::uint32_t{s} << 16) |
                                    (std::uint32_t{s} << 8) | GfMul(s, 3);
            // td[0] starts from the inverse S-box value and uses the InvMixColumns coefficients
            // 14, 9, 13, 11.
            const std::uint32_t d = (std::uint32_t{GfMul(i, 14)} << 24) | (std::uint32_t{GfMul(i, 9)} << 16) |
                                    (std::uint32_t{GfMul(i, 13)} << 8) | GfMul(i, 11);
            for (int k = 0; k < 4; ++k) {
                // Rotating right by 8k moves the column down k rows, so each row has its own table
                // and the rounds need no byte shuffling.
                t.te[k][x] = k == 0 ? e : Rotr32(e, 8 * k);
                t.td[k][x] = k == 0 ? d : Rotr32(d, 8 * k);
            }
        }
        return t;
    }();
    return tables;
}

std::uint32_t LoadBig(const std::uint8_t* p)
{
    // Reads four bytes as a big-endian word; StoreBig writes one back the same way.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
void StoreBig(std::uint32_t w, std::uint8_t* p)
{
    p[0] = static_cast<std::uint8_t>(w >> 24);
    p[1] = static_cast<std::uint8_t>(w >> 16);
    p[2] = static_cast<std::uint8_t>(w >> 8);
    p[3] = static_cast<std::uint8_t>(w);
}

}  // namespace

std::string Md5(std::string_view data)
{
    std::uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    HashBlocks<64, false>(data, [&h](const std::uint8_t* block) {
        std::uint32_t m[16];
        // Loads sixteen little-endian words. The top byte is cast to unsigned first so its shift
        // by 24 stays out of int's sign bit.
        for (int i = 0; i < 16; ++i)
            m[i] = block[4 * i] | (block[4 * i + 1] << 8) | (block[4 * i + 2] << 16) |
                   (static_cast<std::uint32_t>(block[4 * i + 3]) << 24);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; ++i) {
            std::uint32_t f;
            int g;
            // Each group of 16 steps uses its own boolean function and its own order of message
            // words.
            switch (i / 16) {
            case 0: f = (b & c) | (~b & d), g = i; break;
            case 1: f = (b & d) | (c & ~d), g = (5 * i + 1) % 16; break;
            case 2: f = b ^ c ^ d, g = (3 * i + 5) % 16; break;
            default: f = c ^ (b | ~d), g = (7 * i) % 16; break;
            }
            f += a + kMd5T[i] + m[g];
            a = d;
            d = c;
            c = b;
            // Only b takes the rotated sum; the other words shift one place along.
            b += Rotl32(f, kMd5Shift[i / 16][i % 4]);
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d;
    });
    std::string out(16, '\0');
    // Output is little-endian, starting with the low byte of h[0].
    for (int i = 0; i < 16; ++i) out[i] = static_cast<char>(h[i / 4] >> (8 * (i % 4)));
    return out;
}

std::string Sha256(std::string_view data)
{
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    HashBlocks<64, true>(data, [&h](const std::uint8_t* block) {
        std::uint32_t w[64];
        // Words are loaded big-endian here, unlike MD5.
        for (int t = 0; t < 16; ++t)
            w[t] = (static_cast<std::uint32_t>(block[4 * t]) << 24) | (block[4 * t + 1] << 16) |
                   (block[4 * t + 2] << 8) | block[4 * t + 3];
        for (int t = 16; t < 64; ++t) {
            const std::uint32_t s0 = Rotr32(w[t - 15], 7) ^ Rotr32(w[t - 15], 18) ^ (w[t - 15] >> 3);
            const std::uint32_t s1 = Rotr32(w[t - 2], 17) ^ Rotr32(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
        for (int t = 0; t < 64; ++t) {
            const std::uint32_t t1 =
                k + (Rotr32(e, 6) ^ Rotr32(e, 11) ^ Rotr32(e, 25)) + ((e & f) ^ (~e & g)) + kSha256K[t] + w[t];
            const std::uint32_t t2 = (Rotr32(a, 2) ^ Rotr32(a, 13) ^ Rotr32(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            k = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
    });
    std::string out(32, '\0');
    // Output is big-endian, starting with the top byte of h[0].
    for (int i = 0; i < 32; ++i) out[i] = static_cast<char>(h[i / 4] >> (24 - 8 * (i % 4)));
    return out;
}

std::string Sha384(std::string_view data)
{
    static constexpr std::uint64_t kInitial[8] = {
        0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
        0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4,
    };
    // SHA-384 keeps 48 of the 64 state bytes.
    return Sha512Family(data, kInitial, 48);
}

std::string Sha512(std::string_view data)
{
    static constexpr std::uint64_t kInitial[8] = {
        0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
        0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179,
    };
    return Sha512Family(data, kInitial, 64);
}

std::string Rc4(std::string_view key, std::string_view data)
{
    // An empty key returns the data unchanged, which also keeps key[i % keyBytes] from taking a
    // modulo by zero.
    if (key.empty()) return std::string(data);
    std::uint8_t s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
    // Only the first 256 key bytes are ever read, since i stays below 256.
    const std::size_t keyBytes = key.size() < 256 ? key.size() : 256;
    // Key scheduling: permutes s while cycling through the key bytes.
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<std::uint8_t>(key[i % keyBytes])) & 0xff;
        std::swap(s[i], s[j]);
    }
    std::string out(data);
    // i and j are bytes, so they wrap at 256. ++i runs before use, so the first output byte comes
    // from s[1].
    std::uint8_t i = 0, j = 0;
    for (char& c : out) {
        j = static_cast<std::uint8_t>(j + s[++i]);
        const std::uint8_t si = s[i], sj = s[j];
        s[i] = sj;
        s[j] = si;
        // XORs each byte with one keystream byte, so encryption and decryption are the same call.
        c = static_cast<char>(static_cast<std::uint8_t>(c) ^ s[static_cast<std::uint8_t>(si + sj)]);
    }
    return out;
}

Aes::Aes(std::string_view key)
{
    // nk is 4 for a 16-byte key and 8 for a 32-byte one.
    const std::size_t nk = key.size() / 4;  // key words
    // Any other length, a 24-byte key included, returns before the round keys or m_rounds are set.
    if (key.size() != 16 && key.size() != 32) return;
    const AesTables& t = Tables();
    const int rounds = nk == 4 ? 10 : 14;
    // 44 words for 10 rounds and 60 for 14: four per round key, plus one extra key for the initial
    // AddRoundKey.
    const std::size_t words = 4 * (rounds + 1);
    std::uint32_t* w = m_enc.data();
    for (std::size_t i = 0; i < nk; ++i) w[i] = LoadBig(reinterpret_cast<const std::uint8_t*>(key.data()) + 4 * i);
    const auto subWord = [&t](std::uint32_t x) {
        return (std::uint32_t{t.sbox[x >> 24]} << 24) | (std::uint32_t{t.sbox[(x >> 16) & 0xff]} << 16) |
               (std::uint32_t{t.sbox[(x >> 8) & 0xff]} << 8) | t.sbox[x & 0xff];
    };
    std::uint8_t rcon = 1;
    // Each word is the word nk places back XORed with the previous word; the previous word is
    // first transformed at every multiple of nk.
    for (std::size_t i = nk; i < words; ++i) {
        std::uint32_t temp = w[i - 1];
        if (i % nk == 0) {
            // Rotl32 by 8 is RotWord. rcon sits in the top byte and is doubled in GF(2^8) after
            // each use.
            temp = subWord(Rotl32(temp, 8)) ^ (std::uint32_t{rcon} << 24);
            rcon = GfMul(rcon, 2);
        } else if (nk > 6 && i % nk == 4) {
            temp = subWord(temp);
        }
        w[i] = w[i - nk] ^ temp;
    }
    // The equivalent inverse cipher: round keys in reverse order, the inner
    // ones through InvMixColumns (td of the S-box undoes the S-box's part).
    for (int round = 0; round <= rounds; ++round) {
        for (int j = 0; j < 4; ++j) {
            // For the inner rounds, td[k][sbox[b]] works from inverse[sbox[b]], which is b itself,
            // so only InvMixColumns is applied to the key word.
            const std::uint32_t k = w[4 * (rounds - round) + j];
            m_dec[4 * round + j] = round == 0 || round == rounds
                                       ? k
                                       : t.td[0][t.sbox[k >> 24]] ^ t.td[1][t.sbox[(k >> 16) & 0xff]] ^
                                             t.td[2][t.sbox[(k >> 8) & 0xff]] ^ t.td[3][t.sbox[k & 0xff]];
        }
    }
    m_rounds = rounds;
}

void Aes::EncryptBlock(Block& block) const
{
    // Returns without touching the block when Valid() is false.
    if (!Valid()) return;
    const AesTables& t = Tables();
    const std::uint32_t* rk = m_enc.data();
    // Initial AddRoundKey with the first round key.
    std::uint32_t s0 = LoadBig(&block[0]) ^ rk[0], s1 = LoadBig(&block[4]) ^ rk[1], s2 = LoadBig(&block[8]) ^ rk[2],
                  s3 = LoadBig(&block[12]) ^ rk[3];
    // Rounds 1 to m_rounds - 1 each do SubBytes, ShiftRows, MixColumns and AddRoundKey in one
    // step. Output word j takes row k from state word (j + k) mod 4, and that choice is ShiftRows.
    for (int round = 1; round < m_rounds; ++round) {
        rk += 4;
        const std::uint32_t t0 = t.te[0][s0 >> 24] ^ t.te[1][(s1 >> 16) & 0xff] ^ t.te[2][(s2 >> 8) & 0xff] ^
                                 t.te[3][s3 & 0xff] ^ rk[0];
        const std::uint32_t t1 = t.te[0][s1 >> 24] ^ t.te[1][(s2 >> 16) & 0xff] ^ t.te[2][(s3 >> 8) & 0xff] ^
                                 t.te[3][s0 & 0xff] ^ rk[1];
        const std::uint32_t t2 = t.te[0][s2 >> 24] ^ t.te[1][(s3 >> 16) & 0xff] ^ t.te[2][(s0 >> 8) & 0xff] ^
                                 t.te[3][s1 & 0xff] ^ rk[2];
        const std::uint32_t t3 = t.te[0][s3 >> 24] ^ t.te[1][(s0 >> 16) & 0xff] ^ t.te[2][(s1 >> 8) & 0xff] ^
                                 t.te[3][s2 & 0xff] ^ rk[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    // The final round has no MixColumns, so it uses the plain S-box byte by byte and keeps the
    // shifted row order.
    rk += 4;
    const auto last = [&t](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        return (std::uint32_t{t.sbox[a >> 24]} << 24) | (std::uint32_t{t.sbox[(b >> 16) & 0xff]} << 16) |
               (std::uint32_t{t.sbox[(c >> 8) & 0xff]} << 8) | t.sbox[d & 0xff];
    };
    StoreBig(last(s0, s1, s2, s3) ^ rk[0], &block[0]);
    StoreBig(last(s1, s2, s3, s0) ^ rk[1], &block[4]);
    StoreBig(last(s2, s3, s0, s1) ^ rk[2], &block[8]);
    StoreBig(last(s3, s0, s1, s2) ^ rk[3], &block[12]);
}

void Aes::DecryptBlock(Block& block) const
{
    if (!Valid()) return;
    const AesTables& t = Tables();
    const std::uint32_t* rk = m_dec.data();
    std::uint32_t s0 = LoadBig(&block[0]) ^ rk[0], s1 = LoadBig(&block[4]) ^ rk[1], s2 = LoadBig(&block[8]) ^ rk[2],
                  s3 = LoadBig(&block[12]) ^ rk[3];
    for (int round = 1; round < m_rounds; ++round) {
        rk += 4;
        // The inverse ShiftRows takes row k from word (j - k) mod 4, which is why s3 supplies row
        // 1 of t0.
        const std::uint32_t t0 = t.td[0][s0 >> 24] ^ t.td[1][(s3 >> 16) & 0xff] ^ t.td[2][(s2 >> 8) & 0xff] ^
                                 t.td[3][s1 & 0xff] ^ rk[0];
        const std::uint32_t t1 = t.td[0][s1 >> 24] ^ t.td[1][(s0 >> 16) & 0xff] ^ t.td[2][(s3 >> 8) & 0xff] ^
                                 t.td[3][s2 & 0xff] ^ rk[1];
        const std::uint32_t t2 = t.td[0][s2 >> 24] ^ t.td[1][(s1 >> 16) & 0xff] ^ t.td[2][(s0 >> 8) & 0xff] ^
                                 t.td[3][s3 & 0xff] ^ rk[2];
        const std::uint32_t t3 = t.td[0][s3 >> 24] ^ t.td[1][(s2 >> 16) & 0xff] ^ t.td[2][(s1 >> 8) & 0xff] ^
                                 t.td[3][s0 & 0xff] ^ rk[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk += 4;
    const auto last = [&t](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        return (std::uint32_t{t.inverse[a >> 24]} << 24) | (std::uint32_t{t.inverse[(b >> 16) & 0xff]} << 16) |
               (std::uint32_t{t.inverse[(c >> 8) & 0xff]} << 8) | t.inverse[d & 0xff];
    };
    // Last step: inverse S-box, then the original first round key, which m_dec holds unchanged in
    // its last slot.
    StoreBig(last(s0, s3, s2, s1) ^ rk[0], &block[0]);
    StoreBig(last(s1, s0, s3, s2) ^ rk[1], &block[4]);
    StoreBig(last(s2, s1, s0, s3) ^ rk[2], &block[8]);
    StoreBig(last(s3, s2, s1, s0) ^ rk[3], &block[12]);
}

std::string Aes::EncryptCbc(std::string_view iv, std::string_view data) const
{
    if (!Valid() || iv.size() != 16) return {};
    // Only whole 16-byte blocks are processed and any trailing bytes are ignored; PadPkcs7 output
    // is always a multiple of 16.
    const std::size_t whole = data.size() / 16 * 16;
    std::string out(whole, '\0');
    Block chain;
    std::memcpy(chain.data(), iv.data(), 16);
    for (std::size_t at = 0; at < whole; at += 16) {
        // chain holds the previous ciphertext block (the IV at first) and is XORed with the
        // plaintext before encryption.
        for (int i = 0; i < 16; ++i) chain[i] ^= static_cast<std::uint8_t>(data[at + i]);
        EncryptBlock(chain);
        std::memcpy(out.data() + at, chain.data(), 16);
    }
    return out;
}

std::string Aes::DecryptCbc(std::string_view iv, std::string_view data) const
{
    if (!Valid() || iv.size() != 16) return {};
    const std::size_t whole = data.size() / 16 * 16;
    std::string out(whole, '\0');
    Block previous;
    std::memcpy(previous.data(), iv.data(), 16);
    for (std::size_t at = 0; at < whole; at += 16) {
        Block block;
        std::memcpy(block.data(), data.data() + at, 16);
        // The ciphertext is copied before the in-place decrypt, because it is the chaining value
        // for the next block.
        const Block cipher = block;
        DecryptBlock(block);
        for (int i = 0; i < 16; ++i) out[at + i] = static_cast<char>(block[i] ^ previous[i]);
        previous = cipher;
    }
    return out;
}

std::string PadPkcs7(std::string_view data)
{
    // pad is always 1 to 16 and never 0: 13 bytes get three 0x03 bytes, and 16 bytes get a whole
    // extra block of 0x10.
    const std::size_t pad = 16 - data.size() % 16;
    std::string out(data);
    out.append(pad, static_cast<char>(pad));
    return out;
}

bool UnpadPkcs7(std::string& data)
{
    // Rejects empty data and lengths that are not whole blocks before reading the last byte.
    if (data.empty() || data.size() % 16 != 0) return false;
    const auto pad = static_cast<std::uint8_t>(data.back());
    // The last byte gives the pad length; 0, or more than 16, cannot come from PadPkcs7.
    if (pad == 0 || pad > 16) return false;
    // Every pad byte must equal the count. On any failure data is left unchanged.
    for (std::size_t i = data.size() - pad; i < data.size(); ++i)
        if (static_cast<std::uint8_t>(data[i]) != pad) return false;
    data.erase(data.end() - pad, data.end());
    return true;
}

}  // namespace kavero::input::crypto
