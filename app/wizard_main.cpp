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
    QApplication qtApp(argc, argv);
    CStartOptions options;
    options.m_listFiles = StartFilePaths(files);
    options.m_strChannel = InstanceChannelName();
    COrvelPDFRecDlgProjApp app(instance.Result(), options);
    app.InitInstance();
    return app.ExitInstance();
}

}  // namespace kavero
