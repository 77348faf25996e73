// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Enter and Escape do nothing on the wizard's pages and in the about box:
// their key presses are swallowed before any control or dialog sees them,
// so neither key presses a default button or closes a window. A window opts
// in with the property below; the filter is installed on the application
// once. A control may take Enter for itself (kTakesEnterProperty).

class QWidget;

namespace kavero {

inline constexpr const char* kSwallowKeysProperty = "kaveroSwallowEnterEscape";
// A control with this property set receives Enter while it has the focus
// (it presses neither a default button nor closes a window with it).
inline constexpr const char* kTakesEnterProperty = "kaveroTakesEnter";

void SwallowEnterAndEscape(QWidget* window);

}  // namespace kavero
