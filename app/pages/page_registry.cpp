// SPDX-License-Identifier: AGPL-3.0-or-later
// The pages that follow the recovery mode page: the preview page for one
// file, the save page for a list of files.

#include "pages/page_factory.h"
#include "pages/preview_page.h"
#include "pages/save_page.h"

namespace kavero {

void InstallPageFactories()
{
    RegisterPageFactory(PageKind::Preview, [](CWizardPage* parent) -> std::unique_ptr<CWizardPage> {
        return std::make_unique<COrvelPDFFilePreviewDlg>(parent);
    });
    RegisterPageFactory(PageKind::Save, [](CWizardPage* parent) -> std::unique_ptr<CWizardPage> {
        return std::make_unique<COrvelPDFSaveFileDlg>(parent);
    });
}

}  // namespace kavero
