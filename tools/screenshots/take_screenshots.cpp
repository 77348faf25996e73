// SPDX-License-Identifier: AGPL-3.0-or-later
// Writes a picture of every wizard page, the about box, the help window, a
// message box and the busy states (the file list filling, the preview
// making thumbnails, a list and a file being saved) and the file and
// folder choosers into the folder given,
// through Qt's offscreen platform, so anyone can look at the wizard without
// a display. The documents it opens are sample files it draws itself.
// Usage: kavero_screenshots OUTPUT_FOLDER

#include "app.h"
#include "desktop/desktop.h"
#include "desktop/message_boxes.h"
#include "desktop/user_places.h"
#include "pages/about_box.h"
#include "pages/file_list_page.h"
#include "pages/help_window.h"
#include "pages/home_page.h"
#include "pages/job_page_bridge.h"
#include "pages/mode_page.h"
#include "pages/page_factory.h"
#include "resources/resource_ids.h"
#include "resources/resources.h"
#include "sample_pdf.h"
#include "shots.h"
#include "widgets/button_st.h"
#include "widgets/controls.h"
#include "widgets/look.h"

#include "platform/run_state.h"

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QThread>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTreeView>
#include <QMessageBox>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace kavero;

namespace {

class CPictureDesktop final : public IDesktop {
public:
    QStringList m_listFiles;
    QString m_strFolder;
    QString GetOpenFileName(QWidget*, const QString&, const QString&) override { return {}; }
    QStringList GetOpenFileNames(QWidget*, const QString&, const QString&) override { return m_listFiles; }
    QString GetExistingDirectory(QWidget*, const QString&) override { return m_strFolder; }
    void OpenWithShell(const QString&) override {}
    void OpenDocument(const QString&, std::function<void(const QString&)>) override {}
    void PostQuit() override {}
};

QDir g_out;
int g_nFailures = 0;

// A sample document: the wizard shows real thumbnails and real progress.
QString MakeFile(const QDir& dir, const QString& name, int pages = 4, int images = 2)
{
    const QString path = dir.filePath(name);
    sample::SamplePdfOptions options;
    options.m_nPages = pages;
    options.m_nImages = images;
    options.m_nImageWidth = 160;
    options.m_nImageHeight = 120;
    options.m_strTitle = QFileInfo(name).completeBaseName().toStdString();
    if (!sample::WriteSamplePdf(QFile::encodeName(path).toStdString(), options)) {
        std::fprintf(stderr, "kavero_screenshots: cannot write %s\n", qPrintable(path));
        ++g_nFailures;
    }
    return QDir::toNativeSeparators(path);
}

}  // namespace

