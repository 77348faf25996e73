// SPDX-License-Identifier: AGPL-3.0-or-later
#include "wizard_main.h"

#include "app.h"
#include "desktop/instance_channel.h"
#include "desktop/single_instance.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kavero {

QStringList StartFilePaths(const std::vector<std::string>& files)
{
    QStringList paths;
    for (const std::string& file : files)
        paths << QDir::cleanPath(QFileInfo(QFile::decodeName(QByteArray::fromStdString(file))).absoluteFilePath());
    return paths;
}

int RunWizard(int argc, char** argv, const std::vector<std::string>& files)
{
    // Taken before anything is shown and held for the life of the process.
    const CSingleInstanceGuard instance;
    CStartOptions options;
    options.m_strChannel = InstanceChannelName();
    if (instance.Result() == InstanceCheck::AlreadyRunning && !files.empty()) {
        // A start that only hands its files to the running copy needs no
        // display and no window system: no GUI is started for it, so it
        // prints nothing of its own. Only when nobody takes the files is
        // the GUI needed, to say so.
        QCoreApplication handOver(argc, argv);
        options.m_listFiles = StartFilePaths(files);
        if (SendFilesToRunningCopy(options.m_strChannel, options.m_listFiles)) return 0;
        options.m_bHandOverTried = true;
    }
    QApplication qtApp(argc, argv);
    options.m_listFiles = StartFilePaths(files);
    COrvelPDFRecDlgProjApp app(instance.Result(), options);
    app.InitInstance();
    return app.ExitInstance();
}

}  // namespace kavero
