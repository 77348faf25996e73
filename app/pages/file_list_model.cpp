// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pages/file_list_model.h"

#include "resources/resource_ids.h"
#include "resources/resources.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace kavero {

QString CFileListModel::Key(const QString& path)
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return path.toCaseFolded();
#else
    // Links resolved; a path that does not exist (yet) stands for itself.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
#endif
}

CFileListModel::CFileListModel(QObject* parent) : QAbstractTableModel(parent), m_iconFile(LoadIcon(IDB_FILE_ICON)) {}

int CFileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_listPaths.size());
}

int CFileListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant CFileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_listPaths.size()) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return m_listPaths.at(index.row());
    case Qt::DecorationRole:
        return m_iconFile;
    default:
        return {};
    }
}

QVariant CFileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole) return QStringLiteral("File Name");
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool CFileListModel::Contains(const QString& path) const
{
    return m_setKeys.contains(Key(path));
}

bool CFileListModel::Stage(const QString& path)
{
    const QString key = Key(path);
    if (m_setKeys.contains(key)) return false;
    m_setKeys.insert(key);
    m_listStaged.append(path);
    m_listStagedKeys.append(key);
    return true;
}

int CFileListModel::Flush()
{
    const int count = int(m_listStaged.size());
    if (count == 0) return 0;
    const int first = int(m_listPaths.size());
    beginInsertRows(QModelIndex(), first, first + count - 1);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listPaths.append(m_listStaged);
    }
    m_listKeys.append(m_listStagedKeys);
    m_listStaged.clear();
    m_listStagedKeys.clear();
    endInsertRows();
    return count;
}

void CFileListModel::RemoveRows(std::vector<int> rows)
{
    // From the bottom up, so the rows still to go keep their numbers; each
    // run of neighbouring rows goes in one removal (Select all and Remove
    // files on a list of thousands would otherwise update the views once
    // per row).
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [this](int row) { return row < 0 || row >= m_listPaths.size(); }),
               rows.end());
    for (std::size_t i = 0; i < rows.size();) {
        const int last = rows[i];
        int first = last;
        while (++i < rows.size() && rows[i] == first - 1) first = rows[i];
        beginRemoveRows(QModelIndex(), first, last);
        // The key the row was added with: a file moved or deleted since has
        // another key now.
        for (int row = first; row <= last; ++row) m_setKeys.remove(m_listKeys.at(row));
        m_listKeys.remove(first, last - first + 1);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_listPaths.remove(first, last - first + 1);
        }
        endRemoveRows();
    }
}

void CFileListModel::Clear()
{
    beginResetModel();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listPaths.clear();
    }
    m_listStaged.clear();
    m_listKeys.clear();
    m_listStagedKeys.clear();
    m_setKeys.clear();
    endResetModel();
}

QStringList CFileListModel::Paths() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_listPaths;
}

int CFileListModel::Count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_listPaths.size());
}

}  // namespace kavero
