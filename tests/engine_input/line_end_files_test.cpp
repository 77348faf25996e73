// SPDX-License-Identifier: AGPL-3.0-or-later
// Whole files whose line ends a transfer converted, through both recovery
// modes (the engines alone, as `repair --no-rescue` runs them): every
// stream of the output decodes again, with the data it was written with.

#include "engine_input/engine_input.h"
#include "engine_input/input_plan.h"
#include "engine_input/stream_decode.h"
#include "engine_rebuild/rebuild_engine.h"
#include "engine_scan/scan_engine.h"
#include "platform/run_state.h"
#include "tests/engine_input/line_end_fixtures.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>

namespace kavero::test {
namespace {

// Holds a generated file together with the plain bytes each of its three Flate streams was made
// from. OnePageFile fills it, and the conversion test compares every repaired output against
// `decoded`.
struct Written {
    std::string file;
    std::map<std::int64_t, std::string> decoded;  // each Flate stream's bytes, by object number
    // Counts streams, not pairs. Each packed stream whose deflated bytes hold at least one CR LF
    // adds one, so the value is 0 to 3; the expansion test expects exactly this many streams to be
    // restored and hidden after ToLf.
    std::size_t withPairs = 0;                    // of which the data holds a CR LF pair
};

// A one-page file as a writer makes it: text content, an image with an
// indirect /Length, a font program, all deflated, and a cross-reference
// table.
Written OnePageFile()
{
    Written w;
    std::string content;
    for (int i = 0; i < 300; ++i)
        content += "BT /F1 " + std::to_string(9 + i % 4) + " Tf " + std::to_string(40 + i % 7) + " " +
                   std::to_string(780 - 2 * i) + " Td (" + WordText(static_cast<std::uint32_t>(i), 40).substr(0, 38) +
                   ") Tj ET\n";
    std::string image;
    // A fixed seed keeps the image's noise, and so its deflated bytes and their CR LF pairs, the
    // same on every run.
    std::mt19937 random(5);
    for (int i = 0; i < 64 * 64 * 3; ++i) image += static_cast<char>((i / 3 % 64) * 4 + random() % 8);
    const std::string font = WordText(77, 30000);
    // The keys are the object numbers that carry these streams below, so the decoded outputs can
    // be looked up by number.
    w.decoded = {{4, content}, {5, image}, {7, font}};
    const std::string packedContent = Deflated(content), packedImage = Deflated(image), packedFont = Deflated(font);
    // The bool from `> 0` adds one per stream that holds any pair, however many pairs it holds.
    for (const std::string* packed : {&packedContent, &packedImage, &packedFont}) w.withPairs += CountPairs(*packed) > 0;

    // Object 5's /Length is indirect: object 6 holds only the number, so a repair must resolve or
    // rewrite it. Object 7 also states its plain size in /Length1.
    std::vector<std::pair<int, std::string>> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 8 0 R >> /XObject << /Im0 5 0 R "
            ">> >> >>"},
        {4, "<< /Length " + std::to_string(packedContent.size()) + " /Filter /FlateDecode >>\nstream\n" +
                packedContent + "\nendstream"},
        {5, "<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
            "/Length 6 0 R /Filter /FlateDecode >>\nstream\n" +
                packedImage + "\nendstream"},
        {6, std::to_string(packedImage.size())},
        {7, "<< /Length " + std::to_string(packedFont.size()) + " /Length1 " + std::to_string(font.size()) +
                " /Filter /FlateDecode >>\nstream\n" + packedFont + "\nendstream"},
        {8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
    };
    // The second line's bytes above 127 follow the PDF convention that marks a file as binary.
    // Neither header line holds a CR.
    w.file = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (const auto& [number, body] : objects) {
        // Offsets are taken in object-number order 1 to 8, so cross-reference row i describes
        // object i.
        offsets.push_back(w.file.size());
        w.file += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    const std::size_t xref = w.file.size();
    // Subsection "0 9" covers objects 0 to 8; object 0 is the free-list head with generation
    // 65535.
    w.file += "xref\n0 9\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char row[32];
        // Each row comes to the fixed 20 bytes a cross-reference row needs: 10 digits, space, 5
        // digits, space, 'n', space, LF.
        std::snprintf(row, sizeof row, "%010zu 00000 n \n", offset);
        w.file += row;
    }
    // startxref gives the byte offset of the "xref" keyword, which was taken just before the table
    // was appended.
    w.file += "trailer\n<< /Size 9 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return w;
}

// SetUp and TearDown set and clear the shared run-state flag around each test, so no test leaves
// it set for the next.
class LineEndFilesTest : public ::testing::Test {
protected:
    void SetUp() override { RunState().m_nProcessRunning = 1; }
    void TearDown() override { RunState().m_nProcessRunning = 0; }

    // Both modes' outputs, standard first; "" for a failed run.
    std::pair<std::string, std::string> Repair(const std::string& file)
    {
        // Both modes read the same in.pdf and write into one temporary directory. The qpdf check
        // later rebuilds each output's path from its mode name, "standard" or "advanced".
        const auto in = dir.Path() / "in.pdf";
        WriteFile(in, file);
        std::pair<std::string, std::string> out;
        COrvelAdvanceModeRecCls scan;
        // The standard mode must both scan and repair; if either step fails, `out.first` stays
        // empty and the caller's non-empty assertion fails.
        if (scan.ScanPdfFile(in) && scan.RepairPdfFile(dir.Path() / "standard.pdf", in))
            out.first = ReadFile(dir.Path() / "standard.pdf");
        CPDFRebuildRecCls rebuild;
        if (rebuild.RebuildPdfFile(in, dir.Path() / "advanced.pdf")) out.second = ReadFile(dir.Path() / "advanced.pdf");
        return out;
    }

