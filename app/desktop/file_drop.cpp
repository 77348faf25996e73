// SPDX-License-Identifier: AGPL-3.0-or-later
#include "desktop/file_drop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QWidget>

namespace kavero {

namespace {

bool HasLocalFile(const QMimeData* data)
{
    // Null data or data without URLs refuses the drag, and so does a drag of web addresses only;
    // one local file among them is enough to accept it.
    if (!data || !data->hasUrls()) return false;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) return true;
    return false;
}

class CDropFilter final : public QObject {
public:
    CDropFilter(QWidget* page, std::function<void(const DroppedFiles&)> onDrop)
        : QObject(page), m_fnOnDrop(std::move(onDrop))
    {
    }

protected:
    // Returning false leaves any event that carries no local file to the page's own handling.
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!HasLocalFile(drag->mimeData())) return false;
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!HasLocalFile(drop->mimeData())) return false;
            drop->setDropAction(Qt::CopyAction);
            // The drop is accepted before its files are handed on, so the drag source is not kept
            // waiting.
            drop->accept();
            // The drag source waits for the drop to end; the page's answer
            // (its messages included) comes after.
            const DroppedFiles files = SplitDroppedFiles(drop->mimeData()->urls());
            // The files are captured by value, and the call is queued on the filter, which is a
            // child of the page, so it is dropped if the page is gone by then.
            QMetaObject::invokeMethod(this, [this, files] { m_fnOnDrop(files); }, Qt::QueuedConnection);
            return true;
        }
        default:
            return false;
        }
    }

private:
    std::function<void(const DroppedFiles&)> m_fnOnDrop;
};

}  // namespace

DroppedFiles SplitDroppedFiles(const QList<QUrl>& urls)
{
    DroppedFiles files;
    for (const QUrl& url : urls) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        const QFileInfo info(path);
        // For example, a.PDF, a folder named x.pdf and a web address give m_listPdfs {a.PDF} and
        // m_nLeftOut 2; a web address yields an empty path and is counted.
        if (!path.isEmpty() && path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) && !info.isDir())
            files.m_listPdfs << path;
        else
            ++files.m_nLeftOut;
    }
    return files;
}

QString LeftOutText(int count)
{
    // The count is put into the message as it stands, so one file still reads "1 dropped file(s)".
    return QStringLiteral("%1 dropped file(s) left out: only files whose names end in .pdf are taken.").arg(count);
}

void AcceptFileDrops(QWidget* page, std::function<void(const DroppedFiles&)> onDrop)
{
    // The edit would take a dropped file as text; the list would refuse it.
    for (QWidget* child : page->findChildren<QWidget*>()) child->setAcceptDrops(false);
    page->setAcceptDrops(true);
    // The filter is parented to the page and is destroyed with it.
    page->installEventFilter(new CDropFilter(page, std::move(onDrop)));
}

}  // namespace kavero
