// SPDX-License-Identifier: AGPL-3.0-or-later
// Undoing a line-end conversion inside stream data: each conversion, each
// kind of filter, genuine CR LF pairs, lost and indirect lengths, streams
// that must be left as found, and hostile data within the bounds.

#include "engine_input/jpeg_scan.h"
#include "engine_input/line_end_restore.h"
#include "engine_input/pdf_syntax.h"
#include "engine_input/stream_decode.h"
#include "tests/engine_input/line_end_fixtures.h"

#include <gtest/gtest.h>

#include <optional>

namespace kavero::test {
namespace {

using input::FirstFilter;
using input::LineEndConversion;

// Data as a writer frames it between "stream" and "endstream", then
// converted.
std::string Region(std::string_view data, LineEndConversion conversion, bool everyLf)
{
    // Data is framed as a writer frames it, with a line end after "stream" and before "endstream",
    // and the frame is converted too. For example, data "a\r\nb" with kCrLfToLf gives
    // "\r\na\r\nb\r\n", which ToLf turns into "\na\nb\n".
    if (conversion == LineEndConversion::kLfToCrLf) return ToCrLf("\n" + std::string(data) + "\n", everyLf);
    return ToLf("\r\n" + std::string(data) + "\r\n");
}

// Built once and shared by the tests below; each field holds data whose line ends make a
// particular case.
struct Fixtures {
    std::string flate;          // deflated, with three genuine CR LF pairs
    std::string flate1;         // deflated, with one
    std::string content;        // page content with LF line ends
    std::string contentCrLf;    // page content with CR LF line ends
    std::string mixed;          // unfiltered bytes with both
    std::string hex;            // ASCIIHex data with line ends
    std::string baseline;       // a baseline JPEG that decodes, with lone LFs
    std::string jpeg;           // a JPEG with lone LFs
    std::string jpegCrLf;       // a JPEG whose LFs all follow a CR
    std::string junk;           // random bytes with line ends
};

const Fixtures& Data()
{
    // The static lambda builds every fixture once. FlateWithPairs tries seeds 1 to 199 and returns
    // an empty string when no seed gives the wanted count, which FixturesShowWhatTheyAreFor
    // catches.
    static const Fixtures fixtures = [] {
        Fixtures f;
        f.flate = FlateWithPairs(3, 600000);
        f.flate1 = FlateWithPairs(1, 250000);
        for (int i = 0; i < 40; ++i)
            f.content += "BT /F1 12 Tf 72 " + std::to_string(700 - 12 * i) + " Td (Line " + std::to_string(i) + ") Tj ET\n";
        // With `everyLf` set, each of the 40 content LFs gains a CR, so every line ends in CR LF.
        f.contentCrLf = ToCrLf(f.content, true);
        // 28 bytes with two CR LF and two lone LF. After ToLf, two CRs must go back among four
        // LFs, which can be done six ways, and unfiltered bytes give nothing to pick one of them
        // by.
        f.mixed = "first\r\nsecond\nthird\r\nfourth\n";
        // Twenty lines of hex digits, each ending in LF, closed by '>', the ASCIIHex end-of-data
        // marker.
        for (int i = 0; i < 20; ++i) f.hex += "48656C6C6F20776F726C64\n";
        f.hex += ">";
        f.baseline = BaselineJpeg();
        f.jpeg = StructuralJpeg(7, 6000, false);
        f.jpegCrLf = StructuralJpeg(8, 6000, true);
        std::mt19937 random(3);
        // Letters with an LF about once in 64 bytes and no CR: neither a JPEG nor inflatable data.
        for (int i = 0; i < 20000; ++i) f.junk += static_cast<char>(random() % 64 == 0 ? '\n' : 'A' + random() % 26);
        return f;
    }();
    return fixtures;
}

TEST(LineEndRestoreTest, FixturesShowWhatTheyAreFor)
{
    const Fixtures& f = Data();
    // Fails when a seed search came back empty or with the wrong pair count; the restore cases
    // rely on these counts.
    ASSERT_EQ(CountPairs(f.flate), 3u) << "no seed gave deflated data with three genuine CR LF pairs";
    ASSERT_EQ(CountPairs(f.flate1), 1u) << "no seed gave deflated data with one genuine CR LF pair";
    // More than 100 LFs in the deflated data, so a conversion leaves many candidate line ends to
    // choose among.
    EXPECT_GT(std::count(f.flate.begin(), f.flate.end(), '\n'), 100);
    EXPECT_TRUE(input::ScanJpeg(f.jpeg).whole);
    EXPECT_TRUE(input::ScanJpeg(f.jpegCrLf).whole);
    // The lone-LF JPEG must hold no CR LF pair; otherwise the "lone LFs" conversion would not
    // touch every LF in it.
    EXPECT_EQ(CountPairs(f.jpeg), 0u);
    const input::JpegScan baseline = input::ScanJpeg(f.baseline);
    EXPECT_TRUE(baseline.decoded);
    EXPECT_TRUE(baseline.whole);
    // Seven LFs, as stated on BaselineJpeg.
    EXPECT_EQ(std::count(f.baseline.begin(), f.baseline.end(), '\n'), 7);
    EXPECT_GT(std::count(f.jpeg.begin(), f.jpeg.end(), '\n'), 10);
}

TEST(LineEndRestoreTest, EachConversionAndFilterComesBackOrIsLeftAsFound)
{
    const Fixtures& f = Data();
    constexpr auto kToCrLf = LineEndConversion::kLfToCrLf;
    constexpr auto kToLf = LineEndConversion::kCrLfToLf;
    struct Case {
        const char* name;
        const std::string& data;
        FirstFilter filter;
        LineEndConversion conversion;
        bool everyLf;   // LF -> CR LF: every LF gained a CR, or only lone ones
        bool lost;      // the /Length is lost
        bool restored;  // else left as found
    } cases[] = {
        {"Flate, every LF to CR LF: one choice", f.flate, FirstFilter::kFlate, kToCrLf, true, false, true},
        {"Flate, lone LFs to CR LF: the genuine pair found by inflating", f.flate1, FirstFilter::kFlate, kToCrLf,
         false, false, true},
        {"Flate, CR LF to LF: the pair lost found by inflating", f.flate1, FirstFilter::kFlate, kToLf, false, false,
         true},
        {"Flate, lone LFs to CR LF, /Length lost", f.flate1, FirstFilter::kFlate, kToCrLf, false, true, true},
        {"Flate, CR LF to LF, /Length lost", f.flate1, FirstFilter::kFlate, kToLf, false, true, true},
        {"no filter, content to CR LF", f.content, FirstFilter::kNone, kToCrLf, false, false, true},
        {"no filter, CR LF content to LF", f.contentCrLf, FirstFilter::kNone, kToLf, false, false, true},
        {"no filter, CR LF and LF mixed, to LF: more than one choice", f.mixed, FirstFilter::kNone, kToLf, false,
         false, false},
        {"no filter, /Length lost: nothing to count by", f.content, FirstFilter::kNone, kToCrLf, false, true, false},
        {"other filter, to CR LF", f.hex, FirstFilter::kOther, kToCrLf, false, false, true},
        {"DCT, every LF to CR LF", f.jpeg, FirstFilter::kDct, kToCrLf, true, false, true},
        {"DCT baseline that decodes, every LF to CR LF", f.baseline, FirstFilter::kDct, kToCrLf, true, false, true},
        {"DCT baseline that decodes, lone LFs to CR LF", f.baseline, FirstFilter::kDct, kToCrLf, false, false, true},
        {"DCT, CR LF to LF", f.jpegCrLf, FirstFilter::kDct, kToLf, false, false, true},
        {"DCT data that is no JPEG", f.junk, FirstFilter::kDct, kToCrLf, false, false, false},
        {"Flate data that never inflates", f.junk, FirstFilter::kFlate, kToCrLf, false, false, false},
    };
    // Each case converts its data, hands the converted region to RestoreLineEnds, and checks
    // whether restoration matches the expected outcome.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string region = Region(c.data, c.conversion, c.everyLf);
        // With the length lost, the restorer has no byte count to work out how many line ends
        // changed.
        const std::optional<std::int64_t> length =
            c.lost ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(c.data.size()));
        const auto result = input::RestoreLineEnds(region, length, c.filter, c.conversion);
        EXPECT_EQ(result.restored, c.restored) << result.reason;
        if (result.restored) {
            // A restoration counts only if it gives back the original bytes exactly, not just
            // bytes that decode.
            EXPECT_TRUE(result.bytes == c.data) << "restored " << result.bytes.size() << " bytes of " << c.data.size();
            // A restoration must have undone at least one line end.
            EXPECT_GT(result.converted, 0u);
        } else {
            // A refusal must always give a reason.
            EXPECT_FALSE(result.reason.empty());
        }
    }
}

