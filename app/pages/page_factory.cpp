// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pages/page_factory.h"

#include "pages/wizard_page.h"

#include <array>

namespace kavero {

namespace {
// Keeps one factory per PageKind in a static array indexed by the enum's value (Preview 0, Save
// 1), built on first use; an empty slot means the kind is unavailable.
std::array<PageFactory, 2>& Factories()
{
    static std::array<PageFactory, 2> factories;
    return factories;
}
}  // namespace

void RegisterPageFactory(PageKind kind, PageFactory factory)
{
    Factories()[static_cast<std::size_t>(kind)] = std::move(factory);
}

bool HasPageFactory(PageKind kind)
{
    return static_cast<bool>(Factories()[static_cast<std::size_t>(kind)]);
}

std::unique_ptr<CWizardPage> CreatePage(PageKind kind, CWizardPage* parent)
{
    const PageFactory& factory = Factories()[static_cast<std::size_t>(kind)];
    // An unregistered kind returns null instead of calling an empty function.
    return factory ? factory(parent) : nullptr;
}

}  // namespace kavero
