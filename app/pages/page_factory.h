// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Where the recovery mode page finds the pages that follow it: the preview
// page (one file) and the save page (a list of files). Each is created
// through a factory registered here, so the mode page does not depend on
// them. InstallPageFactories() (page_registry.cpp) registers the factories
// the build has; the application calls it at start. Without a factory, Next
// on the mode page says so in a message and stays.

#include <functional>
#include <memory>

namespace kavero {

class CWizardPage;

enum class PageKind { Preview, Save };

// parent: the page that opens the new one and will own it.
using PageFactory = std::function<std::unique_ptr<CWizardPage>(CWizardPage* parent)>;

// Sets (or, with an empty factory, removes) the factory for kind.
void RegisterPageFactory(PageKind kind, PageFactory factory);
bool HasPageFactory(PageKind kind);
// A new page of kind with parent, or null when no factory is registered.
std::unique_ptr<CWizardPage> CreatePage(PageKind kind, CWizardPage* parent);

// Registers every page factory of this build.
void InstallPageFactories();

inline constexpr const char* kPageNotAvailableText = "This page is not available in this build.";

}  // namespace kavero
