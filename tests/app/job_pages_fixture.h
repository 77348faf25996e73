// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Helpers for the tests of the preview and save pages: sample files, the
// way through the wizard to each page, waiting for a page's job, and a gate
// that holds a job at a chosen call so a test can act while it runs.

#include "pages/job_page_bridge.h"
#include "wizard_fakes.h"

#include "tools/screenshots/sample_pdf.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace kavero {

class COrvelPDFRecDlgProjDlg;
class COrvelPDFRecModeDlg;
class COrvelPDFFilePreviewDlg;
class COrvelPDFSaveFileDlg;
class CWizardPage;

// Small pages, so the thumbnails are quick to render.
sample::SamplePdfOptions SmallSample(int pages = 3, int images = 2);

// A sample document (or, with notAPdf, a file with no PDF object) below the
// test's temporary folder; returns its path.
QString MakeSample(const CWizardTestEnv& env, const QString& relativePath,
                   const sample::SamplePdfOptions& options = SmallSample());
QString MakeNotAPdf(const CWizardTestEnv& env, const QString& relativePath);

// Waits (processing events) until the page is no longer busy; generous,
// because the jobs run the engines and the PDF library.
bool WaitUntilIdle(const CWizardPage* page);
bool WaitLong(const std::function<bool()>& done);

// Makes the preview pages that the mode page opens report their job's calls
// to observer (a CJobGate's, say) from their first run on.
void ObservePreviewPages(CQtJobPage::Observer observer);

// home -> mode page for one file -> preview page, with the mode radio
// (IDC_STANDARD_MODE or IDC_ADVANCED_MODE) chosen. Null when a step failed.
COrvelPDFFilePreviewDlg* GoToPreview(COrvelPDFRecDlgProjDlg& home, const QString& file, int modeRadio);
// home -> file list (with files added through the fake chooser) -> mode
// page -> save page.
COrvelPDFSaveFileDlg* GoToListSave(COrvelPDFRecDlgProjDlg& home, CWizardTestEnv& env, const QStringList& files,
                                   int modeRadio);

// The entries of a folder, sorted; empty when it does not exist.
QStringList Entries(const QString& folder);

// Holds the job on its thread at the first call that starts with prefix,
// until Release() (or the gate's end). Install Observer() on the page's
// CQtJobPage before the job starts.
class CJobGate {
public:
    explicit CJobGate(std::string prefix);
    ~CJobGate();
    CJobGate(const CJobGate&) = delete;
    CJobGate& operator=(const CJobGate&) = delete;

    CQtJobPage::Observer Observer() const;
    bool Reached() const;
    // Waits, processing events, until the job is held.
    bool WaitReached() const;
    void Release();

private:
    struct State {
        std::string m_strPrefix;
        std::mutex m_mutex;
        std::condition_variable m_cv;
        bool m_bReached = false;
        bool m_bReleased = false;
    };
    std::shared_ptr<State> m_pState;
};

}  // namespace kavero
