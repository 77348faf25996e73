// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What the wizard remembers between runs, in the user's config folder: two
// places (the folder the file and folder choosers showed last, and the last
// destination folder of a save), the window's size and whether it was
// maximised, and the size the file and folder choosers were left at.
// Nothing else is kept; the check boxes and the file list always
// start afresh.

#include <QSize>
#include <QString>

namespace kavero {

// The program's profile key, which names its folder in the user's config
// folder.
inline constexpr const char* kWizardProfileKey = "KaveroPDFRecv18.0";

class CUserPlaces {
public:
    // file: the settings file (INI); see DefaultFile().
    explicit CUserPlaces(QString file);

    // $XDG_CONFIG_HOME/KaveroPDFRecv18.0/kavero-pdf-recovery.conf (the
    // folder named after the program's profile key).
    static QString DefaultFile();
    const QString& File() const { return m_strFile; }

    // Each answers an existing folder, or empty when none was kept or the
    // kept one is gone.
    QString DialogFolder() const;
    QString Destination() const;

    // Empty or relative paths are ignored. Write failures are silent: only
    // the convenience is lost.
    void RememberDialogFolder(const QString& folder);
    void RememberDialogFolderOf(const QString& file);
    void RememberDestination(const QString& folder);

    // The window's size when it was not maximised; invalid when none was
    // kept or the kept one is not a size.
    QSize WindowSize() const;
    bool WindowMaximized() const;
    void RememberWindow(QSize size, bool maximized);
    // The file and folder choosers' size as the user left it; invalid when
    // none was kept or the kept one is not a size.
    QSize ChooserSize() const;
    void RememberChooserSize(QSize size);

private:
    QString ReadFolder(const char* key) const;
    QSize ReadSize(const char* key) const;
    void WriteFolder(const char* key, const QString& folder);

    QString m_strFile;
};

// The places the wizard uses: WizardContext().m_pPlaces when a test set
// one, else the user's own.
CUserPlaces& UserPlaces();

}  // namespace kavero
