// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Files dropped onto a page: the page takes the ones whose names end in
// ".pdf" (any case) and says in one message how many others it left out.
// The page's own controls leave drops to the page, so a file dropped on the
// path edit is a file, not text.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QWidget;

namespace kavero {

struct DroppedFiles {
    QStringList m_listPdfs;  // in the order dropped
    int m_nLeftOut = 0;      // folders, other names, addresses that are not local files
};

DroppedFiles SplitDroppedFiles(const QList<QUrl>& urls);

// The message for files left out of a drop.
QString LeftOutText(int count);

// Makes page accept file drops and hands each drop to onDrop. Call it once
// the page's controls exist.
void AcceptFileDrops(QWidget* page, std::function<void(const DroppedFiles&)> onDrop);

}  // namespace kavero
