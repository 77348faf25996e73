// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The file list page's list: one row per PDF file, its full path in the
// "File Name" column with the file icon. The GUI thread changes it; any
// thread may read the paths (the save job reads them from its worker).
// Two paths are the same file when they name one file: on Linux, where
// report.pdf and Report.pdf are two files, by their canonical path (a file
// reached through a link is still the same file); on Windows and macOS,
// whose file systems ignore case, by the case-folded path.

#include <QAbstractTableModel>
#include <QIcon>
#include <QSet>
#include <QStringList>

#include <mutex>
#include <vector>

namespace kavero {

class CFileListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CFileListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // GUI thread. Paths join the list in two steps: Stage takes a path the
    // list does not have yet (staged ones included) and returns false for
    // one it has; Flush then appends every staged path as rows in a single
    // insertion, so a search that finds thousands of files updates the
    // views once per batch instead of once per file. The caller flushes
    // before the event loop runs again.
    bool Contains(const QString& path) const;
    bool Stage(const QString& path);
    int Flush();  // how many rows it appended
    void RemoveRows(std::vector<int> rows);
    void Clear();  // staged paths included

    // Any thread.
    QStringList Paths() const;
    int Count() const;

    // What two paths of the same file have in common.
    static QString Key(const QString& path);

private:

    mutable std::mutex m_mutex;  // guards m_listPaths for readers off the GUI thread
    QStringList m_listPaths;
    QStringList m_listStaged;  // staged, not yet rows
    QStringList m_listKeys;        // Key() of each row
    QStringList m_listStagedKeys;  // Key() of each staged path
    QSet<QString> m_setKeys;   // of the rows and the staged paths
    QIcon m_iconFile;
};

}  // namespace kavero
