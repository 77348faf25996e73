// SPDX-License-Identifier: AGPL-3.0-or-later
#include "desktop/user_places.h"

#include "desktop/desktop.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace kavero {

namespace {
constexpr const char* kDialogFolderKey = "Places/DialogFolder";
constexpr const char* kDestinationKey = "Places/Destination";
constexpr const char* kWindowSizeKey = "Window/Size";
constexpr const char* kWindowMaximizedKey = "Window/Maximized";
constexpr const char* kChooserSizeKey = "Window/ChooserSize";
// A kept size beyond this is not a window's: the file was edited or damaged.
constexpr int kLargestWindowSide = 100000;
}  // namespace

// Nothing is read here. Each read and write opens a fresh QSettings on this file, so each call
// sees what the file holds at that moment.
CUserPlaces::CUserPlaces(QString file) : m_strFile(std::move(file)) {}

QString CUserPlaces::DefaultFile()
{
    // Through QStandardPaths, so its test mode keeps tests out of the
    // user's real folder.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           QLatin1String(kWizardProfileKey) + QStringLiteral("/kavero-pdf-recovery.conf");
}

QString CUserPlaces::ReadFolder(const char* key) const
{
    // A kept value that is empty, relative, not a folder, or a folder since deleted all read as
    // empty.
    const QString folder = QSettings(m_strFile, QSettings::IniFormat).value(QLatin1String(key)).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isAbsolute() || !QFileInfo(folder).isDir()) return {};
    return folder;
}

void CUserPlaces::WriteFolder(const char* key, const QString& folder)
{
    // Writing does not test that the folder exists. cleanPath normalises it, e.g. "/home/a/../b/"
    // is kept as "/home/b".
    if (folder.isEmpty() || !QFileInfo(folder).isAbsolute()) return;
    QSettings settings(m_strFile, QSettings::IniFormat);
    // QSettings writes the change out when this object is destroyed at the end of the call.
    settings.setValue(QLatin1String(key), QDir::cleanPath(folder));
}

QString CUserPlaces::DialogFolder() const
{
    return ReadFolder(kDialogFolderKey);
}

QString CUserPlaces::Destination() const
{
    return ReadFolder(kDestinationKey);
}

void CUserPlaces::RememberDialogFolder(const QString& folder)
{
    WriteFolder(kDialogFolderKey, folder);
}

void CUserPlaces::RememberDialogFolderOf(const QString& file)
{
    // Keeps the folder holding the file, e.g. "/data/x.pdf" keeps "/data". An empty file name
    // keeps nothing.
    if (!file.isEmpty()) WriteFolder(kDialogFolderKey, QFileInfo(file).absolutePath());
}

void CUserPlaces::RememberDestination(const QString& folder)
{
    WriteFolder(kDestinationKey, folder);
}

QSize CUserPlaces::ReadSize(const char* key) const
{
    const QSize size = QSettings(m_strFile, QSettings::IniFormat).value(QLatin1String(key)).toSize();
    // A value that is not a size reads as invalid. So does a negative side, or a side over
    // kLargestWindowSide.
    if (!size.isValid() || size.width() > kLargestWindowSide || size.height() > kLargestWindowSide) return {};
    return size;
}

QSize CUserPlaces::WindowSize() const
{
    return ReadSize(kWindowSizeKey);
}

QSize CUserPlaces::ChooserSize() const
{
    return ReadSize(kChooserSizeKey);
}

void CUserPlaces::RememberChooserSize(QSize size)
{
    // A size with a zero or negative side is not kept.
    if (size.isEmpty()) return;
    QSettings(m_strFile, QSettings::IniFormat).setValue(QLatin1String(kChooserSizeKey), size);
}

bool CUserPlaces::WindowMaximized() const
{
    return QSettings(m_strFile, QSettings::IniFormat).value(QLatin1String(kWindowMaximizedKey), false).toBool();
}

void CUserPlaces::RememberWindow(QSize size, bool maximized)
{
    QSettings settings(m_strFile, QSettings::IniFormat);
    // An invalid size leaves the kept size as it was, while the maximised flag is always written.
    if (size.isValid()) settings.setValue(QLatin1String(kWindowSizeKey), size);
    settings.setValue(QLatin1String(kWindowMaximizedKey), maximized);
}

CUserPlaces& UserPlaces()
{
    // Places a test set in the wizard context come first. Otherwise a single static, created on
    // the first call, uses the default file.
    if (CUserPlaces* places = WizardContext().m_pPlaces) return *places;
    static CUserPlaces userPlaces(CUserPlaces::DefaultFile());
    return userPlaces;
}

}  // namespace kavero
