// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What the wizard asks of the desktop beyond its own windows: the system's
// file and folder choosers, opening an address with its associated program,
// and ending the application. One seam, so tests choose files and watch the
// shell without any system dialog.

#include <QString>
#include <QStringList>

#include <QFileDialog>
#include <QSize>

#include <functional>
#include <memory>

class QWidget;

namespace kavero {

class IWizardMessageBox;
class CUserPlaces;

class IDesktop {
public:
    virtual ~IDesktop() = default;
    // The open-file chooser; an empty result when cancelled. filter is in
    // Qt's form ("PDF File(s) (*.pdf)"); owner may be null. The real
    // choosers open in the folder the user was in last (UserPlaces()); the
    // pages remember what the user chose.
    virtual QString GetOpenFileName(QWidget* owner, const QString& filter, const QString& defaultSuffix) = 0;
    virtual QStringList GetOpenFileNames(QWidget* owner, const QString& filter, const QString& defaultSuffix) = 0;
    // The folder chooser; an empty result when cancelled.
    virtual QString GetExistingDirectory(QWidget* owner, const QString& title) = 0;
    // Opens a web address, a "mailto:" address or a file with the program
    // the desktop associates with it. The result is not reported.
    virtual void OpenWithShell(const QString& target) = 0;
    // Opens a PDF file in the desktop's PDF viewer. When that turns out not
    // to work (no opener, an opener that fails, or this program being the
    // desktop's PDF viewer), onFailure runs later on the GUI thread with
    // the reason in one line.
    virtual void OpenDocument(const QString& path, std::function<void(const QString& reason)> onFailure) = 0;
    // Posts the request to end the application's modal loop.
    virtual void PostQuit() = 0;
};

class CQtDesktop final : public IDesktop {
public:
    QString GetOpenFileName(QWidget* owner, const QString& filter, const QString& defaultSuffix) override;
    QStringList GetOpenFileNames(QWidget* owner, const QString& filter, const QString& defaultSuffix) override;
    QString GetExistingDirectory(QWidget* owner, const QString& title) override;
    void OpenWithShell(const QString& target) override;
    void OpenDocument(const QString& path, std::function<void(const QString& reason)> onFailure) override;
    void PostQuit() override;
};

// The real choosers, set up but not yet shown: mode ExistingFile or
// ExistingFiles (filter and defaultSuffix apply) or Directory (folders
// only). Each opens in the folder the user was in last, in the detail view,
// at ChooserSize(owner).
std::unique_ptr<QFileDialog> MakeChooser(QWidget* owner, QFileDialog::FileMode mode, const QString& title,
                                         const QString& filter = QString(), const QString& defaultSuffix = QString());
// Runs a chooser and keeps the size the user left it at; true when a
// choice was made.
bool RunChooser(QFileDialog& chooser);
// The size a chooser opens at: as the user left it last, else large enough
// for its Name, Size, Type and Date Modified columns beside its places;
// never larger than the screen it opens on.
QSize ChooserSize(const QWidget* owner);

// The message boxes, the desktop and the remembered places the wizard
// uses; the real ones unless a test put its own in place.
struct CWizardContext {
    IWizardMessageBox* m_pMessageBox = nullptr;
    IDesktop* m_pDesktop = nullptr;
    CUserPlaces* m_pPlaces = nullptr;
};

CWizardContext& WizardContext();
IWizardMessageBox& WizardMessageBox();
IDesktop& Desktop();

}  // namespace kavero
