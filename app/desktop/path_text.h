// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Paths are std::filesystem::path in the core and QString in the wizard;
// these convert between them the way Qt names files on this system.

#include <QFile>
#include <QString>

#include <filesystem>

namespace kavero {

inline QString ToQString(const std::filesystem::path& path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

inline std::filesystem::path ToPath(const QString& text)
{
#ifdef _WIN32
    return std::filesystem::path(text.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(text).toStdString());
#endif
}

}  // namespace kavero
