#include "wizard_main.h"

#include "app.h"
#include "single_instance.h"

#include <QApplication>

namespace kavero {

int RunWizard(int argc, char** argv)
{
    // Taken before anything is shown and held for the life of the process.
    const CSingleInstanceGuard instance;
    QApplication qtApp(argc, argv);
    COrvelPDFRecDlgProjApp app(instance.Result());
    app.InitInstance();
    return app.ExitInstance();
}

}  // namespace kavero
