// SPDX-License-Identifier: AGPL-3.0-or-later
// One binary for the suites of the pages that run the recovery jobs (it
// links the PDF library, so it is big): the first argument names the suite,
// the rest go to Qt Test.
//   tst_app_job_pages preview_page|save_page|wizard_run|keyboard [Qt Test options]

#include "jobs/draw_worker.h"
#include "pdflib/pdf_mgmt.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <vector>

int RunPreviewPageTests(int argc, char** argv);
int RunSavePageTests(int argc, char** argv);
int RunWizardRunTests(int argc, char** argv);
int RunKeyboardTests(int argc, char** argv);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    // The PDF library wrapper names every image it extracts on standard
    // output; the test log has no use for that.
    kavero::CPDFMgmtcls::SetTraceOutput(false);
    // The pages' jobs draw with the tests' drawing worker (a child process).
    kavero::SetDrawWorkerProgram(KAVERO_TEST_DRAW_WORKER);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s preview_page|save_page|wizard_run|keyboard [Qt Test options]\n", argv[0]);
        return 2;
    }
    // Qt Test sees the program name followed by its own options.
    std::vector<char*> args{argv[0]};
    for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    const int count = static_cast<int>(args.size()) - 1;
    const char* suite = argv[1];
    if (std::strcmp(suite, "preview_page") == 0) return RunPreviewPageTests(count, args.data());
    if (std::strcmp(suite, "save_page") == 0) return RunSavePageTests(count, args.data());
    if (std::strcmp(suite, "wizard_run") == 0) return RunWizardRunTests(count, args.data());
    if (std::strcmp(suite, "keyboard") == 0) return RunKeyboardTests(count, args.data());
    std::fprintf(stderr, "unknown suite: %s\n", suite);
    return 2;
}
