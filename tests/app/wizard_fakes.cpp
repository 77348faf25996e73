// SPDX-License-Identifier: AGPL-3.0-or-later
#include "wizard_fakes.h"

#include "pages/page_factory.h"
#include "widgets/look.h"

#include "jobs/work_folder.h"
#include "platform/run_state.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace kavero {

// Records the call, runs the hook while the chooser counts as open, then returns queued answers in
// order; an empty queue gives an empty string, as a cancelled chooser would.
QString CFakeDesktop::GetOpenFileName(QWidget* owner, const QString& filter, const QString&)
{
    ++m_nChooserCalls;
    m_pLastOwner = owner;
    m_strLastFilter = filter;
    if (m_fnWhileChooserOpen) m_fnWhileChooserOpen();
    if (m_queueOpenFile.empty()) return {};
    QString answer = m_queueOpenFile.front();
    m_queueOpenFile.pop_front();
    return answer;
}

// Same as the single-file chooser, but each queued entry is a whole list of files.
QStringList CFakeDesktop::GetOpenFileNames(QWidget* owner, const QString& filter, const QString&)
{
    ++m_nChooserCalls;
    m_pLastOwner = owner;
    m_strLastFilter = filter;
    if (m_fnWhileChooserOpen) m_fnWhileChooserOpen();
    if (m_queueOpenFiles.empty()) return {};
    QStringList answer = m_queueOpenFiles.front();
    m_queueOpenFiles.pop_front();
    return answer;
}

// Folder chooser: records the title instead of a filter and returns the next queued folder, or
// empty.
QString CFakeDesktop::GetExistingDirectory(QWidget* owner, const QString& title)
{
    ++m_nChooserCalls;
    m_pLastOwner = owner;
    m_strLastTitle = title;
    if (m_fnWhileChooserOpen) m_fnWhileChooserOpen();
    if (m_queueFolders.empty()) return {};
    QString answer = m_queueFolders.front();
    m_queueFolders.pop_front();
    return answer;
}

// Records every path; a failure reason, if one is set, reaches the callback on a later turn of the
// event loop, after OpenDocument has returned.
void CFakeDesktop::OpenDocument(const QString& path, std::function<void(const QString&)> onFailure)
{
    m_listOpened << path;
    if (m_strOpenFailure.isEmpty() || !onFailure) return;
    QMetaObject::invokeMethod(qApp, [onFailure, reason = m_strOpenFailure] { onFailure(reason); }, Qt::QueuedConnection);
}

// Counts quit requests instead of quitting, then runs the test's hook if it has one.
void CFakeDesktop::PostQuit()
{
    ++m_nQuitPosts;
    if (m_fnOnQuit) m_fnOnQuit();
}

// Points TMPDIR at the test's own temporary folder, keeping whether it was set before, installs
// the fakes into the wizard context and resets the shared run state and page factories.
CWizardTestEnv::CWizardTestEnv()
    : m_places(QDir(m_tmp.path()).filePath(QStringLiteral("config/places.conf"))),
      m_bHadTmpDir(qEnvironmentVariableIsSet("TMPDIR"))
{
    m_savedTmpDir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) ApplyLook(*app);
    WizardContext().m_pMessageBox = &m_boxes;
    WizardContext().m_pDesktop = &m_desktop;
    WizardContext().m_pPlaces = &m_places;
    CAppRunState& state = RunState();
    state.m_nProcessRunning = 0;
    state.m_nSelectionKind = 0;
    state.m_nRecoveryMode = 0;
    state.m_strSelectedFile.clear();
    state.m_pFileList = nullptr;
    RegisterPageFactory(PageKind::Preview, {});
    RegisterPageFactory(PageKind::Save, {});
}

// Undoes the constructor: an empty context and empty factories, and TMPDIR restored or unset
// according to whether it existed before.
CWizardTestEnv::~CWizardTestEnv()
{
    WizardContext() = CWizardContext{};
    RegisterPageFactory(PageKind::Preview, {});
    RegisterPageFactory(PageKind::Save, {});
    if (m_bHadTmpDir) qputenv("TMPDIR", m_savedTmpDir);
    else qunsetenv("TMPDIR");
}

// The work folder sits directly in the temporary folder, which is TMPDIR during the test.
QString CWizardTestEnv::WorkFolder() const
{
    return QDir(m_tmp.path()).filePath(QString::fromLatin1(kWorkFolderName));
}

// Creates parent folders and writes a minimal PDF header and end marker; the path is returned even
// if the file could not be opened.
QString CWizardTestEnv::MakeFile(const QString& relativePath) const
{
    const QString path = QDir(m_tmp.path()).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write("%PDF-1.4\n%%EOF\n");
    return path;
}

// Waits at most 5000 ms while processing events; false means the condition never held.
bool WaitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 5000);
}

}  // namespace kavero
