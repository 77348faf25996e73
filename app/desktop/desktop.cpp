// SPDX-License-Identifier: AGPL-3.0-or-later
#include "desktop/desktop.h"

#include "build_settings.h"
#include "desktop/message_boxes.h"
#include "desktop/path_text.h"
#include "desktop/user_places.h"

#include "platform/desktop_open.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>
#include <QUrl>

namespace kavero {

namespace {
// Qt's own chooser needs about this much for the places beside a detail
// view that shows every column; smaller, Size and Date Modified are cut.
constexpr int kChooserWidth = 880;
constexpr int kChooserHeight = 560;
// Room left on the screen for the chooser's window frame.
constexpr int kChooserFrameRoom = 40;

// Qt's own chooser gives its Size, Type and Date Modified columns widths
// measured before the wizard's look applies, so their texts lose their
// middles ("174...KiB"). Each folder's entries, once read, size them to
// what they show. A desktop's own chooser has no such view: nothing to do.
void FitColumnsToTheirContents(QFileDialog& dialog)
{
    auto* model = dialog.findChild<QFileSystemModel*>();
    auto* view = dialog.findChild<QTreeView*>();
    if (!model || !view) return;
    QObject::connect(model, &QFileSystemModel::directoryLoaded, view, [view] {
        for (int column = 1; column < view->header()->count(); ++column) view->resizeColumnToContents(column);
    });
}
}  // namespace

QSize ChooserSize(const QWidget* owner)
{
    QSize size = UserPlaces().ChooserSize();
    if (!size.isValid()) size = QSize(kChooserWidth, kChooserHeight);
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QSize room = screen->availableGeometry().size() - QSize(kChooserFrameRoom, kChooserFrameRoom);
        size = size.boundedTo(room.expandedTo(QSize(1, 1)));
    }
    return size;
}

std::unique_ptr<QFileDialog> MakeChooser(QWidget* owner, QFileDialog::FileMode mode, const QString& title,
                                         const QString& filter, const QString& defaultSuffix)
{
    auto dialog = std::make_unique<QFileDialog>(owner, title, QString(), filter);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(mode);
    if (mode == QFileDialog::Directory) dialog->setOption(QFileDialog::ShowDirsOnly);
    else dialog->setDefaultSuffix(defaultSuffix);
    dialog->setViewMode(QFileDialog::Detail);
    const QString start = UserPlaces().DialogFolder();
    if (!start.isEmpty()) dialog->setDirectory(start);
    dialog->resize(ChooserSize(owner));
    FitColumnsToTheirContents(*dialog);
    return dialog;
}

bool RunChooser(QFileDialog& chooser)
{
    const QSize opened = chooser.size();
    const bool chosen = chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty();
    // Kept only when the user resized it: a size fitted to a small screen
    // is not carried to a larger one, and a desktop's own chooser (which
    // leaves this one unshown) changes nothing.
    if (chooser.size() != opened) UserPlaces().RememberChooserSize(chooser.size());
    return chosen;
}

QString CQtDesktop::GetOpenFileName(QWidget* owner, const QString& filter, const QString& defaultSuffix)
{
    std::unique_ptr<QFileDialog> dialog = MakeChooser(owner, QFileDialog::ExistingFile, QString(), filter, defaultSuffix);
    return RunChooser(*dialog) ? dialog->selectedFiles().front() : QString();
}

QStringList CQtDesktop::GetOpenFileNames(QWidget* owner, const QString& filter, const QString& defaultSuffix)
{
    std::unique_ptr<QFileDialog> dialog = MakeChooser(owner, QFileDialog::ExistingFiles, QString(), filter, defaultSuffix);
    return RunChooser(*dialog) ? dialog->selectedFiles() : QStringList();
}

QString CQtDesktop::GetExistingDirectory(QWidget* owner, const QString& title)
{
    std::unique_ptr<QFileDialog> dialog = MakeChooser(owner, QFileDialog::Directory, title);
    return RunChooser(*dialog) ? dialog->selectedFiles().front() : QString();
}

void CQtDesktop::OpenWithShell(const QString& target)
{
    QDesktopServices::openUrl(QUrl::fromUserInput(target));
}

void CQtDesktop::OpenDocument(const QString& path, std::function<void(const QString& reason)> onFailure)
{
    OpenWithDesktopChecked(ToPath(path), DesktopAppId, [onFailure](const std::string& reason) {
        // From the opener's thread to the GUI thread; the application
        // outlives every page.
        QMetaObject::invokeMethod(
            qApp, [onFailure, text = QString::fromStdString(reason)] { if (onFailure) onFailure(text); },
            Qt::QueuedConnection);
    });
}

void CQtDesktop::PostQuit()
{
    // exit() rather than quit(): quit() would first ask every page to close,
    // and a page answers a close request with the close question.
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

CWizardContext& WizardContext()
{
    static CWizardContext context;
    return context;
}

IWizardMessageBox& WizardMessageBox()
{
    static CQtMessageBox qtBoxes;
    IWizardMessageBox* box = WizardContext().m_pMessageBox;
    return box ? *box : qtBoxes;
}

IDesktop& Desktop()
{
    static CQtDesktop qtDesktop;
    IDesktop* desktop = WizardContext().m_pDesktop;
    return desktop ? *desktop : qtDesktop;
}

}  // namespace kavero
