#pragma once
// Shared set-up for the object-scan engine tests: a running job, a temporary
// folder, and a progress target that records (and can stop) the run.

#include "engine_scan/scan_engine.h"
#include "platform/message_target.h"
#include "platform/run_state.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kavero::test {

class RecordingTarget final : public CMessageTarget {
public:
    std::intptr_t SendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        EXPECT_EQ(message, WM_JOB_PROGRESS);
        EXPECT_EQ(lParam, 0);
        values.push_back(static_cast<int>(wParam));
        if (onMessage) onMessage();
        return 1;
    }
    std::vector<int> values;
    std::function<void()> onMessage;
};

class ScanEngineTest : public ::testing::Test {
protected:
    void SetUp() override { RunState().m_nProcessRunning = 1; }
    void TearDown() override { RunState().m_nProcessRunning = 0; }

    std::filesystem::path Source(std::string_view bytes, const std::string& name = "in.pdf")
    {
        const auto path = dir / name;
        WriteFile(path, bytes);
        return path;
    }

    // Scan then one repair; returns the output bytes ("" on failure).
    std::string ScanAndRepair(std::string_view bytes)
    {
        const auto in = Source(bytes);
        COrvelAdvanceModeRecCls engine;
        if (!engine.ScanPdfFile(in)) return "";
        if (!engine.RepairPdfFile(dir / "out.pdf", in)) return "";
        return ReadFile(dir / "out.pdf");
    }

    TempDir dir;
};

inline const std::string kHeader = std::string("%PDF-1.4\r\n%\xB5\xB5\xB5\xB5\r\n", 17);

inline std::string NewTrailer(const std::string& catalog)
{
    return "\r\ntrailer\r\n<</Size 330/Root " + catalog +
           " 0 R/Info 304 0 R/ID[<F5DD2E05F09FFF4C81FB1D28F22ED7A9><F5DD2E05F09FFF4C81FB1D28F22ED7A9>] >>"
           "\r\nstartxref\r\n132531\r\n%%EOF";
}

}  // namespace kavero::test
