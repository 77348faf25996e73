// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The save page, the last page of the wizard: the user chooses where the
// repaired files go (a destination folder, or the folder of each source
// file) and whether the extracted images and text are saved too; Save runs
// the save job on the page's worker, for the single file or for every file
// of the list, with progress (a second bar and label follow the files of a
// list), Stop, and one final message that says how the run went.
//
// The page counts as busy from Save until the job's last change (its final
// message included) has reached the page, and refuses Browse, Home, Back
// and Close meanwhile.

#include "pages/job_page_bridge.h"
#include "pages/wizard_page.h"

#include "jobs/save_job.h"

namespace kavero {

inline constexpr const char* kSaveBusyText = "Please wait while process is running.";
inline constexpr const char* kSaveBusyLongText = "Please wait while process is running....";
inline constexpr const char* kInvalidDestinationText = "Please select valid destination folder path to save PDF files.";

class COrvelPDFSaveFileDlg : public CWizardPage {
    Q_OBJECT
public:
    explicit COrvelPDFSaveFileDlg(CWizardPage* parentPage);
    ~COrvelPDFSaveFileDlg() override;

    void OnCommand(int id) override;
    void OnCloseCommand() override;
    bool IsBusy() const override;

    const QString& SourceFile() const { return m_strSourceFile; }
    int Mode() const { return m_nMode; }
    int PageSelectionKind() const { return m_nPageSelectionKind; }
    const QString& WorkFolder() const { return m_strWorkFolder; }
    CQtJobPage& JobPage() { return m_jobPage; }
    bool IsJobRunning() const { return m_job.IsRunning(); }
    // How the last finished save went (empty before the first).
    const SaveRunSummary& LastSummary() const { return m_lastSummary; }

protected:
    void OnInitDialog() override;

private:
    void OnBesideSourceClicked();
    void OnBrowse();
    void OnSave();
    void OnStop();
    void OnHome();
    void OnBack();
    // GUI thread, after the job's last change.
    void OnSaveJobEnded();
    // The final message: what happened, every failure in a details area,
    // where the files went; another folder when the destination failed.
    void ShowSaveReport();
    void ChooseOtherFolderAndSave();

    QString m_strSourceFile;
    int m_nMode = 0;
    int m_nPageSelectionKind = 0;
    QString m_strWorkFolder;
    SaveRunSummary m_lastSummary;
    // From Save until OnSaveJobEnded.
    bool m_bJobActive = false;
    CQtJobPage m_jobPage;
    // Last: stopped and joined before the members the job uses go away.
    CSaveJob m_job;
};

}  // namespace kavero
