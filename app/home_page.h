#pragma once
// The home page: the user chooses one PDF file (typed or browsed) or a list
// of PDF files, and Next opens the recovery mode page or the file list page.
// It runs as the application's modal loop and owns the pages it opens.

#include "wizard_page.h"

#include <memory>

namespace kavero {

class COrvelPDFRecModeDlg;
class COrvelMultiplePDFFilesDlg;

class COrvelPDFRecDlgProjDlg : public CWizardPage {
    Q_OBJECT
public:
    COrvelPDFRecDlgProjDlg();
    ~COrvelPDFRecDlgProjDlg() override;

    void OnCommand(int id) override;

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

    std::unique_ptr<COrvelPDFRecModeDlg> m_pModePage;
    std::unique_ptr<COrvelMultiplePDFFilesDlg> m_pFileListPage;
};

inline constexpr const char* kInvalidPdfPathText = "Please select valid PDF file path to continue the recovery process....";

}  // namespace kavero
