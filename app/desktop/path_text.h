// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Paths are std::filesystem::path in the core and QString in the wizard;
// these convert between them the way Qt names files on this system.

#include <QFile>
#include <QString>

#include <filesystem>
#include <type_traits>

namespace kavero {

namespace path_text_detail {
// The system's own path strings: UTF-16 (Windows) or bytes. The branch not
// taken is never instantiated.
template <class Native>
QString FromNative(const Native& native)
{
    if constexpr (std::is_same_v<typename Native::value_type, wchar_t>)
        return QString::fromStdWString(native);
    else
        return QFile::decodeName(QByteArray::fromStdString(native));
}

template <class Native>
Native ToNative(const QString& text)
{
    if constexpr (std::is_same_v<typename Native::value_type, wchar_t>)
        return text.toStdWString();
    else
        return QFile::encodeName(text).toStdString();
}
}  // namespace path_text_detail

inline QString ToQString(const std::filesystem::path& path)
{
    return path_text_detail::FromNative(path.native());
}

inline std::filesystem::path ToPath(const QString& text)
{
    return std::filesystem::path(path_text_detail::ToNative<std::filesystem::path::string_type>(text));
}

}  // namespace kavero
