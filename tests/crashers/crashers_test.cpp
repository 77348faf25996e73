// SPDX-License-Identifier: AGPL-3.0-or-later
// Every file in tests/data/crashers once crashed, hung or ran out of memory
// in a fuzz target (its name starts with the target's layer: engine_input-,
// engine_scan-, engine_rebuild-, pdflib-), or drove one down its hardest
// paths. Each file goes through everything the fuzz targets run - the input
// layer, both engines' repairs, and the PDF library wrapper's preview - and
// each must end with a result: success, or failure with its reason. The
// source file is never written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine_input/input_plan.h"
#include "engine_input/page_attributes.h"
#include "engine_rebuild/rebuild_engine.h"
#include "engine_scan/scan_engine.h"
#include "platform/run_state.h"
#include "rescue/output_index.h"
#include "rescue/rescue.h"
#include "tests/support/temp_dir.h"

#ifdef KAVERO_CRASHERS_PDFLIB
#include "pdflib/pdf_mgmt.h"
#endif

namespace kavero {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;

std::vector<fs::path> Crashers() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(KAVERO_CRASHERS_DIR))
        if (entry.is_regular_file() && entry.path().filename().string() != "README.md") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The test's name: the file's name with what GoogleTest does not take
// replaced.
std::string NameOf(const ::testing::TestParamInfo<fs::path>& info) {
    std::string name = info.param.stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

bool CompleteRebuild(const std::string& file) {
    return file.starts_with("%PDF-1.4\r") && file.ends_with("%%EOF\r");
}

class CrasherTest : public ::testing::TestWithParam<fs::path> {
protected:
    void SetUp() override {
        m_strSource = ReadFile(GetParam());
        RunState().m_nProcessRunning.store(1);
    }
    void TearDown() override {
        RunState().m_nProcessRunning.store(0);
        // Whatever ran, the source file is as it was.
        EXPECT_EQ(m_strSource, ReadFile(GetParam()));
    }

    std::string m_strSource;
    TempDir m_dir;
};

TEST_P(CrasherTest, InputLayerGivesABoundedPlan) {
    const std::string_view file(m_strSource);
    const input::InputLimits limits;
    const input::InputPlan plan = input::PlanInput(file, limits);
    std::uint64_t previous = 0;
    for (const input::ByteRange& range : plan.hidden) {
        EXPECT_LE(previous, range.begin);
        EXPECT_LE(range.begin, range.end);
        EXPECT_LE(range.end, file.size());
        previous = range.end;
    }
    EXPECT_LE(plan.appended.size(), limits.maxExpansionRatio * file.size() + 64);

    std::string view(file);
    view.resize(file.size() + plan.appended.size());
    input::ApplyPlan(view.data(), file.size(), plan);
    std::unordered_map<std::int64_t, std::string_view> byNumber;
    std::vector<std::int64_t> roots;
    for (const auto& object : input::FindClassicObjects(view, limits)) {
        ASSERT_LE(object.begin, object.end);
        ASSERT_LE(object.end, view.size());
        byNumber[object.number] = std::string_view(view).substr(object.begin, object.end - object.begin);
        roots.push_back(object.number);
    }
    const auto lookup = [&byNumber](std::int64_t number) -> std::string_view {
        const auto it = byNumber.find(number);
        return it == byNumber.end() ? std::string_view() : it->second;
    };
    for (const auto& [number, text] : byNumber) {
        const auto mended = input::WithInheritedAttributes(text, lookup, limits);
        if (mended) {
            EXPECT_GT(mended->size(), text.size()) << "object " << number;
        }
    }
    const auto pages = input::PagesInTreeOrder(roots, lookup, limits);
    EXPECT_LE(pages.size(), byNumber.size());
}

TEST_P(CrasherTest, ScanEngineRepairsOrSaysWhy) {
    COrvelAdvanceModeRecCls engine;
    const bool scanned = engine.ScanPdfFile(GetParam());
    EXPECT_EQ(scanned, engine.LastError().empty()) << engine.LastError();
    if (scanned) {
        const bool repaired = engine.RepairPdfFile(m_dir / "repaired.pdf", GetParam());
        EXPECT_EQ(repaired, engine.LastError().empty()) << engine.LastError();
        if (repaired) {
            EXPECT_TRUE(fs::exists(m_dir / "repaired.pdf"));
        }
    }
    const bool salvaged = engine.SalvagePdfFile(m_dir / "salvaged.pdf", GetParam());
    EXPECT_EQ(salvaged, engine.LastError().empty()) << engine.LastError();
    if (salvaged) {
        EXPECT_TRUE(fs::exists(m_dir / "salvaged.pdf"));
    }
}

TEST_P(CrasherTest, RebuildEngineRebuildsOrSaysWhy) {
    CPDFRebuildRecCls engine;
    const bool rebuilt = engine.RebuildPdfFile(GetParam(), m_dir / "rebuilt.pdf");
    EXPECT_EQ(rebuilt, engine.LastError().empty()) << engine.LastError();
    if (rebuilt) {
        const std::string first = ReadFile(m_dir / "rebuilt.pdf");
        EXPECT_TRUE(CompleteRebuild(first));
        // The same bytes when run again.
        ASSERT_TRUE(engine.RebuildPdfFile(GetParam(), m_dir / "again.pdf")) << engine.LastError();
        EXPECT_EQ(first, ReadFile(m_dir / "again.pdf"));
    }
}

// The rescue on the file as the engine's output (the rescue's fuzz target
// gives the source after "\n%%SOURCE\n"): an account that adds up, and an
// update that is an incremental update of the output.
TEST_P(CrasherTest, RescueMendsOrLeavesAlone) {
    std::string_view output = m_strSource, source = m_strSource;
    constexpr std::string_view kSeparator = "\n%%SOURCE\n";
    if (const std::size_t at = output.find(kSeparator); at != std::string_view::npos) {
        source = output.substr(at + kSeparator.size());
        output = output.substr(0, at);
    }
    const rescue::RescuePlan plan = rescue::PlanRescue(output, source, true);
    EXPECT_LE(plan.account.complete, plan.account.written);
    if (!plan.update.empty()) {
        // The index keeps views of the text it loads: the text outlives it.
        const std::string updated = std::string(output) + plan.update;
        rescue::OutputIndex index;
        std::string problem;
        ASSERT_TRUE(index.Load(updated, {}, problem)) << problem;
        EXPECT_TRUE(index.Trailer().Find("Prev"));
    }
}

#ifdef KAVERO_CRASHERS_PDFLIB
// What the preview asks of the wrapper, as fuzz_pdflib does: every page as a
// thumbnail, every image object decoded (the first ones saved too), a page's
// text. Each answer is a result; failures carry an error code.
TEST_P(CrasherTest, WrapperPreviewEndsWithResults) {
    constexpr int kBox = 200;
    CPDFMgmtcls::SetErrorOutput(false);
    CPDFMgmtcls pdf;
    if (!pdf.open_document(GetParam())) {
        CPDFMgmtcls::SetErrorOutput(true);
        EXPECT_FALSE(pdf.IsOpen());
        EXPECT_EQ(0, pdf.PageCount());
        return;
    }
    const int objects = pdf.ObjectCount();
    EXPECT_LE(pdf.PageCount(), objects);
    for (int page = 1; page <= std::min(pdf.PageCount(), 8); ++page) {
        CRgbRaster raster;
        if (pdf.render_page_fit(page, kBox, raster)) {
            EXPECT_LE(std::max(raster.w, raster.h), kBox);
            EXPECT_EQ(raster.rgb.size(), static_cast<std::size_t>(raster.w) * static_cast<std::size_t>(raster.h) * 3);
        } else {
            EXPECT_NE(0, pdf.m_nError) << "page " << page;
        }
    }
    int images = 0;
    for (int num = 1; num < std::min(objects, 4096) && images < 16; ++num) {
        if (!pdf.is_image_object(num)) continue;
        ++images;
        CRgbRaster raster;
        if (pdf.extract_image_fit(num, kBox, raster)) {
            EXPECT_EQ(raster.rgb.size(), static_cast<std::size_t>(raster.w) * static_cast<std::size_t>(raster.h) * 3);
        } else {
            EXPECT_NE(0, pdf.m_nError) << "image " << num;
        }
        if (images <= 2) {
            const fs::path saved = m_dir / ("img-" + std::to_string(num) + ".png");
            if (!pdf.extract_image(num, saved)) {
                EXPECT_FALSE(fs::exists(saved));
            }
        }
    }
    if (pdf.PageCount() > 0) {
        std::string text;
        if (!pdf.extract_page_text(1, text)) {
            EXPECT_TRUE(text.empty());
        }
    }
    CPDFMgmtcls::SetErrorOutput(true);
}
#endif

INSTANTIATE_TEST_SUITE_P(Files, CrasherTest, ::testing::ValuesIn(Crashers()), NameOf);

}  // namespace
}  // namespace kavero
