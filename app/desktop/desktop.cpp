// SPDX-License-Identifier: AGPL-3.0-or-later
#include "desktop/desktop.h"

#include "build_settings.h"
#include "desktop/message_boxes.h"
#include "desktop/path_text.h"
#include "desktop/user_places.h"

#include "jobs/desktop_open.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

namespace kavero {

namespace {
QFileDialog* MakeOpenDialog(QWidget* owner, const QString& filter, const QString& defaultSuffix)
{
    auto* dialog = new QFileDialog(owner, QString(), QString(), filter);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setDefaultSuffix(defaultSuffix);
    const QString start = UserPlaces().DialogFolder();
    if (!start.isEmpty()) dialog->setDirectory(start);
    return dialog;
}
}  // namespace

QString CQtDesktop::GetOpenFileName(QWidget* owner, const QString& filter, const QString& defaultSuffix)
{
    std::unique_ptr<QFileDialog> dialog(MakeOpenDialog(owner, filter, defaultSuffix));
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    return dialog->selectedFiles().front();
}

QStringList CQtDesktop::GetOpenFileNames(QWidget* owner, const QString& filter, const QString& defaultSuffix)
{
    std::unique_ptr<QFileDialog> dialog(MakeOpenDialog(owner, filter, defaultSuffix));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    if (dialog->exec() != QDialog::Accepted) return {};
    return dialog->selectedFiles();
}

QString CQtDesktop::GetExistingDirectory(QWidget* owner, const QString& title)
{
    return QFileDialog::getExistingDirectory(owner, title, UserPlaces().DialogFolder());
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
