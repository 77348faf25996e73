// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pages/home_page.h"

#include "desktop/desktop.h"
#include "desktop/file_drop.h"
#include "desktop/message_boxes.h"
#include "desktop/path_text.h"
#include "desktop/user_places.h"
#include "pages/file_list_page.h"
#include "pages/mode_page.h"
#include "resources/resource_ids.h"

#include "platform/run_state.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>

#include <system_error>

namespace kavero {

// With a null parent page, this page is the root that every other page of the wizard refers to as
// its home page.
COrvelPDFRecDlgProjDlg::COrvelPDFRecDlgProjDlg() : CWizardPage(IDD_HOME_PAGE, nullptr) {}

COrvelPDFRecDlgProjDlg::~COrvelPDFRecDlgProjDlg() = default;

void COrvelPDFRecDlgProjDlg::OnInitDialog()
{
    // The page starts in the same state that choosing the single-file radio button produces.
    SetCheck(IDC_RADIO_SINGLE, true);
    SetCheck(IDC_RADIO_MULTIPLE, false);
    EnableControl(IDC_EDIT_PATH, true);
    SetStep(WizardFlow::SingleFile, 0);
    // Files dropped here follow the same path as files from the command line, through TakeFiles.
    AcceptFileDrops(this, [this](const DroppedFiles& files) { OnFilesDropped(files); });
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
        // Commands this page does not handle, such as Home or Help, go to the base page.
        CWizardPage::OnCommand(id);
        break;
    }
}

void COrvelPDFRecDlgProjDlg::OnSingleFileClicked()
{
    SetCheck(IDC_RADIO_SINGLE, true);
    SetCheck(IDC_RADIO_MULTIPLE, false);
    EnableControl(IDC_EDIT_PATH, true);
    SetStep(WizardFlow::SingleFile, 0);
}

void COrvelPDFRecDlgProjDlg::OnMultipleFilesClicked()
{
    SetCheck(IDC_RADIO_SINGLE, false);
    SetCheck(IDC_RADIO_MULTIPLE, true);
    EnableControl(IDC_EDIT_PATH, false);
    SetStep(WizardFlow::FileList, 0);
}

void COrvelPDFRecDlgProjDlg::OnBrowse()
{
    // An empty path means the chooser was cancelled. In that case neither the edit box nor the
    // remembered folder changes.
    const QString path = Desktop().GetOpenFileName(this, QStringLiteral(".pdf Files (*.pdf)"), QStringLiteral("pdf"));
    if (path.isEmpty()) return;
    SetDlgItemText(IDC_EDIT_PATH, QDir::toNativeSeparators(path));
    UserPlaces().RememberDialogFolderOf(path);
}

void COrvelPDFRecDlgProjDlg::OnNext()
{
    CAppRunState& state = RunState();
    if (IsChecked(IDC_RADIO_SINGLE)) {
        const std::filesystem::path path = ToPath(GetDlgItemText(IDC_EDIT_PATH));
        std::error_code ec;
        // The error_code overload does not throw, so a path that cannot be checked counts as
        // missing. Only the path's existence is tested, not whether the file is a PDF.
        if (!std::filesystem::exists(path, ec)) {
            Info(QString::fromLatin1(kInvalidPdfPathText));
            return;
        }
        // The old mode page is destroyed before the new one is built. A second Next therefore
        // starts that page fresh.
        m_pModePage.reset();
        m_pModePage = std::make_unique<COrvelPDFRecModeDlg>(this);
        state.m_nSelectionKind = 1;
        state.m_strSelectedFile = path;
        ShowChildPage(m_pModePage.get());
    } else if (IsChecked(IDC_RADIO_MULTIPLE)) {
        // Each Next builds a new file list page, which drops any list built on the page before it.
        m_pFileListPage.reset();
        m_pFileListPage = std::make_unique<COrvelMultiplePDFFilesDlg>(this);
        state.m_nSelectionKind = 2;
        state.m_strSelectedFile.clear();
        ShowChildPage(m_pFileListPage.get());
    }
}

