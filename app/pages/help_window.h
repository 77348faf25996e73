// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The Help window: a short guide to the wizard's steps and its two recovery
// modes, opened from the Help menu of every page.

class QWidget;

namespace kavero {

// A new help window owned by owner (not shown yet); it deletes itself when
// closed.
QWidget* CreateHelpWindow(QWidget* owner);

}  // namespace kavero
