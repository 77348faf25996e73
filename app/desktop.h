#pragma once
// What the wizard asks of the desktop beyond its own windows: the system's
// file and folder choosers, opening an address with its associated program,
// and ending the application. One seam, so tests choose files and watch the
// shell without any system dialog.

#include <QString>
#include <QStringList>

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
    // Posts the request to end the application's modal loop.
    virtual void PostQuit() = 0;
};

class CQtDesktop final : public IDesktop {
public:
    QString GetOpenFileName(QWidget* owner, const QString& filter, const QString& defaultSuffix) override;
    QStringList GetOpenFileNames(QWidget* owner, const QString& filter, const QString& defaultSuffix) override;
    QString GetExistingDirectory(QWidget* owner, const QString& title) override;
    void OpenWithShell(const QString& target) override;
    void PostQuit() override;
};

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
