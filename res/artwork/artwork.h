// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The list of pictures the artwork tool writes: each has a resource id, a
// size in device-independent pixels and a function that paints it.

#include <QPainter>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

namespace artwork {

struct Artwork {
    int m_nId;
    QSize m_size;                              // device-independent pixels
    std::function<void(QPainter&)> m_fnDraw;   // paints into 0,0 .. m_size
    QString m_strName;                         // file name without ".png"; empty: the id
    bool m_bSharpToo = true;                   // also write "<name>@2x.png"
};

void DrawButtonImages(std::vector<Artwork>& out);
void DrawPanels(std::vector<Artwork>& out);
void DrawSmallIcons(std::vector<Artwork>& out);

// Paints draw's result with a soft drop shadow of its own shape.
void DrawWithShadow(QPainter& p, const QPointF& offset, qreal opacity, const std::function<void(QPainter&)>& draw);

}  // namespace artwork
