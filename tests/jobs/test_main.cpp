// SPDX-License-Identifier: AGPL-3.0-or-later
// The job tests need no Qt application object: QImage reads and writes PNG
// without one, which is also how the command line uses the jobs.

#include "jobs/draw_worker.h"
#include "pdflib/pdf_mgmt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    // Time stamps in the tests are written for UTC.
    setenv("TZ", "UTC", 1);
    tzset();
    // Keep the test output readable: no "extracting image" trace, no library
    // error lines for the damaged files the tests feed in.
    kavero::CPDFMgmtcls::SetTraceOutput(false);
    kavero::CPDFMgmtcls::SetErrorOutput(false);
    // Thumbnails and extracted images come from the tests' drawing worker,
    // as they come from the program's own in the shipped binary.
    kavero::SetDrawWorkerProgram(KAVERO_TEST_DRAW_WORKER);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
