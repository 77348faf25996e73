// SPDX-License-Identifier: AGPL-3.0-or-later
#include "bench/common/damaged_pdf.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kavero {

namespace {

// Fixed objects, numbered before the tree and the pages.
constexpr int kCatalog = 1;
// Objects 2 to 5 are the fonts; /F1 to /F4 in every page's resources map onto them in this order.
constexpr int kFirstFont = 2;
constexpr int kFontCount = 4;
// Object 6 is opaque and object 7 half transparent; page i names 6 + i % 2 as /GS0, so consecutive
// pages alternate between them.
constexpr int kGraphicsStates = 6;  // 6 and 7
constexpr int kInfo = 8;
// Tree nodes take numbers from here, root first. The catalog's /Pages always names this number, so
// BuildTree must give the root the lowest node number.
constexpr int kFirstNode = 9;
// Pages whose index is a multiple of this get an image. Page 0 therefore always has one, and with
// at least one page the image count is never zero, which the padding division relies on.
constexpr int kImageEvery = 4;        // one page in four shows an image
// Each row is 128 RGB pixels of 3 bytes, so 384 bytes.
constexpr int kImageWidth = 128;      // pixels; rows of 384 bytes
// Lines are drawn 26 points apart starting at y 740, so the last of the 24 sits at 142.
constexpr int kLinesPerPage = 24;

// Buffered binary output that counts the bytes it has accepted, so object offsets can be taken
// from Position without querying the stream.
class OutputFile {
public:
    explicit OutputFile(const std::filesystem::path& path) : m_path(path)
    {
        m_fp = std::fopen(path.c_str(), "wb");
        if (!m_fp) throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno));
        // setvbuf must run before any write on the stream. The buffer lives in m_buffer, which is
        // freed only after the destructor body has closed the stream.
        m_buffer = std::make_unique<char[]>(kBufferSize);
        std::setvbuf(m_fp, m_buffer.get(), _IOFBF, kBufferSize);
    }
    ~OutputFile()
    {
        if (m_fp) std::fclose(m_fp);
    }
    void Put(std::string_view bytes)
    {
        // Throws when fwrite accepts fewer bytes than given; the position advances only after the
        // whole view is written.
        if (std::fwrite(bytes.data(), 1, bytes.size(), m_fp) != bytes.size())
            throw std::runtime_error("cannot write " + m_path.string() + ": " + std::strerror(errno));
        m_nPosition += bytes.size();
    }
    std::uint64_t Position() const { return m_nPosition; }
    // Closing flushes the buffer, so a write error may only surface here. m_fp is cleared first so
    // the destructor never closes the stream a second time, even if this throws.
    void Close()
    {
        std::FILE* fp = m_fp;
        m_fp = nullptr;
        if (std::fclose(fp) != 0) throw std::runtime_error("cannot write " + m_path.string() + ": " + std::strerror(errno));
    }

private:
    // A 4 MiB buffer.
    static constexpr std::size_t kBufferSize = 4 << 20;
    std::filesystem::path m_path;
    std::FILE* m_fp = nullptr;
    std::unique_ptr<char[]> m_buffer;
    std::uint64_t m_nPosition = 0;
};

// xorshift64*: fast bytes for image data.
class FastRandom {
public:
    // Seed 0 gives state 1; a nonzero start is needed because a xorshift state of zero stays zero.
    explicit FastRandom(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t Next()
    {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return m_state * 0x2545F4914F6CDD1Dull;
    }
    // Fills whole 8-byte words from one Next each, then each trailing byte from the low byte of a
    // fresh Next. Image sizes are multiples of 384, so the tail loop does not run for them.
    void Fill(char* data, std::size_t size)
    {
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            const std::uint64_t word = Next();
            std::memcpy(data + i, &word, 8);
        }
        for (; i < size; ++i) data[i] = static_cast<char>(Next());
    }

private:
    std::uint64_t m_state;
};

// One /Pages node: its object number, its parent's number, its kids' object numbers, and in count
// the number of pages below it.
struct TreeNode {
    int number = 0;
    int parent = 0;  // 0 for the root
    std::vector<int> kids;
    int count = 0;
};

