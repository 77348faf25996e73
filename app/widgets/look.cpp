// SPDX-License-Identifier: AGPL-3.0-or-later
#include "widgets/look.h"

#include "resources/resources.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyleFactory>

namespace kavero {

// ApplyLook also sets this as the application font, so a widget given this font matches the rest.
QFont DialogFont()
{
    QFont font;
    // A condensed face is about as wide as the classic 8-point dialog font
    // the page templates were measured with.
    font.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
                      QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    font.setPixelSize(kDialogFontPixels);
    return font;
}

namespace {
QPalette DarkPalette()
{
    QPalette pal;
    // Colours set without a group apply to every group; the loop and line after them then give
    // only the Disabled group its own text and base colours, so they must come after these calls.
    const QColor window(0x26, 0x29, 0x2e), text(0xe6, 0xe8, 0xeb), base(0x1b, 0x1d, 0x20);
    const QColor button(0x3a, 0x3d, 0x43), amber(0xe8, 0x96, 0x2a), dim(0x7c, 0x82, 0x8b);
    pal.setColor(QPalette::Window, window);
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Base, base);
    pal.setColor(QPalette::AlternateBase, QColor(0x20, 0x23, 0x27));
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::Button, button);
    pal.setColor(QPalette::ButtonText, QColor(0xee, 0xf0, 0xf3));
    pal.setColor(QPalette::BrightText, Qt::white);
    pal.setColor(QPalette::Highlight, amber);
    pal.setColor(QPalette::HighlightedText, QColor(0x14, 0x14, 0x14));
    pal.setColor(QPalette::ToolTipBase, QColor(0x2f, 0x32, 0x38));
    pal.setColor(QPalette::ToolTipText, QColor(0xf0, 0xf2, 0xf4));
    pal.setColor(QPalette::Link, QColor(0xff, 0xb8, 0x4d));
    pal.setColor(QPalette::LinkVisited, QColor(0xe0, 0x9a, 0x3a));
    // Placeholder text and disabled text share the same dim colour.
    pal.setColor(QPalette::PlaceholderText, dim);
    pal.setColor(QPalette::Light, QColor(0x5d, 0x62, 0x6a));
    pal.setColor(QPalette::Midlight, QColor(0x4a, 0x4e, 0x55));
    pal.setColor(QPalette::Mid, QColor(0x33, 0x36, 0x3b));
    pal.setColor(QPalette::Dark, QColor(0x16, 0x17, 0x1a));
    pal.setColor(QPalette::Shadow, QColor(0x08, 0x08, 0x0a));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, dim);
    pal.setColor(QPalette::Disabled, QPalette::Base, QColor(0x22, 0x24, 0x28));
    return pal;
}
}  // namespace

void ApplyLook(QApplication& app)
{
    // If the Fusion style cannot be created, the current style stays, and the palette, font and
    // style sheet are still applied.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
    app.setPalette(DarkPalette());
    app.setFont(DialogFont());
    // The style sheet comes last; its rules take precedence over the palette and font for the
    // widgets they match.
    app.setStyleSheet(QString::fromUtf8(LoadResourceData(QStringLiteral("style/kavero.qss"))));
}

}  // namespace kavero
