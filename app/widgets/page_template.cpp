// SPDX-License-Identifier: AGPL-3.0-or-later
#include "widgets/page_template.h"

#include "resources/resources.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace kavero {

namespace {

struct KindName {
    const char* m_szName;
    ControlKind m_kind;
};

// Template names for each kind. Matching is exact and case-sensitive, and the order of the table
// does not matter.
constexpr KindName kKinds[] = {
    {"picture", ControlKind::Picture},       {"groupbox", ControlKind::GroupBox},
    {"radio", ControlKind::Radio},           {"checkbox", ControlKind::CheckBox},
    {"edit", ControlKind::Edit},             {"button", ControlKind::Button},
    {"menubutton", ControlKind::MenuButton}, {"iconbutton", ControlKind::IconButton},
    {"label", ControlKind::Label},           {"progress", ControlKind::Progress},
    {"list_report", ControlKind::ListReport}, {"list_icon", ControlKind::ListIcon},
    {"link", ControlKind::Link},             {"separator", ControlKind::Separator},
    {"slider", ControlKind::Slider},         {"spin", ControlKind::Spin},
};

// A linear search of kKinds; an unknown or missing name gives nullopt.
std::optional<ControlKind> KindFromName(const QString& name)
{
    for (const KindName& k : kKinds)
        if (name == QLatin1String(k.m_szName)) return k.m_kind;
    return std::nullopt;
}

// Always returns false, so a check can record its reason and fail in one return; error may be
// null.
bool Fail(QString* error, const QString& reason)
{
    if (error) *error = reason;
    return false;
}

// The rect must be an array of exactly four numbers: x, y, width and height, in dialog units. A
// negative width or height fails, although rect has already been written by then.
bool ReadRect(const QJsonValue& value, QRect& rect)
{
    const QJsonArray a = value.toArray();
    if (a.size() != 4) return false;
    for (const QJsonValue& v : a)
        if (!v.isDouble()) return false;
    rect = QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
    return rect.width() >= 0 && rect.height() >= 0;
}

bool ReadControl(const QJsonObject& o, CControlTemplate& c, QString* error)
{
    const std::optional<ControlKind> kind = KindFromName(o.value("kind").toString());
    if (!kind) return Fail(error, QStringLiteral("unknown control kind \"%1\"").arg(o.value("kind").toString()));
    c.m_kind = *kind;
    // A missing id means the control has none (kNoControlId).
    c.m_nId = o.value("id").toInt(kNoControlId);
    if (!ReadRect(o.value("rect"), c.m_rectDu))
        return Fail(error, QStringLiteral("control %1 has no valid rect").arg(c.m_nId));
    c.m_strText = o.value("text").toString();
    c.m_nBitmap = o.value("bitmap").toInt();
    // Absent or empty images leave both values at 0; otherwise there must be exactly two, normal
    // then hot.
    const QJsonArray images = o.value("images").toArray();
    if (!images.isEmpty()) {
        if (images.size() != 2) return Fail(error, QStringLiteral("control %1: images needs normal and hot").arg(c.m_nId));
        c.m_nImage = images[0].toInt();
        c.m_nHotImage = images[1].toInt();
    }
    c.m_nIcon = o.value("icon").toInt();
    c.m_nHoverIcon = o.value("hoverIcon").toInt();
    c.m_nMenu = o.value("menu").toInt();
    c.m_strTip = o.value("tip").toString();
    c.m_strStyle = o.value("style").toString();
    c.m_bGroup = o.value("group").toBool();
    c.m_bDefault = o.value("default").toBool();
    c.m_bWrap = o.value("wrap").toBool();
    // Any elide value other than "middle", and any align other than "center", gives the default.
    c.m_bElideMiddle = o.value("elide").toString() == QLatin1String("middle");
    c.m_bCenter = o.value("align").toString() == QLatin1String("center");
    c.m_bFocus = o.value("focus").toBool();
    // Without an anchor key, the struct's default of top left stays.
    if (o.contains("anchor")) {
        const QString anchor = o.value("anchor").toString();
        // The letters are ORed together, so order and repeats do not matter: "rtl" and "ltr" give
        // the same anchors. An empty string leaves 0 and fails the check below.
        c.m_nAnchors = 0;
        for (const QChar letter : anchor) {
            switch (letter.unicode()) {
            case 'l': c.m_nAnchors |= kAnchorLeft; break;
            case 't': c.m_nAnchors |= kAnchorTop; break;
            case 'r': c.m_nAnchors |= kAnchorRight; break;
            case 'b': c.m_nAnchors |= kAnchorBottom; break;
            default: return Fail(error, QStringLiteral("control %1: unknown anchor \"%2\"").arg(c.m_nId).arg(anchor));
            }
        }
        // Each axis needs at least one edge: "lr" fails, and "lrt" passes.
        if (!(c.m_nAnchors & (kAnchorLeft | kAnchorRight)) || !(c.m_nAnchors & (kAnchorTop | kAnchorBottom)))
            return Fail(error, QStringLiteral("control %1: anchor \"%2\" needs an edge each way").arg(c.m_nId).arg(anchor));
    }
    // Pictures, icon buttons and menu buttons must name the resource they show; an icon button may
    // name either icon.
    if (c.m_kind == ControlKind::Picture && c.m_nBitmap == 0)
        return Fail(error, QStringLiteral("picture without bitmap"));
    if (c.m_kind == ControlKind::IconButton && c.m_nIcon == 0 && c.m_nHoverIcon == 0)
        return Fail(error, QStringLiteral("icon button %1 without icon").arg(c.m_nId));
    if (c.m_kind == ControlKind::MenuButton && c.m_nMenu == 0)
        return Fail(error, QStringLiteral("menu button %1 without menu").arg(c.m_nId));
    return true;
}

// The whole input must parse and be a JSON object; otherwise the reason goes to error and nullopt
// is returned.
std::optional<QJsonObject> ReadObject(const QByteArray& json, QString* error)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        Fail(error, QStringLiteral("not a JSON object: %1").arg(parseError.errorString()));
        return std::nullopt;
    }
    return doc.object();
}

}  // namespace

