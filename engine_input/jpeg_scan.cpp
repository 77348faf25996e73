// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine_input/jpeg_scan.h"

#include "engine_input/pdf_syntax.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace kavero::input {

namespace {

// Decoding tables for one DHT table in canonical form, indexed by code length 1 to 16: mincode and
// maxcode are the first and last codes of that length (maxcode -1 when there are none), and valptr
// is the index in values of the first code's symbol.
struct Huffman {
    // Set only by a successful BuildHuffman; a scan that selects a table left unset fails.
    bool present = false;
    std::array<int, 17> mincode{};
    std::array<int, 18> maxcode{};
    std::array<int, 17> valptr{};
    std::array<unsigned char, 256> values{};
};

// Canonical codes from a DHT table's counts; false for a set of counts no
// prefix code can have.
bool BuildHuffman(const unsigned char* counts, const unsigned char* values, std::size_t total, Huffman& h)
{
    // values holds 256 symbols, the most a table can list.
    if (total > 256) return false;
    int code = 0;
    int k = 0;
    // Each length's codes follow on from the previous length's next code, doubled: counts 0, 2, 1
    // for lengths 1 to 3 give codes 00 and 01, then 100.
    for (int length = 1; length <= 16; ++length) {
        const int n = counts[length - 1];
        if (n > 0) {
            h.valptr[length] = k;
            h.mincode[length] = code;
            code += n;
            k += n;
            h.maxcode[length] = code - 1;
            // More codes of one length than its bits can number: for example, three codes of
            // length 1 make code 3, which is more than 1 << 1.
            if (code > (1 << length)) return false;
        } else {
            h.maxcode[length] = -1;
        }
        code <<= 1;
    }
    for (std::size_t i = 0; i < total; ++i) h.values[i] = values[i];
    h.present = true;
    return true;
}

// Bits of entropy-coded data: stuffed zeros dropped, a marker ends them.
class Bits {
public:
    // pos is the first byte of entropy-coded data; bits are read most significant first.
    Bits(const unsigned char* d, std::size_t n, std::size_t pos) : m_d(d), m_n(n), m_pos(pos) {}
    int Bit()
    {
        if (m_bits == 0) {
            if (m_pos >= m_n) return -1;
            const unsigned char c = m_d[m_pos];
            if (c == 0xFF) {
                // 0xFF 0x00 stands for one 0xFF data byte. Any other byte after 0xFF, or 0xFF as
                // the last byte, is left unread, so Pos stays on the marker and every later Bit
                // returns -1.
                if (m_pos + 1 < m_n && m_d[m_pos + 1] == 0) m_pos += 2;
                else return -1;  // a marker: the data ends here
            } else {
                ++m_pos;
            }
            m_acc = c;
            m_bits = 8;
        }
        --m_bits;
        return (m_acc >> m_bits) & 1;
    }
    // The magnitude bits are dropped; only whether they are there matters.
    bool Receive(int count)
    {
        for (int i = 0; i < count; ++i)
            if (Bit() < 0) return false;
        return true;
    }
    // Drops the padding bits of the current byte, so Pos is the first unread byte, where a restart
    // marker or the end of the scan must stand.
    void Align() { m_bits = 0; }
    std::size_t Pos() const { return m_pos; }

private:
    const unsigned char* m_d;
    std::size_t m_n;
    std::size_t m_pos;
    unsigned m_acc = 0;
    int m_bits = 0;
};

// The symbol of the next code, -1 for a code the table lacks, -2 at a marker.
int Decode(Bits& bits, const Huffman& h)
{
    int code = 0;
    // Grows the code one bit at a time; no code in a table is longer than 16 bits.
    for (int length = 1; length <= 16; ++length) {
        const int b = bits.Bit();
        if (b < 0) return -2;
        code = (code << 1) | b;
        // The symbol sits at valptr + (code - mincode) for its length.
        if (h.maxcode[length] >= 0 && code <= h.maxcode[length] && code >= h.mincode[length])
            return h.values[static_cast<std::size_t>(h.valptr[length] + code - h.mincode[length])];
    }
    return -1;
}

bool DecodeBlock(Bits& bits, const Huffman& dc, const Huffman& ac)
{
    const int size = Decode(bits, dc);
    // The DC symbol is the size of the difference, at most 11 bits for 8-bit samples, and its bits
    // must follow.
    if (size < 0 || size > 11 || !bits.Receive(size)) return false;
    // k counts the AC coefficients 1 to 63 of the 8x8 block.
    for (int k = 1; k < 64;) {
        const int rs = Decode(bits, ac);
        if (rs < 0) return false;
        const int run = rs >> 4;
        const int bitsToRead = rs & 15;
        // A zero size ends the block unless the run is 15, which stands for sixteen zero
        // coefficients.
        if (bitsToRead == 0) {
            if (run != 15) return true;  // end of block
            k += 16;
            if (k > 64) return false;
            continue;
        }
        // Example: at k = 1, rs 0x23 skips two zeros to k = 3, reads 3 bits, and moves on to k =
        // 4.
        k += run;
        // A run past coefficient 63, or an AC size above 10 bits, cannot occur in step with the
        // data.
        if (k > 63 || bitsToRead > 10 || !bits.Receive(bitsToRead)) return false;
        ++k;
    }
    return true;
}

// A frame component: its id and its sampling factors, each 1 to 4.
struct Component {
    int id = 0;
    int h = 1;
    int v = 1;
};

}  // namespace