    TempDir dir;
};

// Each Flate stream of an output, decoded, by object number.
std::map<std::int64_t, input::DecodeResult> Decoded(const std::string& output)
{
    std::map<std::int64_t, input::DecodeResult> streams;
    for (const input::ClassicObject& object : input::FindClassicObjects(output)) {
        // Only stream objects with a /Filter are decoded; plain dictionaries and object 6's bare
        // integer are skipped.
        if (!object.isStream) continue;
        const auto dict = input::ParseDictionary(output, static_cast<std::size_t>(object.dictBegin));
        if (!dict || !dict->Find("Filter")) continue;
        const std::string_view data = std::string_view(output).substr(
            static_cast<std::size_t>(object.dataBegin), static_cast<std::size_t>(object.dataEnd - object.dataBegin));
        // 1u << 26 (67,108,864) bounds how much a single stream may decode to.
        streams[object.number] = input::DecodeStream(*dict, data, 1u << 26);
        // The stated /Length is the data's: a reader trusts it.
        const auto length = input::ReadInteger(*dict->Find("Length"));
        EXPECT_TRUE(length && static_cast<std::uint64_t>(*length) == data.size()) << "object " << object.number;
    }
    return streams;
}

TEST_F(LineEndFilesTest, ConvertedFilesGiveStreamsThatDecodeInBothModes)
{
    const Written written = OnePageFile();
    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        {"every LF to CR LF", ToCrLf(written.file, true)},
        {"lone LFs to CR LF", ToCrLf(written.file, false)},
        {"CR LF to LF", ToLf(written.file)},
    };
    std::string qpdf;
    // `command -v` exits 0 only when qpdf is on the path; without it, the outputs are checked by
    // this test's own decoding alone.
    const bool haveQpdf = RunCommand("command -v qpdf", qpdf) == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file's own syntax uses LF only, so ToLf can change it only through CR LF pairs
        // inside deflated data; this assertion fails if no stream held one.
        ASSERT_NE(c.file, written.file) << "the conversion changed nothing";
        const auto [standard, advanced] = Repair(c.file);
        for (const auto& [mode, output] : {std::pair{"standard", standard}, std::pair{"advanced", advanced}}) {
            SCOPED_TRACE(mode);
            ASSERT_FALSE(output.empty());
            const auto streams = Decoded(output);
            // Only objects 4, 5 and 7 are compared, so each output must keep these object numbers
            // for their streams.
            for (const auto& [number, bytes] : written.decoded) {
                SCOPED_TRACE(number);
                const auto it = streams.find(number);
                ASSERT_NE(it, streams.end());
                EXPECT_TRUE(it->second.complete) << it->second.problem;
                EXPECT_TRUE(it->second.bytes == bytes);
            }
            if (haveQpdf) {
                const auto path = dir.Path() / (std::string(mode) + ".pdf");
                std::string report;
                // qpdf's stderr is merged into the report so that a failing check prints what qpdf
                // found.
                EXPECT_EQ(RunCommand("qpdf --check '" + path.string() + "' 2>&1", report), 0) << report;
            }
        }
    }
}

TEST_F(LineEndFilesTest, FilesAsWrittenAreReadAsTheyAre)
{
    // As written, the file shows no conversion: the engines' input is its
    // bytes.
    const Written written = OnePageFile();
    {
        InputBuffer buffer;
        // The unconverted file goes through the same buffer and expansion path the engines use.
        ASSERT_TRUE(buffer.Assign(written.file.data(), written.file.size(),
                                  input::InputCapacity(written.file.size(), 0xFFFFFFFFull)));
        const input::ExpandedInput expanded = input::ExpandInput(buffer, written.file.size(), 0xFFFFFFFFull);
        // A file with LF line ends and no sign of conversion must come through byte for byte, with
        // nothing restored.
        EXPECT_FALSE(expanded.Changed());
        EXPECT_EQ(expanded.restoredStreams, 0u);
        EXPECT_EQ(std::string_view(buffer.get(), written.file.size()), written.file);
    }
    // The converted file's input: the streams whose data held a CR LF pair
    // given again, their old objects hidden.
    const std::string converted = ToLf(written.file);
    // At least one stream needs a genuine pair, or ToLf would change nothing and there would be
    // nothing to restore.
    ASSERT_GT(written.withPairs, 0u);
    InputBuffer buffer;
    ASSERT_TRUE(buffer.Assign(converted.data(), converted.size(),
                              input::InputCapacity(converted.size(), 0xFFFFFFFFull)));
    const input::ExpandedInput expanded = input::ExpandInput(buffer, converted.size(), 0xFFFFFFFFull);
    // One restored stream, and one hidden old object, for each stream whose deflated data held a
    // CR LF pair.
    EXPECT_EQ(expanded.restoredStreams, written.withPairs);
    EXPECT_EQ(expanded.hidden.size(), written.withPairs);
    // The restored objects make the expanded input longer than the file's bytes.
    EXPECT_GT(expanded.length, expanded.fileBytes);
    ASSERT_FALSE(expanded.notes.empty());
    // The first note must start with the count of streams, e.g. "2 stream…" when two streams held
    // pairs.
    EXPECT_EQ(expanded.notes[0].find(std::to_string(written.withPairs) + " stream"), 0u) << expanded.notes[0];
    EXPECT_NE(expanded.notes[0].find("restored from a line-end conversion (CR LF to LF)"), std::string::npos);
}

}  // namespace
}  // namespace kavero::test