// Controls are read in order, and the first malformed one rejects the whole template. Checks
// against earlier controls run before a control is appended.
std::optional<CPageTemplate> ParsePageTemplate(const QByteArray& json, QString* error)
{
    const std::optional<QJsonObject> root = ReadObject(json, error);
    if (!root) return std::nullopt;
    CPageTemplate page;
    page.m_nId = root->value("id").toInt();
    const QJsonArray size = root->value("size").toArray();
    // Both dimensions must be positive; a missing or short size array fails.
    if (size.size() != 2 || size[0].toInt() <= 0 || size[1].toInt() <= 0) {
        Fail(error, QStringLiteral("template %1 has no valid size").arg(page.m_nId));
        return std::nullopt;
    }
    page.m_sizeDu = QSize(size[0].toInt(), size[1].toInt());
    for (const QJsonValue& v : root->value("controls").toArray()) {
        CControlTemplate c;
        if (!ReadControl(v.toObject(), c, error)) return std::nullopt;
        // Only controls with an id must be unique; any number of controls may have none. The check
        // scans the controls read so far.
        if (c.m_nId != kNoControlId) {
            for (const CControlTemplate& other : page.m_vecControls) {
                if (other.m_nId == c.m_nId) {
                    Fail(error, QStringLiteral("control id %1 used twice").arg(c.m_nId));
                    return std::nullopt;
                }
            }
        }
        // At most one control per template takes the first focus, and it must have an id.
        if (c.m_bFocus) {
            const bool another = std::any_of(page.m_vecControls.begin(), page.m_vecControls.end(),
                                             [](const CControlTemplate& other) { return other.m_bFocus; });
            if (another || c.m_nId == kNoControlId) {
                Fail(error, QStringLiteral("template %1: one control with an id takes the first focus").arg(page.m_nId));
                return std::nullopt;
            }
        }
        page.m_vecControls.push_back(std::move(c));
    }
    return page;
}

// Each item's "id" becomes its command; a missing items array gives a menu with no items.
std::optional<CMenuTemplate> ParseMenuTemplate(const QByteArray& json, QString* error)
{
    const std::optional<QJsonObject> root = ReadObject(json, error);
    if (!root) return std::nullopt;
    CMenuTemplate menu;
    menu.m_nId = root->value("id").toInt();
    for (const QJsonValue& v : root->value("items").toArray()) {
        const QJsonObject o = v.toObject();
        CMenuItemTemplate item{o.value("id").toInt(), o.value("text").toString()};
        // A command of 0 or less, or empty text, rejects the whole menu.
        if (item.m_nCommand <= 0 || item.m_strText.isEmpty()) {
            Fail(error, QStringLiteral("menu %1 has an item without command or text").arg(menu.m_nId));
            return std::nullopt;
        }
        menu.m_vecItems.push_back(item);
    }
    return menu;
}

// Reads templates/<id>.json from the built-in resources. An empty result counts as missing, so an
// empty file is reported as missing rather than as malformed JSON.
std::optional<CPageTemplate> LoadPageTemplate(int id, QString* error)
{
    const QByteArray data = LoadResourceData(QStringLiteral("templates/%1.json").arg(id));
    if (data.isEmpty()) {
        Fail(error, QStringLiteral("template %1 is missing").arg(id));
        return std::nullopt;
    }
    return ParsePageTemplate(data, error);
}

// Works as LoadPageTemplate does, for menus/<id>.json.
std::optional<CMenuTemplate> LoadMenuTemplate(int id, QString* error)
{
    const QByteArray data = LoadResourceData(QStringLiteral("menus/%1.json").arg(id));
    if (data.isEmpty()) {
        Fail(error, QStringLiteral("menu %1 is missing").arg(id));
        return std::nullopt;
    }
    return ParseMenuTemplate(data, error);
}

}  // namespace kavero
