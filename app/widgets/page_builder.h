#pragma once
// Builds the controls of a page or dialog from its template: each control
// is created as a child of the host at its converted position, in template
// order (later controls lie above earlier ones), with its caption, images,
// icons and tooltip. Controls with a resource id are returned by id; their
// clicks are reported through onCommand.

#include "widgets/page_template.h"

#include <functional>
#include <map>

class QWidget;

namespace kavero {

using ControlMap = std::map<int, QWidget*>;

// Style property the style sheet keys on ("heading", "note", ...).
inline constexpr const char* kStyleProperty = "kaveroStyle";

ControlMap BuildControls(QWidget* host, const CPageTemplate& page, const std::function<void(int)>& onCommand);

// Whether the control's caption fits its box (controls without a fixed
// caption, and labels that shorten their text, always fit).
bool TextFits(const QWidget* control);

}  // namespace kavero
