// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The wizard's look: Qt's Fusion style with a dark palette, the program's
// style sheet and a dialog font whose size is fixed in pixels, so texts
// keep to the boxes of the page templates on every screen.

class QApplication;
class QFont;

namespace kavero {

// The pixel size of the dialog font (about 8 points on a 96 dpi screen).
inline constexpr int kDialogFontPixels = 11;

QFont DialogFont();

// Applies style, palette, font and style sheet to the whole application.
void ApplyLook(QApplication& app);

}  // namespace kavero
