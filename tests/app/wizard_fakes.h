// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Test stand-ins for the wizard's desktop and a fixture helper that puts
// them (and the scripted message boxes) in place, points the work folder
// and the remembered places at a private temporary folder, applies the look
// and resets the run state.

#include "desktop/desktop.h"
#include "desktop/message_boxes.h"
#include "desktop/user_places.h"

#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <functional>

namespace kavero {

class CFakeDesktop final : public IDesktop {
public:
    // Answers, taken in order; empty queues answer "cancelled".
    std::deque<QString> m_queueOpenFile;
    std::deque<QStringList> m_queueOpenFiles;
    std::deque<QString> m_queueFolders;
    // Runs while a chooser "is open", before it answers.
    std::function<void()> m_fnWhileChooserOpen;

    QStringList m_listOpened;  // what was handed to the shell
    int m_nQuitPosts = 0;
    std::function<void()> m_fnOnQuit;
    QWidget* m_pLastOwner = nullptr;
    int m_nChooserCalls = 0;

    QString GetOpenFileName(QWidget* owner, const QString& filter, const QString& defaultSuffix) override;
    QStringList GetOpenFileNames(QWidget* owner, const QString& filter, const QString& defaultSuffix) override;
    QString GetExistingDirectory(QWidget* owner, const QString& title) override;
    void OpenWithShell(const QString& target) override { m_listOpened << target; }
    // Documents opened; a non-empty m_strOpenFailure makes the opening fail
    // with that reason, reported as the real desktop does (later).
    QString m_strOpenFailure;
    void OpenDocument(const QString& path, std::function<void(const QString&)> onFailure) override;
    void PostQuit() override;

    QString m_strLastFilter;
    QString m_strLastTitle;
};

// Per-test environment; construct in init(), destroy in cleanup().
class CWizardTestEnv {
public:
    CWizardTestEnv();
    ~CWizardTestEnv();

    CScriptedMessageBox m_boxes;
    CFakeDesktop m_desktop;
    QTemporaryDir m_tmp;      // the user's temporary folder for this test
    CUserPlaces m_places;     // kept in m_tmp, never in the user's config
    QString WorkFolder() const;
    // A file with PDF-like content below the temporary folder.
    QString MakeFile(const QString& relativePath) const;

private:
    QByteArray m_savedTmpDir;
    bool m_bHadTmpDir;
};

// Processes events until done() or the usual Qt Test timeout.
bool WaitFor(const std::function<bool()>& done);

}  // namespace kavero