namespace shots {

void Save(QWidget* w, const QString& name)
{
    QApplication::processEvents();
    const QString path = g_out.filePath(name + QStringLiteral(".png"));
    if (!w->grab().save(path)) {
        std::fprintf(stderr, "kavero_screenshots: cannot write %s\n", qPrintable(path));
        ++g_nFailures;
    } else {
        std::printf("%s\n", qPrintable(path));
    }
}

void WaitUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 2000 && !done(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

void Hover(QWidget* w)
{
    w->setAttribute(Qt::WA_UnderMouse, true);
    const QPointF centre(w->width() / 2.0, w->height() / 2.0);
    QEnterEvent enter(centre, w->mapToGlobal(centre), w->mapToGlobal(centre));
    QApplication::sendEvent(w, &enter);
    w->update();
}

void Fail(const QString& what)
{
    std::fprintf(stderr, "kavero_screenshots: %s\n", qPrintable(what));
    ++g_nFailures;
}

void Unhover(QWidget* w)
{
    w->setAttribute(Qt::WA_UnderMouse, false);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
    w->update();
}

}  // namespace shots

using namespace shots;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // SIZE: the window's size for every page ("1366x768"), or "maximised";
    // without it the pages show at their smallest.
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: kavero_screenshots OUTPUT_FOLDER [WIDTHxHEIGHT|maximised]\n");
        return 2;
    }
    const QString windowSize = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    QSize pageSize;
    if (!windowSize.isEmpty() && windowSize != QLatin1String("maximised")) {
        const QStringList parts = windowSize.split(QLatin1Char('x'));
        if (parts.size() == 2) pageSize = QSize(parts[0].toInt(), parts[1].toInt());
        if (!pageSize.isValid() || pageSize.isEmpty()) {
            std::fprintf(stderr, "kavero_screenshots: not a size: %s\n", argv[2]);
            return 2;
        }
    }
    g_out = QDir(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(g_out.path());

    QTemporaryDir scratch;
    qputenv("TMPDIR", QFile::encodeName(scratch.path()));
    QDir files(scratch.path());
    files.mkpath(QStringLiteral("Reports/2023"));
    const QString a = MakeFile(files, QStringLiteral("Reports/Annual report 2023.pdf"), 7, 3);
    const QString b = MakeFile(files, QStringLiteral("Reports/2023/Quarterly figures Q3.pdf"));
    const QString c = MakeFile(files, QStringLiteral("Reports/Board minutes - November.PDF"));
    const QString d = MakeFile(files, QStringLiteral("Reports/2023/Scanned contract (signed).pdf"));

    InitKaveroResources();
    ApplyLook(app);
    app.setQuitOnLastWindowClosed(false);

    InstallPageFactories();
    CScriptedMessageBox boxes;
    CPictureDesktop desktop;
    WizardContext().m_pMessageBox = &boxes;
    WizardContext().m_pDesktop = &desktop;
    // Pictures leave the user's remembered folders alone.
    CUserPlaces places(QDir(scratch.path()).filePath(QStringLiteral("places.conf")));
    WizardContext().m_pPlaces = &places;

    // Home page, as it opens and with a path chosen.
    COrvelPDFRecDlgProjDlg home;
    home.Create();
    home.ShowPageAt(QPoint(0, 0));
    // Every later page takes the home page's size and state.
    if (windowSize == QLatin1String("maximised")) {
        home.showMaximized();
        WaitUntil([&] { return home.isMaximized(); });
    } else if (pageSize.isValid()) {
        home.resize(pageSize);
    }
    Save(&home, QStringLiteral("01-home"));
    home.SetDlgItemText(IDC_EDIT_PATH, a);
    Hover(home.GetDlgItem(IDC_NEXT));
    Hover(home.GetDlgItem(IDC_TITLE_MINIMIZE));
    Save(&home, QStringLiteral("02-home-path-and-hover"));
    Unhover(home.GetDlgItem(IDC_NEXT));
    Unhover(home.GetDlgItem(IDC_TITLE_MINIMIZE));

    // Single file: the mode page (no Home button).
    home.ClickControl(IDC_NEXT);
    Save(home.ModePage(), QStringLiteral("03-mode-single-file"));
    home.ModePage()->ClickControl(IDC_BACK);

    // List: the file list page, empty, busy while adding, filled.
    home.ClickControl(IDC_RADIO_MULTIPLE);
    Save(&home, QStringLiteral("04-home-multiple"));
    home.ClickControl(IDC_NEXT);
    COrvelMultiplePDFFilesDlg* list = home.FileListPage();
    Save(list, QStringLiteral("05-file-list-empty"));

    desktop.m_listFiles = {a, b, c, a};
    bool busyTaken = false;
    boxes.m_fnWhileOpen = [&](const CScriptedMessageBox::Shown& shown) {
        if (shown.m_bDontShowAgainBox && !busyTaken) {
            busyTaken = true;
            Save(list, QStringLiteral("06-file-list-busy"));
            QMessageBox* box = CQtMessageBox::Build(nullptr, shown.m_strText, MessageButtons::Ok, MessageKind::Information);
            box->setCheckBox(new QCheckBox(QString::fromLatin1(kDontShowAgainText)));
            box->show();
            Save(box, QStringLiteral("07-duplicate-message"));
            delete box;
        }
    };
    list->ClickControl(IDC_ADD_FILES);
    WaitUntil([&] { return !list->IsBusy(); });
    boxes.m_fnWhileOpen = nullptr;
    desktop.m_strFolder = files.path();
    list->ClickControl(IDC_SEARCH_FILES);
    WaitUntil([&] { return !list->IsBusy(); });
    Save(list, QStringLiteral("08-file-list-filled"));

    // List: the mode page with Home.
    list->ClickControl(IDC_NEXT);
    COrvelPDFRecModeDlg* mode = list->ModePage();
    mode->ClickControl(IDC_ADVANCED_MODE);
    Hover(mode->GetDlgItem(IDC_INFO_ADVANCED));
    Save(mode, QStringLiteral("09-mode-list"));
    Unhover(mode->GetDlgItem(IDC_INFO_ADVANCED));

    // The close question.
    {
        std::unique_ptr<QMessageBox> box(CQtMessageBox::Build(mode, QStringLiteral("Do you want to close the application?"),
                                                              MessageButtons::YesNo, MessageKind::Question));
        box->show();
        Save(box.get(), QStringLiteral("10-close-question"));
    }

    // About box and help window.
    {
        COrvelAboutDlg about;
        about.show();
        Save(&about, QStringLiteral("11-about"));
    }
    {
        QWidget* help = CreateHelpWindow(mode);
        help->show();
        Save(help, QStringLiteral("12-help"));
        delete help;
    }
    // The Help drop-down.
    if (auto* helpButton = mode->Item<CMenuButton>(IDC_HELP_MENU)) {
        QMenu* menu = helpButton->Menu();
        menu->popup(helpButton->mapToGlobal(helpButton->rect().bottomLeft()));
        Save(menu, QStringLiteral("13-help-menu"));
        menu->hide();
    }

    // The pages that run the jobs: a list saved, then one file previewed
    // and saved.
    files.mkpath(QStringLiteral("Recovered"));
    const QString destination = QDir::toNativeSeparators(files.filePath(QStringLiteral("Recovered")));
    TakeListSaveShots(mode, boxes, destination);
    TakeSingleFileShots(home, a, destination);

    // The choosers of files and of a folder as they open (Qt's own: the
    // offscreen platform has no desktop chooser), in the samples' folder.
    places.RememberDialogFolder(files.filePath(QStringLiteral("Reports")));
    for (const auto& [mode, name] : {std::pair{QFileDialog::ExistingFiles, QStringLiteral("21-file-chooser")},
                                     std::pair{QFileDialog::Directory, QStringLiteral("22-folder-chooser")}}) {
        std::unique_ptr<QFileDialog> chooser =
            MakeChooser(&home, mode, mode == QFileDialog::Directory ? QString::fromLatin1(kSelectLocationTitle) : QString(),
                        QString::fromLatin1(kAddFilter), QStringLiteral("pdf"));
        chooser->show();
        // The folder's entries arrive from the file system model's thread.
        auto* view = chooser->findChild<QTreeView*>();
        WaitUntil([&] { return view && view->model()->rowCount(view->rootIndex()) >= 2; });
        Save(chooser.get(), name);
    }

    WizardContext() = CWizardContext{};
    return g_nFailures == 0 ? 0 : 1;
}
