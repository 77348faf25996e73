// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Builds the controls of a page or dialog from its template: each control
// is created as a child of the host at its converted position, in template
// order (later controls lie above earlier ones), with its caption, images,
// icons and tooltip. Controls with a resource id are returned by id; their
// clicks are reported through onCommand.

#include "widgets/page_template.h"

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>


namespace kavero {

using ControlMap = std::map<int, QWidget*>;

// Style property the style sheet keys on ("heading", "note", ...).
inline constexpr const char* kStyleProperty = "kaveroStyle";

ControlMap BuildControls(QWidget* host, const CPageTemplate& page, const std::function<void(int)>& onCommand);

// How the controls of a page follow its window as it grows: each control
// keeps the distances to the edges it is anchored to that it had at the
// template's own size (after fitting its text).
class CAnchorLayout {
public:
    // Every control that BuildControls made on host, with its geometry at
    // the template's size (baseSize).
    void Capture(QWidget* host, QSize baseSize);
    // Places the controls for the window's size now.
    void Apply(QSize size) const;
    QSize BaseSize() const { return m_sizeBase; }

private:
    struct Entry {
        QPointer<QWidget> m_pControl;
        QRect m_rectBase;
        unsigned m_nAnchors;
    };
    std::vector<Entry> m_vecEntries;
    QSize m_sizeBase;
};

// Where a control anchored to anchors, at base in a window of baseSize,
// sits in a window of size.
QRect AnchoredRect(const QRect& base, unsigned anchors, QSize baseSize, QSize size);

// The controls in the order a reader meets them: row by row from the top
// (controls whose middles lie within each other's height share a row), and
// from the left within a row. Ties keep their given order.
std::vector<QWidget*> InReadingOrder(std::vector<QWidget*> controls);

// Makes Tab walk the controls in the given order (and Shift+Tab back).
void SetTabChain(const std::vector<QWidget*>& controls);

// Whether the control's caption fits its box (controls without a fixed
// caption, and labels that shorten their text, always fit).
bool TextFits(const QWidget* control);

}  // namespace kavero
