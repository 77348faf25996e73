// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Enter and Escape do nothing on the wizard's pages and in the about box:
// their key presses are swallowed before any control or dialog sees them,
// so neither key presses a default button or closes a window. A window opts
// in with the property below; the filter is installed on the application
// once.

class QWidget;

namespace kavero {

inline constexpr const char* kSwallowKeysProperty = "kaveroSwallowEnterEscape";

void SwallowEnterAndEscape(QWidget* window);

}  // namespace kavero
