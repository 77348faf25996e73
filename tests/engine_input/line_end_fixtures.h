// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Line-end conversions as transfers make them, and data that shows them:
// compressed text with genuine CR LF pairs, a structural JPEG.

#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace kavero::test {

// LF -> CR LF. `everyLf`: every LF gains a CR (unix2dos, FTP in ASCII mode
// from a Unix host: a CR LF pair becomes CR CR LF); otherwise only lone LFs
// do and CR LF pairs stay as they were (editors, autocrlf).
inline std::string ToCrLf(std::string_view text, bool everyLf)
{
    std::string out;
    out.reserve(text.size() + text.size() / 64);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (everyLf || i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

// CR LF -> LF (dos2unix).
inline std::string ToLf(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

inline std::string Deflated(std::string_view bytes)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
              static_cast<uLong>(bytes.size()), 6);
    packed.resize(size);
    return packed;
}

inline std::size_t CountPairs(std::string_view data)
{
    std::size_t n = 0;
    for (std::size_t i = 1; i < data.size(); ++i) n += data[i] == '\n' && data[i - 1] == '\r';
    return n;
}

// Words in random order, which deflate into dynamic Huffman blocks whose
// bytes look random: a line end every 256 bytes or so, and a CR LF pair
// every 64 KB.
inline std::string WordText(std::uint32_t seed, std::size_t size)
{
    static const char* const kWords[] = {"recovery", "page", "stream", "the", "of", "and", "glyph", "font",
                                         "a", "transfer", "line", "end", "object", "table", "image", "data",
                                         "with", "from", "into", "damaged", "reader", "length", "filter", "word"};
    std::mt19937 random(seed);
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size) {
        text += kWords[random() % (sizeof kWords / sizeof kWords[0])];
        text += random() % 11 == 0 ? '\n' : ' ';
    }
    return text;
}

// Deflated word text holding exactly `pairs` genuine CR LF pairs.
inline std::string FlateWithPairs(std::size_t pairs, std::size_t textSize)
{
    for (std::uint32_t seed = 1; seed < 200; ++seed) {
        std::string data = Deflated(WordText(seed, textSize));
        if (CountPairs(data) == pairs) return data;
    }
    return {};
}

// A JPEG as a walk sees it: segments by their lengths, a progressive frame
// (walked, not decoded), an entropy-coded segment with stuffed 0xFF bytes and
// restart markers, line ends in both. `crLf`: every LF in it follows a CR.
inline std::string StructuralJpeg(std::uint32_t seed, std::size_t entropyBytes, bool crLf)
{
    std::mt19937 random(seed);
    auto segment = [](unsigned char marker, std::string body) {
        const std::size_t length = body.size() + 2;
        std::string s = "\xFF";
        s += static_cast<char>(marker);
        s += static_cast<char>(length >> 8);
        s += static_cast<char>(length & 0xFF);
        return s + body;
    };
    std::string jpeg = "\xFF\xD8";
    jpeg += segment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
    std::string table(65, '\0');
    for (std::size_t i = 1; i < table.size(); ++i) table[i] = static_cast<char>(14 + random() % 40);
    table[10] = '\n';  // a line end inside a segment: its length counts it
    if (crLf) table[9] = '\r';
    jpeg += segment(0xDB, table);
    jpeg += segment(0xC2, std::string("\x08\0\x10\0\x10\x01\x01\x11\0", 9));
    jpeg += segment(0xDA, std::string("\x01\x01\0\0\x3F\0", 6));
    for (std::size_t i = 0; i < entropyBytes; ++i) {
        auto c = static_cast<unsigned char>(random());
        if (c == '\r') c = 'r';
        if (c == '\n' && crLf) jpeg += '\r';
        jpeg += static_cast<char>(c);
        if (c == 0xFF) jpeg += '\0';
        if (i % 997 == 996) jpeg += std::string("\xFF\xD0", 2);
    }
    jpeg += "\xFF\xD9";
    return jpeg;
}

// A baseline JPEG of 24 by 24 noisy pixels, whose data decodes: made with
//   gs -sDEVICE=jpeg -dJPEGQ=75 -r72 (a PostScript page of random squares)
// and its ICC profile segment dropped. Seven LFs, no CR LF pair.
inline std::string BaselineJpeg()
{
    static const char* const kHex =
    "ffd8ffe000104a46494600010101004800480000ffdb004300080606070605080707070909080a0c140d0c0b0b0c1912"
    "130f141d1a1f1e1d1a1c1c20242e2720222c231c1c2837292c30313434341f27393d38323c2e333432ffdb0043010909"
    "090c0b0c180d0d1832211c21323232323232323232323232323232323232323232323232323232323232323232323232"
    "3232323232323232323232323232ffc00011080018001803012200021101031101ffc4001f0000010501010101010100"
    "000000000000000102030405060708090a0bffc400b5100002010303020403050504040000017d010203000411051221"
    "31410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a25262728292a3435363738393a"
    "434445464748494a535455565758595a636465666768696a737475767778797a838485868788898a9293949596979899"
    "9aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1"
    "f2f3f4f5f6f7f8f9faffc4001f0100030101010101010101010000000000000102030405060708090a0bffc400b51100"
    "020102040403040705040400010277000102031104052131061241510761711322328108144291a1b1c109233352f015"
    "6272d10a162434e125f11718191a262728292a35363738393a434445464748494a535455565758595a63646566676869"
    "6a737475767778797a82838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4"
    "c5c6c7c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9eaf2f3f4f5f6f7f8f9faffda000c03010002110311003f008e"
    "d6289efa6dceb0464ab243916d93b89de54376237104821779c1f94d58b4827834c36b6d1c68d18c31562c0f98c15b84"
    "6033b413b4b75e016c64cd736eb70365acde5416b23410c0fb01b7e4f425b01f803396fb84fdee0d05b688c8b26a31c8"
    "4040a48558d1f209cef018b0380f9395c0c93b865938dd29a6f993bb5e97d56d7d37befa8a515ac5ea959db54ecafb3d"
    "16bbfa3bdacc72ea16b14ba8471220b445488c021398155b6a0959b92e705492320e31b8e305476f7f37f685e1554552"
    "87c991227cce0311964cbabe4291ca37dd1b474c15a37453b2e78f945f92ddf23bfafeb765a8c3913ab18a6ff9afe8ed"
    "6be9a5b5fb96c5c5bd81ae25c4d9d36784657cb52d9038400124f2e090c48e5b70f9b2c59dcc290d99b4b80ade52e0da"
    "c9e60384de77e09c1f99ce70c7f77cfa128a9a94a387a72943ecdff2ff00836f435861e35a3293767ef6d65ac569d3ef"
    "f57dc21b643756d1c3b1618ae424b279a918b7453f28650e01fb8067190573d79251456d4213abeea9b8a493d2dbbd5e"
    "e9910a6954946efa7da6bf2763ffd9";
    std::string bytes;
    for (const char* p = kHex; p[0] && p[1]; p += 2) bytes += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
    return bytes;
}

}  // namespace kavero::test