CWizardPage* COrvelPDFRecDlgProjDlg::ShownPage() const
{
    // Each page is its own top-level window. Comparing HomePage() keeps the search to this wizard,
    // and the first visible match is returned.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* page = dynamic_cast<CWizardPage*>(w);
        if (page && page->isVisible() && page->HomePage() == this) return page;
    }
    return nullptr;
}

void COrvelPDFRecDlgProjDlg::OpenFiles(const QStringList& files)
{
    if (files.isEmpty()) return;
    CWizardPage* shown = ShownPage();
    if (shown) {
        if (shown->isMinimized()) shown->showNormal();
        shown->raise();
        shown->activateWindow();
    }
    // A chooser or a message box is open: whatever it answers would meet
    // the files halfway.
    const bool dialogOpen = QApplication::activeModalWidget() != nullptr;
    COrvelMultiplePDFFilesDlg* list = FileListPage();
    // The file list takes the files when no dialog is open. It also takes them while it is busy,
    // because then AddFiles refuses them with its own busy message even if its chooser is open.
    if (!dialogOpen && shown == this) {
        TakeFiles(files);
    } else if (shown && shown == list && (!dialogOpen || list->IsBusy())) {
        list->AddFiles(files);  // refuses, with its own message, while it adds or searches
    } else if (shown && shown != this && shown != list && !dialogOpen && !shown->IsBusy()) {
        // The page waits on the user (the mode, preview or save page): the
        // files may start the wizard over, if the user wants to.
        if (WizardMessageBox().ShowOwned(shown, StartOverQuestion(files), MessageButtons::YesNo,
                                         MessageKind::Question) != MessageAnswer::Yes)
            return;
        shown->OnCommand(IDC_HOME);  // leaves the page as Home does
        // ShownPage is checked again because Home may not reach this page, for example when the
        // page refuses to leave.
        if (ShownPage() == this)
            TakeFiles(files);
        else
            WizardMessageBox().ShowOwned(ShownPage(), WizardBusyText(files), MessageButtons::Ok,
                                         MessageKind::Information);
    } else {
        // The remaining cases are a page at work, an open dialog, or no visible page at all (shown
        // is null).
        WizardMessageBox().ShowOwned(shown, WizardBusyText(files), MessageButtons::Ok, MessageKind::Information);
    }
}

QString StartOverQuestion(const QStringList& files)
{
    // One file "/in/a.pdf" gives "Start over with "/in/a.pdf"? ..."; three files give "Start over
    // with these 3 files? ...".
    const QString what = files.size() == 1 ? QStringLiteral("\"%1\"").arg(files.front())
                                           : QStringLiteral("these %1 files").arg(files.size());
    return QStringLiteral("Start over with %1? The wizard goes back to the home page; nothing is saved.").arg(what);
}

QString WizardBusyText(const QStringList& files)
{
    // The files are named: the user knows which to open again.
    return QString::fromLatin1(kWizardBusyText) + QStringLiteral("\nNot opened: ") + files.join(QStringLiteral(", "));
}

void COrvelPDFRecDlgProjDlg::TakeFiles(const QStringList& files)
{
    if (files.isEmpty()) return;
    if (files.size() == 1) {
        OnSingleFileClicked();
        // The path is shown even when the file is missing, so the user can see what was refused.
        // Focus moves to Next only for an existing file.
        SetDlgItemText(IDC_EDIT_PATH, QDir::toNativeSeparators(files.front()));
        std::error_code ec;
        if (!std::filesystem::exists(ToPath(files.front()), ec)) {
            Info(QString::fromLatin1(kInvalidPdfPathText));
            return;
        }
        if (QWidget* next = GetDlgItem(IDC_NEXT)) next->setFocus();
        return;
    }
    // Checking the list radio button first makes OnNext take its file list branch. The files are
    // added only once the new page has been created.
    OnMultipleFilesClicked();
    OnNext();
    if (m_pFileListPage && m_pFileListPage->IsCreated()) m_pFileListPage->AddFiles(files);
}

void COrvelPDFRecDlgProjDlg::OnFilesDropped(const DroppedFiles& files)
{
    // The count of files left out of the drop is reported before the remaining PDF files are
    // taken.
    if (files.m_nLeftOut > 0) Info(LeftOutText(files.m_nLeftOut));
    TakeFiles(files.m_listPdfs);
}

}  // namespace kavero
