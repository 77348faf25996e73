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

// A JPEG as a structural walk sees it: segments by their lengths, an
// entropy-coded segment with stuffed 0xFF bytes and restart markers, line
// ends in both. `crLf`: every LF in it follows a CR.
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
    jpeg += segment(0xC0, std::string("\x08\0\x10\0\x10\x01\x01\x11\0", 9));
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

}  // namespace kavero::test
