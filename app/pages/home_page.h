// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The home page: the user chooses one PDF file (typed or browsed) or a list
// of PDF files, and Next opens the recovery mode page or the file list page.
// It runs as the application's modal loop and owns the pages it opens.
//
// Files also come from outside: the command line ("Open With"), a later
// start of the program, and drops. The page the user sees takes them: the
// home page (one file becomes the single file, several open the file list
// page with them) or the file list page (they are added as Add files adds
// them); the mode, preview or save page, waiting on the user, offers to
// start over with them; a page at work, or an open dialog, means the wizard
// is busy, and the files not opened are named.

#include "pages/wizard_page.h"

#include <QStringList>

#include <memory>

namespace kavero {

class COrvelPDFRecModeDlg;
class COrvelMultiplePDFFilesDlg;
struct DroppedFiles;

class COrvelPDFRecDlgProjDlg : public CWizardPage {
    Q_OBJECT
public:
    COrvelPDFRecDlgProjDlg();
    ~COrvelPDFRecDlgProjDlg() override;

    void OnCommand(int id) override;

    // Files from the command line or a later start: the page on show takes
    // them, brought to the front, or the user is told the wizard is busy.
    void OpenFiles(const QStringList& files);
    // What choosing files on this page does: one becomes the single file
    // (a missing one is refused as Next refuses it), several go to a new
    // file list page.
    void TakeFiles(const QStringList& files);
    // The visible page of this wizard, or null.
    CWizardPage* ShownPage() const;

    // The pages this page opened last (null before the first Next).
    COrvelPDFRecModeDlg* ModePage() const { return m_pModePage.get(); }
    COrvelMultiplePDFFilesDlg* FileListPage() const { return m_pFileListPage.get(); }

protected:
    void OnInitDialog() override;

private:
    void OnSingleFileClicked();
    void OnMultipleFilesClicked();
    void OnBrowse();
    void OnNext();
    void OnFilesDropped(const DroppedFiles& files);

    std::unique_ptr<COrvelPDFRecModeDlg> m_pModePage;
    std::unique_ptr<COrvelMultiplePDFFilesDlg> m_pFileListPage;
};

inline constexpr const char* kInvalidPdfPathText = "Please select valid PDF file path to continue the recovery process....";
inline constexpr const char* kWizardBusyText =
    "The wizard is busy. Please open the PDF file(s) again from the home page or the file list page.";

// "Start over with "/in/a.pdf"? ..." (several files: their number).
QString StartOverQuestion(const QStringList& files);
// The busy text followed by the files that were not opened.
QString WizardBusyText(const QStringList& files);

}  // namespace kavero
