// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Page and dialog templates, kept as data in res/templates/<id>.json: the
// size in dialog units and, for each control, its resource id (or none),
// kind, caption, position and the pictures and tooltip it carries. The menus
// of the Help buttons are data too (res/menus/<id>.json).

#include <QRect>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

namespace kavero {

enum class ControlKind {
    Picture,     // a bitmap at its own pixel size
    GroupBox,
    Radio,
    CheckBox,
    Edit,
    Button,      // push button, optionally with normal and hot images
    MenuButton,  // push button with a drop-down menu
    IconButton,  // CButtonST: flat, borderless, transparent icon button; with one
                 // icon (no hover icon) an information button, which shows its
                 // tooltip as its explanation when pressed (Space, Enter, a click)
    Label,
    Progress,
    ListReport,  // list in report view (one row per item, with columns)
    ListIcon,    // list in icon view (thumbnails)
    Link,        // link button opening an address with the shell
    Separator,   // a thin horizontal rule
    Slider,      // a horizontal slider
    Spin,        // a number box with up and down arrows
};

inline constexpr int kNoControlId = -1;

// The edges of its window a control keeps its distance to when the window
// grows. Left and right together: it grows in width; neither left nor
// right is not used. Likewise top and bottom. Templates say "ltrb" letters;
// a control that says nothing keeps to the top left corner.
enum ControlAnchor : unsigned {
    kAnchorLeft = 1,
    kAnchorTop = 2,
    kAnchorRight = 4,
    kAnchorBottom = 8,
};
inline constexpr unsigned kAnchorTopLeft = kAnchorLeft | kAnchorTop;

struct CControlTemplate {
    int m_nId = kNoControlId;
    ControlKind m_kind = ControlKind::Label;
    QString m_strText;
    QRect m_rectDu;              // dialog units
    int m_nBitmap = 0;           // Picture
    int m_nImage = 0;            // Button/MenuButton: normal image
    int m_nHotImage = 0;         // Button/MenuButton: hot image
    int m_nIcon = 0;             // IconButton: normal icon (0: the hover icon is drawn always)
    int m_nHoverIcon = 0;        // IconButton: hover icon
    int m_nMenu = 0;             // MenuButton
    QString m_strTip;
    QString m_strStyle;          // style class for the style sheet ("heading", "note", ...)
    bool m_bGroup = false;       // starts a group
    bool m_bDefault = false;     // default push button
    bool m_bWrap = false;        // Label: word wrap
    bool m_bElideMiddle = false; // Label: long texts lose their middle, never their ends
    bool m_bCenter = false;      // Label: centred text
    bool m_bFocus = false;       // the page's main control: the focus is on it when the page opens
    unsigned m_nAnchors = kAnchorTopLeft;
};

struct CPageTemplate {
    int m_nId = 0;
    QSize m_sizeDu;
    std::vector<CControlTemplate> m_vecControls;
};

struct CMenuItemTemplate {
    int m_nCommand = 0;
    QString m_strText;
};

struct CMenuTemplate {
    int m_nId = 0;
    std::vector<CMenuItemTemplate> m_vecItems;
};

// Parse template data; nullopt with a reason in *error when malformed.
std::optional<CPageTemplate> ParsePageTemplate(const QByteArray& json, QString* error = nullptr);
std::optional<CMenuTemplate> ParseMenuTemplate(const QByteArray& json, QString* error = nullptr);

// The templates built into the program, by resource id.
std::optional<CPageTemplate> LoadPageTemplate(int id, QString* error = nullptr);
std::optional<CMenuTemplate> LoadMenuTemplate(int id, QString* error = nullptr);

}  // namespace kavero
