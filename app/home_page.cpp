/*
 * A wizard page where the user picks either one PDF file, typed or browsed, or the multiple-files
 * route, and Next opens the matching child page. The two radio buttons are kept exclusive by hand,
 * and the path box is editable only in single-file mode. Next records the choice in the shared run
 * state before showing the child page. A single path must exist, or the page stays. Each Next
 * builds a fresh child page owned by this one.
 */
#include "home_page.h"

#include "desktop.h"
#include "file_list_page.h"
#include "mode_page.h"
#include "path_text.h"
#include "resource_ids.h"
#include "user_places.h"

#include "platform/run_state.h"

#include <QDir>
#include <QLineEdit>

#include <system_error>

namespace kavero {

COrvelPDFRecDlgProjDlg::COrvelPDFRecDlgProjDlg() : CWizardPage(IDD_HOME_PAGE, nullptr) {}

COrvelPDFRecDlgProjDlg::~COrvelPDFRecDlgProjDlg() = default;

void COrvelPDFRecDlgProjDlg::OnInitDialog()
{
    // Single file is the starting choice, so the path box opens enabled.
    SetCheck(IDC_RADIO_SINGLE, true);
    SetCheck(IDC_RADIO_MULTIPLE, false);
    EnableControl(IDC_EDIT_PATH, true);
}

void COrvelPDFRecDlgProjDlg::OnCommand(int id)
{
    switch (id) {
    case IDC_RADIO_SINGLE:
        OnSingleFileClicked();
        break;
    case IDC_RADIO_MULTIPLE:
        OnMultipleFilesClicked();
        break;
    case IDC_BROWSE_FILE:
        OnBrowse();
        break;
    case IDC_NEXT:
        OnNext();
        break;
    default:
        // Any other id, for example Close, is handled by the base page.
        CWizardPage::OnCommand(id);
        break;
    }
}

void COrvelPDFRecDlgProjDlg::OnSingleFileClicked()
{
    SetCheck(IDC_RADIO_SINGLE, true);
    SetCheck(IDC_RADIO_MULTIPLE, false);
    EnableControl(IDC_EDIT_PATH, true);
}

void COrvelPDFRecDlgProjDlg::OnMultipleFilesClicked()
{
    SetCheck(IDC_RADIO_SINGLE, false);
    SetCheck(IDC_RADIO_MULTIPLE, true);
    EnableControl(IDC_EDIT_PATH, false);
}

void COrvelPDFRecDlgProjDlg::OnBrowse()
{
    const QString path = Desktop().GetOpenFileName(this, QStringLiteral(".pdf Files (*.pdf)"), QStringLiteral("pdf"));
    // An empty result means the dialog was cancelled, and the box keeps its text.
    if (path.isEmpty()) return;
    SetDlgItemText(IDC_EDIT_PATH, QDir::toNativeSeparators(path));
    // The folder is remembered so the next open dialog starts there.
    UserPlaces().RememberDialogFolderOf(path);
}

void COrvelPDFRecDlgProjDlg::OnNext()
{
    CAppRunState& state = RunState();
    if (IsChecked(IDC_RADIO_SINGLE)) {
        const std::filesystem::path path = ToPath(GetDlgItemText(IDC_EDIT_PATH));
        std::error_code ec;
        // Only existence is tested. With the error_code overload a failed check returns false
        // instead of throwing, so such a path gets the same message.
        if (!std::filesystem::exists(path, ec)) {
            Info(QString::fromLatin1(kInvalidPdfPathText));
            return;
        }
        // The old mode page is destroyed before its replacement is built, so at most one exists at
        // a time.
        m_pModePage.reset();
        m_pModePage = std::make_unique<COrvelPDFRecModeDlg>(this);
        state.m_nSelectionKind = 1;
        state.m_strSelectedFile = path;
        ShowChildPage(m_pModePage.get());
    } else if (IsChecked(IDC_RADIO_MULTIPLE)) {
        m_pFileListPage.reset();
        m_pFileListPage = std::make_unique<COrvelMultiplePDFFilesDlg>(this);
        state.m_nSelectionKind = 2;
        state.m_strSelectedFile.clear();
        ShowChildPage(m_pFileListPage.get());
    }
}

}  // namespace kavero
