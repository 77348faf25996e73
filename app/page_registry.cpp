// The pages that follow the recovery mode page register their factories
// here, for example:
//   RegisterPageFactory(PageKind::Preview, [](CWizardPage* parent) {
//       return std::make_unique<COrvelPDFFilePreviewDlg>(parent);
//   });
// This build has neither the preview page nor the save page yet.

#include "page_factory.h"

namespace kavero {

void InstallPageFactories() {}

}  // namespace kavero
