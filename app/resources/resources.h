// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The program's own resources (templates, menus, pictures, icons, button
// images, style sheet), compiled in with Qt's resource system. Pictures come
// in two resolutions; the sharper one is used on high-density screens.

#include <QByteArray>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kavero {

// Registers the compiled-in resources; safe to call more than once. The
// loaders below call it themselves.
void InitKaveroResources();

// Raw bytes of a resource by its path below the program's prefix
// ("templates/102.json"); empty when missing.
QByteArray LoadResourceData(const QString& relativePath);

// A picture or button image by resource id, at the screen's density
// (devicePixelRatio 0: the application's). Null when missing.
QPixmap LoadBitmap(int id, qreal devicePixelRatio = 0);

// A picture the program knows by name rather than by id ("message-info").
QPixmap LoadNamedBitmap(const QString& name, qreal devicePixelRatio = 0);

// An icon by resource id, with every resolution the program has of it.
QIcon LoadIcon(int id);

// The size in device-independent pixels of a picture, image or icon (of its
// normal resolution); empty when missing.
QSize ResourceImageSize(int id);

}  // namespace kavero