// Object numbers of one page's content stream, optional image and page dictionary, plus the number
// of the leaf node that holds the page.
struct PageNumbers {
    int content = 0;
    int image = 0;  // 0 when the page shows no image
    int page = 0;
    int parent = 0;
};

// Groups pages, then nodes, `fanout` at a time until one node is left, so
// every page stands at the same depth. Nodes are numbered from the root
// down, level by level.
std::vector<TreeNode> BuildTree(int pages, int fanout, std::vector<int>& pageLeaf)
{
    // Example: 25 pages with fanout 10 give level 0 three nodes of 10, 10 and 5 pages, and level 1
    // one node holding those three, where the loop stops.
    std::vector<std::vector<std::vector<int>>> levels;  // per level, per node: indexes into the level below
    int below = pages;
    // A do loop so that a single page, or a flat tree, still gets one node, which is then both the
    // leaf and the root.
    do {
        std::vector<std::vector<int>> level;
        for (int first = 0; first < below; first += fanout) {
            std::vector<int> members;
            for (int i = first; i < std::min(below, first + fanout); ++i) members.push_back(i);
            level.push_back(std::move(members));
        }
        levels.push_back(std::move(level));
        below = static_cast<int>(levels.back().size());
    } while (below > 1);

    // Number from the top level down.
    std::vector<std::vector<int>> numbers(levels.size());
    int next = kFirstNode;
    // Levels are walked from the last (the root) down to 0, so in the 25-page example the root
    // gets 9 and the leaves 10, 11 and 12.
    for (std::size_t l = levels.size(); l-- > 0;) {
        for (std::size_t i = 0; i < levels[l].size(); ++i) numbers[l].push_back(next++);
    }
    // One entry per node, indexed by object number minus kFirstNode.
    std::vector<TreeNode> nodes(static_cast<std::size_t>(next - kFirstNode));
    for (std::size_t l = 0; l < levels.size(); ++l) {
        for (std::size_t i = 0; i < levels[l].size(); ++i) {
            TreeNode& node = nodes[static_cast<std::size_t>(numbers[l][i] - kFirstNode)];
            node.number = numbers[l][i];
            for (const int member : levels[l][i]) {
                // Leaves record their pages in pageLeaf and count them. Their kids stay empty
                // here, because page object numbers are only assigned later by the caller.
                if (l == 0) {
                    pageLeaf[static_cast<std::size_t>(member)] = node.number;
                    node.count += 1;
                } else {
                    // Level l - 1 was filled earlier in this loop, so a kid's count is final when
                    // its parent adds it.
                    const int kidNumber = numbers[l - 1][static_cast<std::size_t>(member)];
                    TreeNode& kid = nodes[static_cast<std::size_t>(kidNumber - kFirstNode)];
                    kid.parent = node.number;
                    node.kids.push_back(kid.number);
                    node.count += kid.count;
                }
            }
        }
    }
    return nodes;
}

const char* const kWords[] = {"recovery", "damaged", "object",  "stream", "page",   "tree",    "table",  "offset",
                              "quarterly", "report", "revenue", "growth", "market", "figure",  "summary", "appendix",
                              "the",       "and",    "of",      "to",     "in",     "for",     "with",   "on"};

// Builds one page's content: 24 text lines in a random font at size 11 with 6 to 13 random words
// each, a blue rule, and the 1-based page number at the foot. When image is set, /Im0 is drawn
// scaled to 240 by 180 points. Everything sits inside one q/Q pair with /GS0 applied; the same
// generator state gives the same text.
std::string ContentText(int pageIndex, bool image, std::mt19937& random)
{
    std::string text = "q 1 0 0 1 0 0 cm /GS0 gs\n";
    for (int line = 0; line < kLinesPerPage; ++line) {
        text += "BT /F" + std::to_string(1 + static_cast<int>(random() % kFontCount)) + " 11 Tf 72 " +
                std::to_string(740 - line * 26) + " Td (";
        const int words = 6 + static_cast<int>(random() % 8);
        for (int w = 0; w < words; ++w) {
            if (w) text += ' ';
            text += kWords[random() % std::size(kWords)];
        }
        text += ") Tj ET\n";
    }
    text += "0.2 0.3 0.6 rg 72 40 468 2 re f\n";
    text += "BT /F1 9 Tf 300 24 Td (" + std::to_string(pageIndex + 1) + ") Tj ET\n";
    if (image) text += "q 240 0 0 180 186 300 cm /Im0 Do Q\n";
    text += "Q\n";
    return text;
}

