/*
 * A one-column table model of file paths, each shown with the same file icon and with its path as
 * the tooltip. Beside the list it keeps a set of keys, one per path as Key() makes it, which
 * Contains() tests for duplicates. Every change runs between the model's begin and end notices, so
 * attached views stay in step. The mutex is held while the list changes and while Paths() and
 * Count() read it. The key set is kept outside the lock.
 */
#include "file_list_model.h"

#include "resource_ids.h"
#include "resources.h"

#include <algorithm>

namespace kavero {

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
    // A row past the end of the list, or an index that is not valid, gets an empty value for every
    // role.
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
    // Only the single column's horizontal display header has a title here. Every other section,
    // orientation and role goes to the base class.
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole) return QStringLiteral("File Name");
    return QAbstractTableModel::headerData(section, orientation, role);
}

// The test compares keys, not the exact strings. Two paths that Key() maps to the same key count
// as one file.
bool CFileListModel::Contains(const QString& path) const
{
    return m_setKeys.contains(Key(path));
}

void CFileListModel::Append(const QString& path)
{
    // Duplicates are not refused here. A caller tests Contains() first if it wants each file only
    // once.
    const int row = int(m_listPaths.size());
    beginInsertRows(QModelIndex(), row, row);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listPaths.append(path);
    }
    m_setKeys.insert(Key(path));
    endInsertRows();
}

void CFileListModel::RemoveRows(std::vector<int> rows)
{
    // From the bottom up, so the rows still to go keep their numbers.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    // Sorting then removing duplicates means a row named twice is removed only once. Example: {1,
    // 3, 1} becomes {3, 1}, so row 3 goes first and row 1 keeps its number. Negative or
    // out-of-range rows are skipped below.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows) {
        if (row < 0 || row >= m_listPaths.size()) continue;
        beginRemoveRows(QModelIndex(), row, row);
        QString removed;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            removed = m_listPaths.takeAt(row);
        }
        m_setKeys.remove(Key(removed));
        endRemoveRows();
    }
}

void CFileListModel::Clear()
{
    // A reset rather than one removal per row: views rebuild once.
    beginResetModel();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listPaths.clear();
    }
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