// The region and length are given directly, so each case shows the restorer a suspected conversion
// that the stream's own evidence does not support.
TEST(LineEndRestoreTest, StreamsThatWereNotConvertedAreLeftAlone)
{
    const Fixtures& f = Data();
    struct Case {
        const char* name;
        std::string region;
        std::int64_t length;
        FirstFilter filter;
        LineEndConversion conversion;
    } cases[] = {
        {"Flate data that inflates, with a /Length off by two", "\r\n" + f.flate + "\r\n",
         static_cast<std::int64_t>(f.flate.size()) - 2, FirstFilter::kFlate, LineEndConversion::kLfToCrLf},
        {"content whose /Length is larger than any count explains", Region(f.content, LineEndConversion::kLfToCrLf, false),
         static_cast<std::int64_t>(f.content.size()) - 3000, FirstFilter::kNone, LineEndConversion::kLfToCrLf},
        {"a /Length beyond the data", Region(f.content, LineEndConversion::kLfToCrLf, false), 1ll << 40,
         FirstFilter::kNone, LineEndConversion::kLfToCrLf},
        {"a negative /Length", Region(f.content, LineEndConversion::kCrLfToLf, false), -5, FirstFilter::kNone,
         LineEndConversion::kCrLfToLf},
        {"a file that shows no conversion", Region(f.content, LineEndConversion::kLfToCrLf, false),
         static_cast<std::int64_t>(f.content.size()), FirstFilter::kNone, LineEndConversion::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = input::RestoreLineEnds(c.region, c.length, c.filter, c.conversion);
        EXPECT_FALSE(result.restored);
        EXPECT_FALSE(result.reason.empty());
    }
    // The first case's reason is fixed: data that already inflates is never touched.
    EXPECT_EQ(input::RestoreLineEnds("\r\n" + f.flate + "\r\n", static_cast<std::int64_t>(f.flate.size()) - 2,
                                     FirstFilter::kFlate, LineEndConversion::kLfToCrLf)
                  .reason,
              "its data already inflates");
}

TEST(LineEndRestoreTest, HostileStreamsEndWithinTheBounds)
{
    // Tight limits for this test. The later bounds add `limits.lookback` and `maxInflatedRatio`,
    // which keep whatever values LineEndLimits gives them unless set here.
    input::LineEndLimits limits;
    limits.maxTries = 50;
    limits.maxCandidates = 1000;
    limits.workConstant = 1 << 20;
    limits.workRatio = 4;

    // Line ends beyond the candidates the search considers.
    std::string many = "\r\n";
    // 5001 CR LF pairs, far more than the 1000 candidates allowed, so the search must give up
    // before making a single try.
    for (int i = 0; i < 5000; ++i) many += "x\r\n";
    auto result = input::RestoreLineEnds(many, 5000, FirstFilter::kFlate, LineEndConversion::kLfToCrLf, limits);
    EXPECT_FALSE(result.restored);
    EXPECT_EQ(result.tries, 0u);

    // A zlib header, then bytes that keep failing at every choice: the
    // tries stop at their bound.
    std::mt19937 random(11);
    // Bytes 78 9C are a zlib header, so the data passes a first look as Flate but fails later.
    std::string noise = "\x78\x9C";
    for (int i = 0; i < 200000; ++i) {
        // An LF about once in 97 bytes, half of them after a CR, so the data holds genuine pairs
        // alongside lone LFs that a conversion can make into pairs.
        const char c = static_cast<char>(random() % 97 == 0 ? '\n' : random() % 256);
        if (c == '\n' && random() % 2) noise += '\r';
        noise += c;
    }
    const std::size_t pairs = CountPairs(noise);
    ASSERT_GT(pairs, 4u);
    // The region is not framed with LFs here; only the lone LFs gain a CR, so every pair is a
    // choice the search has to make.
    result = input::RestoreLineEnds(ToCrLf(noise, false), static_cast<std::int64_t>(noise.size()),
                                    FirstFilter::kFlate, LineEndConversion::kLfToCrLf, limits);
    EXPECT_FALSE(result.restored);
    // Tries may exceed maxTries by at most `lookback`.
    EXPECT_LE(result.tries, limits.maxTries + limits.lookback);
    // Work may grow at most linearly with the data: 4 × (size + 2000) plus a constant plus 65,536.
    EXPECT_LE(result.work, limits.workRatio * (noise.size() + 2000) + limits.workConstant + (1u << 16));

    // Three genuine pairs whose wrong choices show only in the checksum:
    // more than the bounds allow to search, so the data is left as found.
    const std::string& flate = Data().flate;
    result = input::RestoreLineEnds(ToCrLf("\n" + flate + "\n", false), static_cast<std::int64_t>(flate.size()),
                                    FirstFilter::kFlate, LineEndConversion::kLfToCrLf, limits);
    EXPECT_FALSE(result.restored);
    // Three genuine pairs among many candidates cost more tries than the 50 allowed; at most one
    // try beyond the bound is tolerated.
    EXPECT_LE(result.tries, limits.maxTries + 1);

    // A zlib stream that inflates to far more than its size allows.
    const std::string bomb = Deflated(std::string(8u << 20, 'a'));
    limits.maxInflatedRatio = 16;
    // With every LF converted there is only one choice, so only the inflation ratio limit can stop
    // this restoration.
    const std::string region = ToCrLf("\n" + bomb + "\n", true);
    result = input::RestoreLineEnds(region, static_cast<std::int64_t>(bomb.size()), FirstFilter::kFlate,
                                    LineEndConversion::kLfToCrLf, limits);
    EXPECT_FALSE(result.restored);
}

TEST(LineEndRestoreTest, TheFileSaysWhichConversionToSuspect)
{
    const Fixtures& f = Data();
    // One Flate stream whose deflated bytes hold three CR LF pairs, inside syntax that uses LF
    // only, so each conversion leaves a different pattern.
    const std::string file = "%PDF-1.4\n1 0 obj\n<< /Length " + std::to_string(f.flate.size()) +
                             " /Filter /FlateDecode >>\nstream\n" + f.flate + "\nendstream\nendobj\n"
                             "2 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 2 0 R >>\n%%EOF\n";
    struct Case {
        const char* name;
        std::string file;
        LineEndConversion suspected;
        bool may;
    } cases[] = {
        {"as written", file, LineEndConversion::kNone, false},
        {"every LF to CR LF", ToCrLf(file, true), LineEndConversion::kLfToCrLf, true},
        {"lone LFs to CR LF", ToCrLf(file, false), LineEndConversion::kLfToCrLf, true},
        {"CR LF to LF", ToLf(file), LineEndConversion::kCrLfToLf, true},
        {"written with CR LF, then to LF", ToLf(ToCrLf(file, false)), LineEndConversion::kCrLfToLf, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(input::MayBeLineEndConverted(c.file), c.may);
        EXPECT_EQ(input::ReadFileLineEnds(c.file).Suspected(), c.suspected);
    }
}

TEST(JpegScanTest, BaselineDataDecodesAndDamageShows)
{
    const std::string jpeg = BaselineJpeg();
    const std::size_t sos = jpeg.find("\xFF\xDA");
    ASSERT_NE(sos, std::string::npos);
    // The offset the test takes as the start of the entropy-coded data after the scan marker.
    const std::size_t entropy = sos + 2 + 12;
    struct Case {
        const char* name;
        std::string data;
        bool decoded, whole;
    } cases[] = {
        {"as made", jpeg, true, true},
        {"white space after its end", jpeg + "\r\n", true, true},
        {"a byte added in a table segment", jpeg.substr(0, 40) + "\r" + jpeg.substr(40), false, false},
        {"a byte added in its entropy-coded data", jpeg.substr(0, entropy + 30) + "\r" + jpeg.substr(entropy + 30),
         true, false},
        {"a byte lost in its entropy-coded data", jpeg.substr(0, entropy + 30) + jpeg.substr(entropy + 31), true,
         false},
        {"cut before its end marker", jpeg.substr(0, jpeg.size() - 2), true, false},
        {"a progressive frame is walked only", StructuralJpeg(3, 500, false), false, true},
        {"no JPEG", "\xFF\xD8\xFF", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const input::JpegScan scan = input::ScanJpeg(c.data);
        EXPECT_EQ(scan.whole, c.whole);
        // `decoded` is compared only when the data is whole or is expected to decode; elsewhere
        // its value is left unchecked.
        if (c.whole || c.decoded) EXPECT_EQ(scan.decoded, c.decoded);
        // A damaged JPEG must report its failure at an offset within the data.
        if (!c.whole) EXPECT_LE(scan.failedAt, c.data.size());
    }
}

TEST(LineEndRestoreTest, FirstFilterOfAChain)
{
    EXPECT_EQ(input::ReadFirstFilter(std::nullopt), FirstFilter::kNone);
    EXPECT_EQ(input::ReadFirstFilter("/FlateDecode"), FirstFilter::kFlate);
    // Only the first name of an array counts, and the abbreviated "/Fl" counts as Flate.
    EXPECT_EQ(input::ReadFirstFilter("[/Fl /DCTDecode]"), FirstFilter::kFlate);
    EXPECT_EQ(input::ReadFirstFilter("[ /DCTDecode ]"), FirstFilter::kDct);
    // ASCII85 first makes the chain "other" even though Flate follows.
    EXPECT_EQ(input::ReadFirstFilter("[/ASCII85Decode /FlateDecode]"), FirstFilter::kOther);
    EXPECT_EQ(input::ReadFirstFilter("[]"), FirstFilter::kNone);
}

// A file of the objects the plan looks at: Flate content with a direct
// /Length, a Flate stream with an indirect one, an image, a stream whose
// /Length object is lost, and one whose /Length is wrong for another reason.
std::string SmallFile(const Fixtures& f, const std::string& flate2)
{
    // Objects 2 and 3 are absent; only the streams and the /Length object matter to the plan.
    std::string file = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    file += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    file += "4 0 obj\n<< /Length " + std::to_string(f.flate1.size()) + " /Filter /FlateDecode >>\nstream\n" + f.flate1 +
            "\nendstream\nendobj\n";
    file += "5 0 obj\n<< /Length 6 0 R /Filter /FlateDecode >>\nstream\n" + flate2 + "\nendstream\nendobj\n";
    file += "6 0 obj\n" + std::to_string(flate2.size()) + "\nendobj\n";
    file += "7 0 obj\n<< /Length " + std::to_string(f.jpeg.size()) +
            " /Filter /DCTDecode /Width 16 /Height 16 >>\nstream\n" + f.jpeg + "\nendstream\nendobj\n";
    // /Length points at object 99, which does not exist, so the length is lost and must be found
    // from the data.
    file += "8 0 obj\n<< /Length 99 0 R /Filter /FlateDecode >>\nstream\n" + flate2 + "\nendstream\nendobj\n";
    // "abcdefgh" is 8 bytes against a stated /Length of 3, a mismatch no line-end count explains,
    // so the plan examines this stream and leaves it.
    file += "9 0 obj\n<< /Length 3 >>\nstream\nabcdefgh\nendstream\nendobj\n";
    file += "trailer\n<< /Root 1 0 R /Size 10 >>\n%%EOF\n";
    return file;
}

TEST(LineEndRestoreTest, PlanRestoresTheStreamsOfAConvertedFile)
{
    const Fixtures& f = Data();
    const std::string flate2 = FlateWithPairs(1, 200000);
    ASSERT_FALSE(flate2.empty());
    const std::string file = SmallFile(f, flate2);

    // An unconverted file gives an empty plan.
    EXPECT_TRUE(input::PlanLineEndRestore(file).objects.empty()) << "a file as written is left as it is";

    struct Case {
        const char* name;
        std::string file;
        std::size_t examined;  // 9 0 obj's /Length is wrong for another reason: looked at, left as found
        std::size_t restored;
    } cases[] = {
        {"every LF to CR LF", ToCrLf(file, true), 5, 4},
        {"lone LFs to CR LF", ToCrLf(file, false), 5, 4},
        {"CR LF to LF", ToLf(file), 4, 3},  // the JPEG held no CR LF: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const input::LineEndPlan plan = input::PlanLineEndRestore(c.file);
        EXPECT_NE(plan.conversion, LineEndConversion::kNone);
        EXPECT_EQ(plan.examined, c.examined);
        ASSERT_EQ(plan.objects.size(), c.restored);
        std::uint64_t previous = 0;
        for (const input::RestoredObject& object : plan.objects) {
            SCOPED_TRACE(object.number);
            // Ranges must come in file order and must not overlap.
            EXPECT_GE(object.range.begin, previous);
            previous = object.range.end;
            // Each range must span exactly one object, from "N 0 " to "endobj".
            EXPECT_TRUE(c.file.compare(object.range.begin, 4, std::to_string(object.number) + " 0 ") == 0);
            EXPECT_TRUE(c.file.compare(object.range.end - 6, 6, "endobj") == 0);
            // The object as given again: its direct /Length holds its data,
            // which decodes.
            const auto dictAt = object.text.find("<<");
            const auto dict = input::ParseDictionary(object.text, dictAt);
            ASSERT_TRUE(dict);
            const auto length = input::ReadInteger(*dict->Find("Length"));
            ASSERT_TRUE(length);
            // Data starts after "stream" and its LF (seven bytes), and must end exactly at
            // "\nendstream".
            const std::size_t data = object.text.find("stream", dict->end) + 7;
            EXPECT_EQ(object.text.compare(data + static_cast<std::size_t>(*length), 10, "\nendstream"), 0);
            const std::string_view bytes = std::string_view(object.text).substr(data, static_cast<std::size_t>(*length));
            // The JPEG is compared as raw bytes; the Flate streams must both decode and equal the
            // deflated bytes as written.
            if (object.number == 7) {
                EXPECT_TRUE(bytes == f.jpeg);
            } else {
                const auto decoded = input::DecodeStream(*dict, bytes, 1u << 26);
                EXPECT_TRUE(decoded.complete) << decoded.problem;
                EXPECT_TRUE(bytes == (object.number == 4 ? f.flate1 : flate2));
            }
        }
        ASSERT_FALSE(plan.notes.empty());
        // The note must name the restoration, so the user can see why the output differs from the
        // file's bytes.
        EXPECT_NE(plan.notes[0].find("streams restored from a line-end conversion"), std::string::npos);
    }
}

}  // namespace
}  // namespace kavero::test
