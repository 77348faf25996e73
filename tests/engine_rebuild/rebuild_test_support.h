// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Shared helpers for the rebuild engine's tests: a temporary folder, the run
// flag, a progress recorder, small PDF text builders and a reader for the
// cross-reference table and trailer of an output.

#include "tests/support/temp_dir.h"
#include "engine_rebuild/rebuild_engine.h"
#include "platform/message_target.h"
#include "platform/run_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kavero::test {

// Every test runs with the run flag set, as a job would, and clears it after.
class RebuildTest : public ::testing::Test {
protected:
    void SetUp() override { RunState().m_nProcessRunning.store(1); }
    void TearDown() override { RunState().m_nProcessRunning.store(0); }
    static void Stop() { RunState().m_nProcessRunning.store(0); }
    // A path in the test's folder that was never used: truncating a file
    // that holds data makes the file system write it out on close, which
    // slows loops of runs for nothing.
    std::filesystem::path NewPath(const std::string& stem)
    {
        return m_dir / (stem + "-" + std::to_string(m_nPaths++) + ".pdf");
    }
    TempDir m_dir;
    int m_nPaths = 0;
};

// Records every WM_JOB_PROGRESS; an optional hook sees each one as it comes.
class RecordingTarget : public CMessageTarget {
public:
    std::intptr_t SendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    std::vector<std::uintptr_t> m_vecWParams;
    int m_nOtherMessages = 0;  // messages other than WM_JOB_PROGRESS, or lParam != 0
    std::function<void(std::uintptr_t)> m_onMessage;
};

// "N 0 obj" + eol + body + eol + "endobj" + eol.
std::string Obj(int number, std::string_view body, std::string_view eol = "\r\n");

// The node text the tree builder writes.
// A rebuilt node's text; a parent below 0 writes no /Parent (the root).
std::string NodeText(int number, const std::vector<int>& kids, int count, int parent);

// Cross-reference table and trailer of an output, as written.
struct XrefTable {
    struct Subsection {
        std::int64_t nFirst = 0;
        std::int64_t nCount = 0;
    };
    std::vector<Subsection> subsections;
    std::map<std::int64_t, std::string> entries;  // number -> its 20-byte entry
    std::int64_t nXrefOffset = -1;                // where "xref\r" starts
    std::int64_t nStartXref = -1;                 // the value after "startxref"
    std::int64_t nSize = -1;
    std::string strTrailer;                       // "trailer\r" through "%%EOF\r"
};

// Reads the table and trailer at the end of a rebuilt file; records a test
// failure when their layout is broken.
XrefTable ParseXref(std::string_view file);

// Checks that startxref names the table, that /Size is the highest listed
// number + 1, that every in-use entry points at its object's header and that
// every other entry is a placeholder's (pointing at the placeholder) or the
// free entry "0000000000 65535 f \r". Without exactHeaders an in-use entry
// only has to point at a text whose leading number is the entry's number
// (a header line may begin with damage).
void ExpectConsistentXref(std::string_view file, bool exactHeaders = true);

}  // namespace kavero::test
