// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The application object: starts the wizard, refuses a second copy, gives
// every window the dark look, and runs the home page as the application's
// one modal loop. The shared run state lives in RunState() (platform).
//
// A start with files (what a file manager's "Open With" runs) opens them in
// the wizard. When a copy already runs, the files go to it over the
// instance channel and this start ends quietly; only a start without files,
// or one whose files could not be handed over, says that another copy runs.

#include "desktop/instance_channel.h"
#include "desktop/single_instance.h"
#include "desktop/user_places.h"

#include <QString>
#include <QStringList>


namespace kavero {

struct CAppRunState;

struct CStartOptions {
    QStringList m_listFiles;      // absolute paths to open
    QString m_strChannel;         // the instance channel; empty: none
    int m_nHandOverWaitMs = kHandOverWaitMs;
    bool m_bHandOverTried = false;  // the files were offered already and nobody took them
};

class COrvelPDFRecDlgProjApp {
public:
    // instance: what the single-instance guard found when the process
    // started.
    explicit COrvelPDFRecDlgProjApp(InstanceCheck instance, CStartOptions options = {});

    // Look, profile key, single-instance check, then the home page's modal
    // loop. Always false once done, so no further message loop runs.
    bool InitInstance();
    int ExitInstance();

    CAppRunState& State();

    static constexpr const char* kProfileKey = kWizardProfileKey;

private:
    InstanceCheck m_instance;
    CStartOptions m_options;
};

// At start: the scratch folders of earlier runs whose process is gone are
// removed (the shared work folder only by the first copy), and the work
// folder is set to go with this process on SIGTERM and SIGHUP.
void PrepareScratchFolders(InstanceCheck instance);

inline constexpr const char* kAnotherInstanceText = "Another instance of application is already running";
inline constexpr const char* kFilesNotOpenedText = "These files were not opened:";

}  // namespace kavero