JpegScan ScanJpeg(std::string_view data)
{
    JpegScan scan;
    const auto* d = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t n = data.size();
    // Without SOI, every field keeps its default: not decoded, not whole, failedAt 0.
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return scan;
    std::array<Huffman, 4> dcTables, acTables;
    std::array<Component, 4> components;
    int componentCount = 0;
    std::uint32_t width = 0, height = 0;
    bool sequential = false, other = false;
    std::uint32_t restartInterval = 0;
    std::size_t p = 2;
    // Every stop other than EOI comes here. decoded holds only when an 8-bit sequential frame was
    // seen and no other frame type was.
    auto fail = [&](std::size_t at) {
        scan.decoded = sequential && !other;
        scan.failedAt = at;
        return scan;
    };
    bool afterScan = false;
    while (p < n) {
        if (d[p] != 0xFF) return fail(p);
        // Fill bytes may stand before a marker after entropy-coded data;
        // between segments the next marker follows the last one's length
        // exactly, which is what shows a byte added or lost in a segment.
        if (afterScan)
            while (p + 1 < n && d[p + 1] == 0xFF) ++p;
        afterScan = false;
        ++p;
        // The byte after 0xFF is the marker code; a repeated 0xFF is fill, allowed only after scan
        // data.
        if (p >= n || d[p] == 0xFF) return fail(p);
        const unsigned char marker = d[p++];
        // After EOI only white space may follow; the first other byte is where it fails.
        if (marker == 0xD9) {
            for (; p < n; ++p)
                if (!IsWhite(d[p])) return fail(p);
            scan.decoded = sequential && !other;
            scan.whole = true;
            return scan;
        }
        // Stuffed zeros and restart markers belong only inside scan data.
        if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) return fail(p);
        if (marker == 0x01) continue;
        if (p + 2 > n) return fail(p);
        // The length counts its own two bytes, so 2 means an empty body.
        const std::size_t length = (static_cast<std::size_t>(d[p]) << 8) | d[p + 1];
        if (length < 2 || p + length > n) return fail(p);
        const unsigned char* body = d + p + 2;
        const std::size_t size = length - 2;
        const std::size_t segmentStart = p;
        p += length;
        // One segment may hold several tables: a class and id byte, 16 counts, then that many
        // symbols.
        if (marker == 0xC4) {  // Huffman tables
            std::size_t at = 0;
            while (at < size) {
                if (at + 17 > size) return fail(segmentStart);
                const int tableClass = body[at] >> 4, id = body[at] & 15;
                std::size_t total = 0;
                for (int i = 0; i < 16; ++i) total += body[at + 1 + static_cast<std::size_t>(i)];
                if (tableClass > 1 || id > 3 || at + 17 + total > size) return fail(segmentStart);
                // A later table with the same class and id replaces the earlier one.
                Huffman& table = tableClass == 0 ? dcTables[static_cast<std::size_t>(id)] : acTables[static_cast<std::size_t>(id)];
                if (!BuildHuffman(body + at + 1, body + at + 17, total, table)) return fail(segmentStart);
                at += 17 + total;
            }
        } else if (marker == 0xC0 || marker == 0xC1) {  // baseline, extended sequential
            // Frames with other than 8-bit precision are walked only.
            if (size < 6 || body[0] != 8) {
                other = true;
                continue;
            }
            height = (static_cast<std::uint32_t>(body[1]) << 8) | body[2];
            width = (static_cast<std::uint32_t>(body[3]) << 8) | body[4];
            componentCount = body[5];
            if (componentCount < 1 || componentCount > 4 || size < 6 + 3 * static_cast<std::size_t>(componentCount) ||
                width == 0 || height == 0)
                return fail(segmentStart);
            for (int c = 0; c < componentCount; ++c) {
                const unsigned char* entry = body + 6 + 3 * c;
                // An entry holds id, sampling byte (h high nibble, v low) and a quantization
                // selector that is not read.
                components[static_cast<std::size_t>(c)] = {entry[0], entry[1] >> 4, entry[1] & 15};
                if (components[static_cast<std::size_t>(c)].h < 1 || components[static_cast<std::size_t>(c)].h > 4 ||
                    components[static_cast<std::size_t>(c)].v < 1 || components[static_cast<std::size_t>(c)].v > 4)
                    return fail(segmentStart);
            }
            sequential = true;
        } else if ((marker >= 0xC2 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            other = true;  // progressive, lossless, arithmetic: walked only
        } else if (marker == 0xDD) {
            if (size < 2) return fail(segmentStart);
            // Restart interval in MCUs; 0 means no restart markers.
            restartInterval = (static_cast<std::uint32_t>(body[0]) << 8) | body[1];
        }
        if (marker != 0xDA) continue;

        // Also taken when a scan comes before any frame header.
        if (!sequential || other) {
            // Walked only: the data runs to the next marker other than a
            // stuffed zero or a restart.
            while (p < n) {
                if (d[p] != 0xFF) {
                    ++p;
                    continue;
                }
                if (p + 1 >= n) return fail(p);
                const unsigned char next = d[p + 1];
                if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                    p += 2;
                    continue;
                }
                // Fill bytes: stepping one at a time leaves p on the last 0xFF before the marker.
                if (next == 0xFF) {
                    ++p;
                    continue;
                }
                break;
            }
            afterScan = true;
            continue;
        }

        // The scan's components and tables.
        if (size < 1) return fail(segmentStart);
        const int inScan = body[0];
        // After the count and two bytes per component come three bytes that are not read here.
        if (inScan < 1 || inScan > componentCount || size < 1 + 2 * static_cast<std::size_t>(inScan) + 3)
            return fail(segmentStart);
        struct ScanComponent {
            const Component* component;
            const Huffman* dc;
            const Huffman* ac;
        };
        std::array<ScanComponent, 4> used{};
        // Sampling maxima come from every component of the frame, not only those in this scan.
        int hMax = 1, vMax = 1;
        for (int c = 0; c < componentCount; ++c) {
            hMax = std::max(hMax, components[static_cast<std::size_t>(c)].h);
            vMax = std::max(vMax, components[static_cast<std::size_t>(c)].v);
        }
        for (int s = 0; s < inScan; ++s) {
            const int id = body[1 + 2 * s];
            const int tables = body[2 + 2 * s];
            const Component* found = nullptr;
            // If ids repeat, the last component with that id is used.
            for (int c = 0; c < componentCount; ++c)
                if (components[static_cast<std::size_t>(c)].id == id) found = &components[static_cast<std::size_t>(c)];
            const Huffman& dc = dcTables[static_cast<std::size_t>((tables >> 4) & 3)];
            const Huffman& ac = acTables[static_cast<std::size_t>(tables & 3)];
            if (!found || !dc.present || !ac.present || (tables >> 4) > 3 || (tables & 15) > 3) return fail(segmentStart);
            used[static_cast<std::size_t>(s)] = {found, &dc, &ac};
        }
        // Blocks the frame needs, bounded by what the data could hold (two
        // bits a block at least).
        std::uint64_t mcus = 0;
        int blocksPerMcu = 0;
        // Non-interleaved: blocks cover this component's own size. Width 100 with h 1 and hMax 2
        // gives 50 columns, or 7 blocks across.
        if (inScan == 1) {
            const Component& c = *used[0].component;
            const std::uint64_t w = (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(c.h) + static_cast<std::uint64_t>(hMax) - 1) / static_cast<std::uint64_t>(hMax);
            const std::uint64_t h = (static_cast<std::uint64_t>(height) * static_cast<std::uint64_t>(c.v) + static_cast<std::uint64_t>(vMax) - 1) / static_cast<std::uint64_t>(vMax);
            mcus = ((w + 7) / 8) * ((h + 7) / 8);
            blocksPerMcu = 1;
        } else {
            // Interleaved: an MCU is 8*hMax by 8*vMax pixels. For 640x480 with Y at 2x2 and two
            // 1x1 chroma components, that is 40*30 = 1200 MCUs of 6 blocks.
            mcus = ((width + 8u * static_cast<std::uint32_t>(hMax) - 1) / (8u * static_cast<std::uint32_t>(hMax))) *
                   static_cast<std::uint64_t>((height + 8u * static_cast<std::uint32_t>(vMax) - 1) / (8u * static_cast<std::uint32_t>(vMax)));
            for (int s = 0; s < inScan; ++s) blocksPerMcu += used[static_cast<std::size_t>(s)].component->h * used[static_cast<std::size_t>(s)].component->v;
        }
        // Each block needs at least a DC code and an end-of-block code, so at least two bits,
        // which is four blocks a byte. A larger frame is refused before any decoding, which keeps
        // the work bounded.
        if (mcus * static_cast<std::uint64_t>(blocksPerMcu) > 4 * static_cast<std::uint64_t>(n - p) + 64) return fail(p);

        Bits bits(d, n, p);
        std::uint32_t restarts = 0;
        for (std::uint64_t mcu = 0; mcu < mcus; ++mcu) {
            // Every restartInterval MCUs, the data must stand at the next restart marker, RST0 to
            // RST7 in turn.
            if (restartInterval != 0 && mcu != 0 && mcu % restartInterval == 0) {
                bits.Align();
                std::size_t at = bits.Pos();
                if (at + 1 >= n || d[at] != 0xFF || d[at + 1] != 0xD0 + (restarts & 7)) return fail(at);
                ++restarts;
                // A fresh reader starts just after the marker.
                bits = Bits(d, n, at + 2);
            }
            for (int s = 0; s < inScan; ++s) {
                const ScanComponent& sc = used[static_cast<std::size_t>(s)];
                const int blocks = inScan == 1 ? 1 : sc.component->h * sc.component->v;
                for (int b = 0; b < blocks; ++b)
                    if (!DecodeBlock(bits, *sc.dc, *sc.ac)) return fail(bits.Pos());
            }
        }
        // Once the last block is read, what is left must be a marker; an extra data byte shows a
        // count out of step.
        bits.Align();
        p = bits.Pos();
        // The scan ends at a marker.
        if (p >= n || d[p] != 0xFF) return fail(p);
        afterScan = true;
    }
    // The bytes ended before EOI.
    return fail(p);
}

}  // namespace kavero::input
