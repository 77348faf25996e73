// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The recovery mode page: "Standard Mode" (1) or "Advanced Mode" (2). Next
// stores the choice in the run state and opens the preview page (one file)
// or the save page (a list), through the registered page factories.

#include "pages/wizard_page.h"

#include <memory>

namespace kavero {

class COrvelPDFRecModeDlg : public CWizardPage {
    Q_OBJECT
public:
    explicit COrvelPDFRecModeDlg(CWizardPage* parentPage);
    ~COrvelPDFRecModeDlg() override;

    void OnCommand(int id) override;

    // The pages this page opened last (null before the first Next).
    CWizardPage* PreviewPage() const { return m_pPreviewPage.get(); }
    CWizardPage* SavePage() const { return m_pSavePage.get(); }

protected:
    void OnInitDialog() override;

private:
    void OnNext();
    void OnBack();

    std::unique_ptr<CWizardPage> m_pPreviewPage;
    std::unique_ptr<CWizardPage> m_pSavePage;
};

}  // namespace kavero
