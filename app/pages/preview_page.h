// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The preview page (one selected file): as soon as it opens it repairs the
// file into the work folder with the chosen recovery mode and shows a
// thumbnail of every page and image of the repaired copy in a grid that
// reflows with the window (their size set with a slider, a page found by
// its number), with progress and a Stop command. "Show preview in PDF viewer" copies the
// repaired copy into a folder the user picks and opens it in the desktop's
// PDF viewer. Next leads to the save page.
//
// The job runs on the page's own worker. The page counts as busy from the
// moment it starts the job until the job's last control change has reached
// the page, and refuses Home, Back, Next and Close meanwhile; Stop only
// clears the run flag, and the page waits for the job's end sequence.

#include "pages/job_page_bridge.h"
#include "pages/wizard_page.h"

#include "jobs/preview_job.h"
#include "jobs/thumbnail_redraw.h"

#include <memory>
#include <vector>


namespace kavero {

class COrvelPDFSaveFileDlg;

inline constexpr const char* kPreviewBusyText = "Please wait for the running process.";

class COrvelPDFFilePreviewDlg : public CWizardPage {
    Q_OBJECT
public:
    explicit COrvelPDFFilePreviewDlg(CWizardPage* parentPage);
    ~COrvelPDFFilePreviewDlg() override;

    void OnCommand(int id) override;
    void OnCloseCommand() override;
    bool IsBusy() const override;

    // Empties the work folder (creating it when missing) and starts the
    // preview job; returns at once. The save page's Back calls it too.
    void StartPreviewJob();
    // "Show preview in PDF viewer".
    void OnShowPreviewInViewer();
    // The viewer could not show the copy: a warning naming the copy.
    void OnViewerFailed(const QString& copy, const QString& reason);

    // What the page holds, for the save page and for tests.
    COrvelPDFSaveFileDlg* SavePage() const { return m_pSavePage.get(); }
    const QString& SourceFile() const { return m_strSourceFile; }
    int Mode() const { return m_nMode; }
    const QString& WorkFolder() const { return m_strWorkFolder; }
    // The preview work file of the last finished run (it may have been used
    // and deleted since).
    const QString& PreviewFile() const { return m_strPreviewFile; }
    // What the last finished preview found (its counts, why nothing came back).
    PreviewJobOutput LastPreview() const { return m_job.LastOutput(); }
    const CThumbnailImageList& Thumbnails() const { return m_imlThumbnails; }
    CThumbnailView* ThumbnailList() const;
    // The thumbnails' side in pixels (the size slider).
    void SetThumbnailSide(int side);
    // "Go to page": shows and selects the thumbnail of the page numbered in
    // the number box, or of the nearest page before it.
    void OnGoToPage();
    CQtJobPage& JobPage() { return m_jobPage; }
    // True while the job's worker runs (its last changes may still be on
    // their way to the page; IsBusy() covers those too).
    bool IsJobRunning() const { return m_job.IsRunning(); }

protected:
    void OnInitDialog() override;

private:
    void OnStop();
    void OnHome();
    void OnBack();
    void OnNext();
    // GUI thread, after the job's last control change.
    void OnPreviewJobEnded();
    // The grid's thumbnails at another size, drawn from the file the job
    // drew them from: asked for by the grid, nearest first.
    bool RequestRedraw(int side, const std::vector<int>& images);
    void StopRedraws();

    CThumbnailImageList m_imlThumbnails;
    std::unique_ptr<COrvelPDFSaveFileDlg> m_pSavePage;
    QString m_strSourceFile;
    int m_nMode = 0;
    QString m_strWorkFolder;
    QString m_strPreviewFile;
    // From StartPreviewJob until OnPreviewJobEnded.
    bool m_bJobActive = false;
    CQtJobPage m_jobPage;
    // After a run: what each thumbnail shows, and what draws them again
    // (pictures of an earlier run's drawer are dropped by their generation).
    std::vector<DrawItem> m_vecThumbnailOrigins;
    int m_nRedrawGeneration = 0;
    std::unique_ptr<CThumbnailRedrawer> m_pRedrawer;
    // Last: stopped and joined before the members the job uses go away.
    CPreviewJob m_job;
};

}  // namespace kavero
