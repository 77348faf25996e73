// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Shared set-up for the object-scan engine tests: a running job, a temporary
// folder, and a progress target that records (and can stop) the run.

#include "engine_scan/scan_engine.h"
#include "platform/message_target.h"
#include "platform/run_state.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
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

// Checks that a repaired or salvage file ends in a cross-reference table and
// trailer that describe it: every in-use entry points at the header of its
// object, /Size is one past the highest number listed, /Root names
// `catalog` and startxref points at the table. Returns the bytes before the
// table (what the engine wrote before it), or "" after a failure.
inline std::string BodyBeforeTable(const std::string& out, const std::string& catalog)
{
    const std::size_t at = out.rfind("\r\nxref\r");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no cross-reference table in:\n" << out;
        return "";
    }
    std::size_t p = at + 2 + 5;
    long long highest = 0;
    while (out.compare(p, 7, "trailer") != 0) {
        long long first = 0, count = 0;
        int used = 0;
        if (std::sscanf(out.c_str() + p, "%lld %lld \r%n", &first, &count, &used) != 2 || used == 0) {
            ADD_FAILURE() << "bad subsection header at " << p;
            return "";
        }
        p += static_cast<std::size_t>(used);
        for (long long n = first; n < first + count; ++n, p += 20) {
            const std::string entry = out.substr(p, 20);
            const bool inUse = entry.size() == 20 && entry.compare(10, 10, " 00000 n \r") == 0;
            const bool free = entry.size() == 20 && entry.compare(16, 4, " f \r") == 0;
            if (!inUse && !free) {
                ADD_FAILURE() << "bad entry for " << n << ": " << entry;
                return "";
            }
            if (!inUse) continue;
            const std::size_t offset = std::stoull(entry.substr(0, 10));
            const std::string header = std::to_string(n) + " 0 obj";
            EXPECT_EQ(out.compare(offset, header.size(), header), 0) << "entry " << n << " points at offset " << offset;
            highest = n;
        }
    }
    const std::string trailer = "trailer\r\n<</Size " + std::to_string(highest + 1) + "/Root " + catalog + " 0 R";
    EXPECT_EQ(out.compare(p, trailer.size(), trailer), 0) << out.substr(p);
    const std::string end = "startxref\r\n" + std::to_string(at + 2) + "\r\n%%EOF";
    EXPECT_TRUE(out.size() >= end.size() && out.compare(out.size() - end.size(), end.size(), end) == 0)
        << out.substr(p);
    return out.substr(0, at);
}

}  // namespace kavero::test