std::string Deflate(const std::string& text)
{
    // compressBound gives a size compress2 cannot exceed. size is then updated to the compressed
    // length, and the string is cut to that.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                  static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("compression failed");
    out.resize(size);
    return out;
}

// Writes two uppercase hex digits per random byte, so 16 bytes give 32 digits; it advances the
// caller's generator.
std::string Hex(std::mt19937& random, int bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        const unsigned b = random() & 0xFF;
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// One object in writing order; image data is appended when it is written.
struct PlannedObject {
    int number = 0;
    std::string head;  // "N 0 obj" through the stream keyword's line end, or the whole object
    std::string data;  // stream data (content streams)
    std::string tail;  // after the stream data
    std::uint64_t imageBytes = 0;  // > 0: raw image data to generate between head and tail
};

}  // namespace

std::uint64_t WriteDamagedPdf(const std::filesystem::path& path, const DamagedPdfOptions& options)
{
    // With zero pages there would be no image, and the per-image division below would divide by
    // zero.
    if (options.pages < 1) throw std::runtime_error("a damaged PDF needs at least one page");
    // The seed's parity picks the line end: odd seeds write CR LF, even ones LF.
    const std::string eol = options.seed % 2 ? "\r\n" : "\n";
    // This generator is used only for the table damage and the /ID, after all objects are written.
    std::mt19937 random(options.seed);

    // Flat puts every page under a single node, Deep groups nodes in pairs, and Balanced groups
    // them ten at a time.
    const int fanout = options.tree == DamagedPdfOptions::Tree::Flat ? options.pages
                       : options.tree == DamagedPdfOptions::Tree::Deep ? 2
                                                                       : 10;
    std::vector<int> pageLeaf(static_cast<std::size_t>(options.pages));
    std::vector<TreeNode> nodes = BuildTree(options.pages, fanout, pageLeaf);

    std::vector<PageNumbers> pages(static_cast<std::size_t>(options.pages));
    // Page objects are numbered after the last tree node: content, then an image on every fourth
    // page, then the page dictionary. With one node (9), page 0 takes 10, 11 and 12, and page 1
    // takes 13 and 14.
    int next = kFirstNode + static_cast<int>(nodes.size());
    int images = 0;
    for (int i = 0; i < options.pages; ++i) {
        PageNumbers& p = pages[static_cast<std::size_t>(i)];
        p.content = next++;
        if (i % kImageEvery == 0) {
            p.image = next++;
            ++images;
        }
        p.page = next++;
        p.parent = pageLeaf[static_cast<std::size_t>(i)];
    }
    // Numbers run from 1 without gaps, so the highest number is also the object count; the table
    // needs one more entry, for object 0.
    const int objectCount = next - 1;

    auto framed = [&](int number, const std::string& body) {
        return std::to_string(number) + " 0 obj" + eol + body + eol + "endobj" + eol;
    };

    // Everything but the image data, in writing order.
    std::vector<PlannedObject> plan;
    plan.reserve(static_cast<std::size_t>(objectCount));
    plan.push_back({kCatalog, framed(kCatalog, "<< /Type /Catalog /Pages " + std::to_string(kFirstNode) + " 0 R >>"), {}, {}, 0});
    const char* const fonts[kFontCount] = {"Helvetica", "Times-Roman", "Courier", "Helvetica-Bold"};
    for (int f = 0; f < kFontCount; ++f) {
        plan.push_back({kFirstFont + f,
                        framed(kFirstFont + f, std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + fonts[f] +
                                                   " /Encoding /WinAnsiEncoding >>"),
                        {}, {}, 0});
    }
    plan.push_back({kGraphicsStates, framed(kGraphicsStates, "<< /Type /ExtGState /CA 1 /ca 1 /LW 1 >>"), {}, {}, 0});
    plan.push_back({kGraphicsStates + 1, framed(kGraphicsStates + 1, "<< /Type /ExtGState /CA 0.5 /ca 0.5 >>"), {}, {}, 0});
    plan.push_back({kInfo, framed(kInfo, "<< /Producer (Kavero benchmark generator) /CreationDate (D:20240101000000Z) >>"),
                    {}, {}, 0});

    std::string fontResources = "/Font << ";
    for (int f = 0; f < kFontCount; ++f)
        fontResources += "/F" + std::to_string(f + 1) + " " + std::to_string(kFirstFont + f) + " 0 R ";
    fontResources += ">>";

    std::uint64_t nonImageBytes = 0;
    std::vector<std::size_t> imageSlots;
    for (int i = 0; i < options.pages; ++i) {
        const PageNumbers& p = pages[static_cast<std::size_t>(i)];
        // Each page seeds its own generator from the seed and its index, so its text does not
        // depend on what other pages drew.
        std::mt19937 pageRandom(options.seed * 7919u + static_cast<unsigned>(i));
        std::string data = Deflate(ContentText(i, p.image != 0, pageRandom));
        PlannedObject content;
        content.number = p.content;
        // /Length is the exact compressed size, known before the data is written.
        content.head = std::to_string(p.content) + " 0 obj" + eol + "<< /Length " + std::to_string(data.size()) +
                       " /Filter /FlateDecode >>" + eol + "stream" + eol;
        content.data = std::move(data);
        content.tail = eol + "endstream" + eol + "endobj" + eol;
        plan.push_back(std::move(content));
        if (p.image) {
            // The slot is the image's index in plan, taken before the push; its head and size are
            // set once the padding is known.
            imageSlots.push_back(plan.size());
            plan.push_back({p.image, {}, {}, eol + "endstream" + eol + "endobj" + eol, 1});
        }
        std::string body = "<< /Type /Page" + eol + "/Parent " + std::to_string(p.parent) + " 0 R" + eol +
                           "/MediaBox [ 0 0 612 792 ]" + eol + "/Resources << " + fontResources +
                           " /ExtGState<</GS0 " + std::to_string(kGraphicsStates + i % 2) + " 0 R>>";
        if (p.image) body += " /XObject << /Im0 " + std::to_string(p.image) + " 0 R >>";
        body += " /ProcSet [ /PDF /Text /ImageC ] >>" + eol + "/Contents " + std::to_string(p.content) + " 0 R" + eol + ">>";
        plan.push_back({p.page, framed(p.page, body), {}, {}, 0});
    }
    // A leaf lists its pages, in order.
    for (const PageNumbers& p : pages) nodes[static_cast<std::size_t>(p.parent - kFirstNode)].kids.push_back(p.page);
    // Node objects are written last even though their numbers are lower; the table maps numbers to
    // offsets, so file order does not matter to it.
    for (const TreeNode& node : nodes) {
        std::string body = "<< /Type /Pages /Kids [";
        for (const int kid : node.kids) {
            body += ' ';
            body += std::to_string(kid);
            body += " 0 R";
        }
        body += " ] /Count " + std::to_string(node.count);
        // Only the root has parent 0, so it alone gets no /Parent entry.
        if (node.parent) body += " /Parent " + std::to_string(node.parent) + " 0 R";
        body += " >>";
        plan.push_back({node.number, framed(node.number, body), {}, {}, 0});
    }
    for (const PlannedObject& object : plan) nonImageBytes += object.head.size() + object.data.size() + object.tail.size();
    // 20 bytes per table entry, object 0 included, since the image size must be settled before
    // anything is written.
    nonImageBytes += 64 + 20ull * static_cast<std::uint64_t>(objectCount + 1) + 256;  // header, table, trailer

    // Image data fills what the target leaves, in whole rows.
    const std::uint64_t rowBytes = kImageWidth * 3;
    // When the other objects alone reach the target, wanted is zero and each image still gets one
    // row.
    const std::uint64_t wanted = options.targetBytes > nonImageBytes ? options.targetBytes - nonImageBytes : 0;
    // Share per image, rounded up to whole rows. Example: wanted 100,000,000 over 5,000 images is
    // 20,000 bytes; (20,000 + 383) / 384 = 53 rows, so 20,352 bytes each.
    const std::uint64_t rows = (wanted / static_cast<std::uint64_t>(images) + rowBytes - 1) / rowBytes;
    // At least one row, so every image has data and a nonzero /Height.
    const std::uint64_t perImage = std::max<std::uint64_t>(1, rows) * rowBytes;
    for (const std::size_t slot : imageSlots) {
        PlannedObject& image = plan[slot];
        image.imageBytes = perImage;
        image.head = std::to_string(image.number) + " 0 obj" + eol + "<< /Type /XObject /Subtype /Image /Width " +
                     std::to_string(kImageWidth) + " /Height " + std::to_string(perImage / rowBytes) +
                     " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " + std::to_string(perImage) + " >>" + eol +
                     "stream" + eol;
    }

    OutputFile out(path);
    // The second header line is a comment of four bytes above 127, which marks the file as binary.
    out.Put("%PDF-1.4" + eol + "%\xE2\xE3\xCF\xD3" + eol);
    // Indexed by object number; entry 0 stays unused.
    std::vector<std::uint64_t> offsets(static_cast<std::size_t>(objectCount + 1), 0);
    std::vector<char> imageData;
    // Seeded from the same seed, so the pixel bytes repeat from run to run.
    FastRandom pixels(options.seed);
    for (const PlannedObject& object : plan) {
        // The true offset of each object's first byte, taken in writing order.
        offsets[static_cast<std::size_t>(object.number)] = out.Position();
        out.Put(object.head);
        out.Put(object.data);
        if (object.imageBytes) {
            // One buffer is reused for every image; all images have the same size.
            imageData.resize(object.imageBytes);
            pixels.Fill(imageData.data(), imageData.size());
            out.Put({imageData.data(), imageData.size()});
        }
        out.Put(object.tail);
    }

    // The damage: every offset of the table is off by up to a few thousand
    // bytes, and some are zero.
    const std::uint64_t xref = out.Position();
    // Every table entry must be 20 bytes: the 18-character entry plus either CR LF or a space and
    // LF.
    const std::string entryEnd = eol == "\r\n" ? "\r\n" : " \n";
    std::string table = "xref" + eol + "0 " + std::to_string(objectCount + 1) + eol + "0000000000 65535 f" + entryEnd;
    for (int n = 1; n <= objectCount; ++n) {
        std::uint64_t wrong = 0;
        // About one entry in 16 keeps offset zero; the rest move by 1 to 4000 bytes either way. A
        // downward shift past the file start lists the shift itself instead, so an object at 100
        // shifted down by 300 is listed at 300.
        if (random() % 16 != 0) {
            const std::uint64_t shift = 1 + random() % 4000;
            const std::uint64_t right = offsets[static_cast<std::size_t>(n)];
            wrong = random() % 2 ? right + shift : (right > shift ? right - shift : shift);
        }
        char entry[32];
        // %010llu pads with zeros to the ten digits an entry needs.
        std::snprintf(entry, sizeof entry, "%010llu 00000 n", static_cast<unsigned long long>(wrong));
        table += entry;
        table += entryEnd;
    }
    out.Put(table);
    out.Put("trailer" + eol + "<< /Size " + std::to_string(objectCount + 1) + " /Root " + std::to_string(kCatalog) +
            " 0 R /Info " + std::to_string(kInfo) + " 0 R /ID [<" + Hex(random, 16) + "><" + Hex(random, 16) + ">] >>" + eol +
            "startxref" + eol + std::to_string(xref) + eol + "%%EOF" + eol);
    // The count comes from Put, so it is taken before Close flushes the buffer.
    const std::uint64_t written = out.Position();
    out.Close();
    return written;
}

}  // namespace kavero
