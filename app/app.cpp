// SPDX-License-Identifier: AGPL-3.0-or-later
#include "app.h"

#include "build_settings.h"
#include "desktop/desktop.h"
#include "desktop/message_boxes.h"
#include "pages/home_page.h"
#include "pages/page_factory.h"
#include "resources/resource_ids.h"
#include "resources/resources.h"
#include "widgets/look.h"

#include "platform/scratch_folders.h"
#include "jobs/work_folder.h"
#include "platform/temp_file.h"
#include "platform/run_state.h"

#include <QApplication>
#include <QTimer>

#include <memory>

namespace kavero {

void PrepareScratchFolders(InstanceCheck instance)
{
    // Only the first copy may empty a work folder that an earlier run left
    // behind (killed, or the machine switched off): with another wizard
    // running, or no way to tell, the folder may be that copy's.
    if (instance == InstanceCheck::First) CleanWorkFolder();
    RemoveStaleScratchFolders(UserTempFolder(), kPreviewScratchPrefix);
    // A logout (SIGHUP) or a kill (SIGTERM) still takes the work folder along.
    RegisterScratchFolder(UserTempFolder() / kWorkFolderName);
}

COrvelPDFRecDlgProjApp::COrvelPDFRecDlgProjApp(InstanceCheck instance, CStartOptions options)
    : m_instance(instance), m_options(std::move(options))
{
    CAppRunState& state = RunState();
    state.m_nProcessRunning = 0;
    state.m_pFileList = nullptr;
    state.m_nSelectionKind = 0;
    state.m_nRecoveryMode = 0;
    state.m_strSelectedFile.clear();
}

CAppRunState& COrvelPDFRecDlgProjApp::State()
{
    return RunState();
}

bool COrvelPDFRecDlgProjApp::InitInstance()
{
    InitKaveroResources();
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        ApplyLook(*app);
        app->setWindowIcon(LoadIcon(IDR_MAINFRAME));
        // Pages hide and show one another; only the home page's loop decides
        // when the application ends.
        app->setQuitOnLastWindowClosed(false);
    }
    QCoreApplication::setOrganizationName(QString::fromLatin1(kProfileKey));
    QCoreApplication::setApplicationName(QString::fromLatin1(kAppTitle));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ProductVersion));
    // Ties the windows to the desktop entry (its icon and name in the
    // task switcher, on Wayland above all).
    QGuiApplication::setDesktopFileName(QString::fromLatin1(DesktopAppId));

    if (m_instance == InstanceCheck::AlreadyRunning) {
        const bool handedOver = !m_options.m_bHandOverTried && !m_options.m_listFiles.isEmpty() &&
                                !m_options.m_strChannel.isEmpty() &&
                                SendFilesToRunningCopy(m_options.m_strChannel, m_options.m_listFiles,
                                                       m_options.m_nHandOverWaitMs);
        if (!handedOver) {
            // A file is never dropped without a word: the ones that did not
            // reach the running copy are named.
            QString text = QString::fromLatin1(kAnotherInstanceText);
            if (!m_options.m_listFiles.isEmpty())
                text += QLatin1Char('\n') + QString::fromLatin1(kFilesNotOpenedText) + QLatin1Char('\n') +
                        m_options.m_listFiles.join(QLatin1Char('\n'));
            WizardMessageBox().ShowOwned(nullptr, text, MessageButtons::Ok, MessageKind::Information);
        }
        return false;
    }

    PrepareScratchFolders(m_instance);
    InstallPageFactories();
    COrvelPDFRecDlgProjDlg home;
    std::unique_ptr<CInstanceServer> server;
    if (!m_options.m_strChannel.isEmpty()) {
        server = std::make_unique<CInstanceServer>(m_options.m_strChannel, m_instance == InstanceCheck::First,
                                                   [&home](const QStringList& files) { home.OpenFiles(files); });
    }
    if (!m_options.m_listFiles.isEmpty()) {
        // Once the home page shows, so its messages have their owner.
        QTimer::singleShot(0, &home, [&home, files = m_options.m_listFiles] { home.OpenFiles(files); });
    }
    home.RunModal();
    return false;
}

int COrvelPDFRecDlgProjApp::ExitInstance()
{
    return 0;
}

}  // namespace kavero
