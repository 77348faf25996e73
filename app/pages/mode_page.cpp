// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pages/mode_page.h"

#include "pages/page_factory.h"
#include "resources/resource_ids.h"
#include "widgets/button_st.h"

#include "jobs/work_folder.h"
#include "platform/run_state.h"

namespace kavero {

// Lets the user pick a recovery mode and moves on to the next page. The two mode checks are kept
// exclusive by hand in OnCommand. Next writes mode 1 or 2 into the run state, then creates the
// next page through the page factory: selection kind 1 leads to the preview page, kind 2 to the
// save page, and any other kind makes Next do nothing. Back empties the work folder before
// returning to the parent page.
COrvelPDFRecModeDlg::COrvelPDFRecModeDlg(CWizardPage* parentPage) : CWizardPage(IDD_MODE_PAGE, parentPage) {}

COrvelPDFRecModeDlg::~COrvelPDFRecModeDlg() = default;

void COrvelPDFRecModeDlg::OnInitDialog()
{
    SetCheck(IDC_STANDARD_MODE, true);
    SetCheck(IDC_ADVANCED_MODE, false);
    // For one file the home page is this page's parent, reached by Back.
    ShowControl(IDC_HOME, RunState().m_nSelectionKind == 2);
    // Kind 2 makes this the second step of the file-list flow; any other kind makes it the first
    // step of the single-file flow.
    if (RunState().m_nSelectionKind == 2) SetStep(WizardFlow::FileList, 2);
    else SetStep(WizardFlow::SingleFile, 1);
}

void COrvelPDFRecModeDlg::OnCommand(int id)
{
    switch (id) {
    case IDC_STANDARD_MODE:
        SetCheck(IDC_STANDARD_MODE, true);
        SetCheck(IDC_ADVANCED_MODE, false);
        break;
    case IDC_ADVANCED_MODE:
        SetCheck(IDC_STANDARD_MODE, false);
        SetCheck(IDC_ADVANCED_MODE, true);
        break;
    case IDC_INFO_STANDARD:
    case IDC_INFO_ADVANCED:
        if (auto* info = Item<CButtonST>(id)) info->SetTipText(info->toolTip());
        break;
    case IDC_NEXT:
        OnNext();
        break;
    case IDC_BACK:
        OnBack();
        break;
    case IDC_HOME:
        ReturnHome();
        break;
    default:
        CWizardPage::OnCommand(id);
        break;
    }
}

void COrvelPDFRecModeDlg::OnNext()
{
    CAppRunState& state = RunState();
    // With neither box checked, the run state keeps its earlier mode.
    if (IsChecked(IDC_STANDARD_MODE)) state.m_nRecoveryMode = 1;
    else if (IsChecked(IDC_ADVANCED_MODE)) state.m_nRecoveryMode = 2;

    const bool single = state.m_nSelectionKind == 1;
    if (!single && state.m_nSelectionKind != 2) return;
    const PageKind kind = single ? PageKind::Preview : PageKind::Save;
    if (!HasPageFactory(kind)) {
        Info(QString::fromLatin1(kPageNotAvailableText));
        return;
    }
    std::unique_ptr<CWizardPage>& slot = single ? m_pPreviewPage : m_pSavePage;
    // The old page is destroyed before the new one is created, so two pages of the same kind never
    // exist at once.
    slot.reset();
    slot = CreatePage(kind, this);
    ShowChildPage(slot.get());
}

void COrvelPDFRecModeDlg::OnBack()
{
    CleanWorkFolder();
    ReturnToParent();
}

}  // namespace kavero
