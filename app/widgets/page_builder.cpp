// SPDX-License-Identifier: AGPL-3.0-or-later
#include "widgets/page_builder.h"

#include "resources/resources.h"
#include "widgets/button_st.h"
#include "widgets/controls.h"
#include "widgets/dialog_units.h"
#include "widgets/thumbnail_grid.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>

#include <algorithm>

namespace kavero {

namespace {

// Where BuildControls leaves each control's anchors for CAnchorLayout.
constexpr const char* kAnchorProperty = "kaveroAnchors";

// Text controls grow to their text where the font needs more room than the
// template gives; they grow to the right, and keep their vertical centre.
void FitToText(QWidget* w, bool wrap)
{
    // Polishing applies the style sheet first, so sizeHint and heightForWidth measure with the
    // final font and margins. Starting from the template rectangle, this only ever enlarges it.
    w->ensurePolished();
    QRect r = w->geometry();
    if (wrap) {
        // Wrapped text keeps its width and grows downwards to the height its lines need.
        const int needed = w->heightForWidth(r.width());
        if (needed > r.height()) r.setHeight(needed);
    } else {
        const QSize hint = w->sizeHint();
        if (hint.width() > r.width()) r.setWidth(hint.width());
        // Example: top 10 and height 13 give centre 16; a hint 17 high then makes the top 8, so
        // the text stays on the template's line.
        if (hint.height() > r.height()) {
            const int centre = r.center().y();
            r.setHeight(hint.height());
            r.moveTop(centre - hint.height() / 2);
        }
    }
    w->setGeometry(r);
}

// Makes the control for one template entry and sets it up by kind. Only pictures are placed here;
// BuildControls skips a null result.
QWidget* Create(QWidget* host, const CControlTemplate& c)
{
    switch (c.m_kind) {
    case ControlKind::Picture: {
        const QPixmap pixmap = LoadBitmap(c.m_nBitmap);
        auto* picture = new CPicture(pixmap, host);
        // A picture takes its bitmap's size, wherever the template places it.
        picture->setGeometry(QRect(DuToPx(c.m_rectDu.topLeft()), pixmap.deviceIndependentSize().toSize()));
        // Pictures and group boxes let clicks through to the controls beneath or inside them.
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        return picture;
    }
    case ControlKind::GroupBox: {
        auto* group = new QGroupBox(c.m_strText, host);
        // A property the style sheet can select titled and untitled boxes by.
        group->setProperty("kaveroTitled", !c.m_strText.isEmpty());
        group->setAttribute(Qt::WA_TransparentForMouseEvents);
        return group;
    }
    case ControlKind::Radio: {
        auto* radio = new QRadioButton(c.m_strText, host);
        // The pages keep their radio buttons exclusive themselves.
        radio->setAutoExclusive(false);
        return radio;
    }
    case ControlKind::CheckBox:
        return new QCheckBox(c.m_strText, host);
    case ControlKind::Edit:
        return new QLineEdit(c.m_strText, host);
    case ControlKind::Button: {
        auto* button = new CImageButton(c.m_strText, host);
        if (c.m_nImage) button->SetImages(c.m_nImage, c.m_nHotImage);
        if (c.m_bDefault) button->setDefault(true);
        return button;
    }
    case ControlKind::MenuButton: {
        const std::optional<CMenuTemplate> menu = LoadMenuTemplate(c.m_nMenu);
        // A menu template that fails to load still gives a button, with an empty menu.
        auto* button = new CMenuButton(c.m_strText, menu ? *menu : CMenuTemplate{}, host);
        if (c.m_nImage) button->SetImages(c.m_nImage, c.m_nHotImage);
        return button;
    }
    case ControlKind::IconButton: {
        auto* button = new CButtonST(host);
        // With a hover icon, the hover icon goes first and the normal icon second; without one,
        // the normal icon goes first with 0. Example: icon 3 and hover 5 give SetIcons(5, 3); icon
        // 0 and hover 5 give SetIcons(5, 0).
        button->SetIcons(c.m_nHoverIcon ? c.m_nHoverIcon : c.m_nIcon, c.m_nHoverIcon ? c.m_nIcon : 0);
        button->SetBorderVisible(false);
        button->EnableTransparency();
        // One icon: an information button, whose tooltip is its explanation.
        if (!c.m_nHoverIcon) button->SetShowsTipWhenPressed(true);
        return button;
    }
    case ControlKind::Label: {
        auto* label = new CLabel(c.m_strText, host);
        label->SetElideMiddle(c.m_bElideMiddle);
        label->setWordWrap(c.m_bWrap);
        // Wrapped text starts at the top of its box; a single line is centred vertically.
        label->setAlignment((c.m_bCenter ? Qt::AlignHCenter : Qt::AlignLeft) | (c.m_bWrap ? Qt::AlignTop : Qt::AlignVCenter));
        return label;
    }
    case ControlKind::Progress: {
        auto* bar = new QProgressBar(host);
        bar->setTextVisible(false);
        bar->setRange(0, 100);
        bar->setValue(0);
        return bar;
    }
    case ControlKind::ListReport: {
        auto* table = new QTableView(host);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        table->setShowGrid(true);
        table->verticalHeader()->hide();
        table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setWordWrap(false);
        table->setTextElideMode(Qt::ElideMiddle);
        return table;
    }
    case ControlKind::ListIcon:
        return new CThumbnailView(host);
    case ControlKind::Slider: {
        auto* slider = new QSlider(Qt::Horizontal, host);
        slider->setAccessibleName(c.m_strTip);
        return slider;
    }
    case ControlKind::Spin: {
        auto* spin = new QSpinBox(host);
        spin->setAccessibleName(c.m_strTip);
        return spin;
    }
    case ControlKind::Link:
        return new CLinkButton(host);
    case ControlKind::Separator:
        return new CSeparator(host);
    }
    return nullptr;
}

// These are the kinds whose clicks BuildControls reports. Each must be created as a
// QAbstractButton, because BuildControls casts to it.
bool IsClickable(ControlKind kind)
{
    switch (kind) {
    case ControlKind::Radio:
    case ControlKind::CheckBox:
    case ControlKind::Button:
    case ControlKind::MenuButton:
    case ControlKind::IconButton:
    case ControlKind::Link:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Geometry is set before FitToText, which starts from the converted rectangle. Controls without an
// id are built but left out of the map, and their clicks are not reported.
ControlMap BuildControls(QWidget* host, const CPageTemplate& page, const std::function<void(int)>& onCommand)
{
    ControlMap map;
    for (const CControlTemplate& c : page.m_vecControls) {
        QWidget* w = Create(host, c);
        if (!w) continue;
        if (c.m_kind != ControlKind::Picture) w->setGeometry(DuToPx(c.m_rectDu));
        if (!c.m_strStyle.isEmpty()) w->setProperty(kStyleProperty, c.m_strStyle);
        // This is set on every control, even one with default anchors, so that
        // CAnchorLayout::Capture finds each one the builder made.
        w->setProperty(kAnchorProperty, c.m_nAnchors);
        if (!c.m_strTip.isEmpty()) w->setToolTip(c.m_strTip);
        if (c.m_nId != kNoControlId) {
            // ParsePageTemplate rejects duplicate ids, so object names and map keys cannot
            // collide.
            w->setObjectName(QStringLiteral("control%1").arg(c.m_nId));
            map[c.m_nId] = w;
        }
        switch (c.m_kind) {
        case ControlKind::Radio:
        case ControlKind::CheckBox:
        case ControlKind::Link:
            FitToText(w, false);
            break;
        case ControlKind::Label:
            // A label that elides keeps its template box and shortens its text instead.
            if (!c.m_bElideMiddle) FitToText(w, c.m_bWrap);
            break;
        default:
            break;
        }
        if (c.m_nId != kNoControlId && IsClickable(c.m_kind) && onCommand) {
            const int id = c.m_nId;
            auto* button = static_cast<QAbstractButton*>(w);
            // A menu button first pops up its menu, then reports its id.
            if (auto* menu = dynamic_cast<CMenuButton*>(w)) {
                QObject::connect(button, &QAbstractButton::clicked, host, [menu, id, onCommand] {
                    menu->PopUpMenu();
                    onCommand(id);
                });
            } else {
                QObject::connect(button, &QAbstractButton::clicked, host, [id, onCommand] { onCommand(id); });
            }
        }
    }
    return map;
}

// A control anchored on both sides of an axis stretches by the window's growth; one anchored only
// right or bottom moves by it; any other stays. Example: base (10, 20, 100×30) at 400×300, shown
// at 500×350, gives dx 100 and dy 50. With left and right anchors the width becomes 200; with
// right alone the left edge moves to 110. Shrinking is clamped to zero width or height.
QRect AnchoredRect(const QRect& base, unsigned anchors, QSize baseSize, QSize size)
{
    const int dx = size.width() - baseSize.width();
    const int dy = size.height() - baseSize.height();
    QRect r = base;
    if (anchors & kAnchorRight) {
        if (anchors & kAnchorLeft) r.setWidth(std::max(0, base.width() + dx));
        else r.moveLeft(base.left() + dx);
    }
    if (anchors & kAnchorBottom) {
        if (anchors & kAnchorTop) r.setHeight(std::max(0, base.height() + dy));
        else r.moveTop(base.top() + dy);
    }
    return r;
}

void CAnchorLayout::Capture(QWidget* host, QSize baseSize)
{
    // Each call replaces any earlier capture. Call it after BuildControls has fitted the texts, at
    // the template's size, because every later Apply works from these rectangles.
    m_vecEntries.clear();
    m_sizeBase = baseSize;
    for (QWidget* w : host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QVariant anchors = w->property(kAnchorProperty);
        // Only children that carry the anchor property are laid out; other children are left
        // alone.
        if (!anchors.isValid()) continue;
        m_vecEntries.push_back({w, w->geometry(), anchors.toUInt()});
    }
}

void CAnchorLayout::Apply(QSize size) const
{
    for (const Entry& e : m_vecEntries) {
        // The QPointer becomes null when a captured control is deleted, and that entry is skipped.
        if (!e.m_pControl) continue;
        e.m_pControl->setGeometry(AnchoredRect(e.m_rectBase, e.m_nAnchors, m_sizeBase, size));
    }
}

// The controls are sorted by vertical middle, then cut into rows greedily, and each row is
// measured against its first control only. Example: middles 10, 12 and 40, with the first control
// spanning 0 to 20, give rows {10, 12} and {40}.
std::vector<QWidget*> InReadingOrder(std::vector<QWidget*> controls)
{
    const auto middle = [](const QWidget* w) { return w->geometry().center().y(); };
    std::stable_sort(controls.begin(), controls.end(),
                     [&](const QWidget* a, const QWidget* b) { return middle(a) < middle(b); });
    std::vector<QWidget*> out;
    out.reserve(controls.size());
    for (std::size_t first = 0; first < controls.size();) {
        // A row: the controls after `first` whose middle lies within its
        // height, or within whose height its middle lies.
        const QRect lead = controls[first]->geometry();
        std::size_t end = first + 1;
        while (end < controls.size()) {
            const QRect r = controls[end]->geometry();
            const bool shares = (middle(controls[end]) >= lead.top() && middle(controls[end]) <= lead.bottom()) ||
                                (lead.center().y() >= r.top() && lead.center().y() <= r.bottom());
            if (!shares) break;
            ++end;
        }
        // Within a row, the left edge decides the order; the stable sort keeps controls with equal
        // x in their middle order.
        std::stable_sort(controls.begin() + first, controls.begin() + end,
                         [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
        out.insert(out.end(), controls.begin() + first, controls.begin() + end);
        first = end;
    }
    return out;
}

void SetTabChain(const std::vector<QWidget*>& controls)
{
    // Fewer than two controls leave the tab order unchanged.
    for (std::size_t i = 1; i < controls.size(); ++i) QWidget::setTabOrder(controls[i - 1], controls[i]);
}

bool TextFits(const QWidget* control)
{
    // Eliding labels and empty labels always fit. A wrapped label fits when the height it needs at
    // its width fits the box; other labels fall through to the size-hint test.
    if (const auto* label = dynamic_cast<const CLabel*>(control)) {
        if (label->ElidesMiddle() || label->text().isEmpty()) return true;
        if (label->wordWrap()) return label->heightForWidth(label->width()) <= label->height();
    } else if (!dynamic_cast<const QAbstractButton*>(control)) {
        return true;
    } else if (static_cast<const QAbstractButton*>(control)->text().isEmpty()) {
        return true;
    }
    const QSize hint = control->sizeHint();
    // One extra pixel of height is tolerated: a hint 20 high fits a box 19 high.
    return hint.width() <= control->width() && hint.height() <= control->height() + 1;
}

}  // namespace kavero
