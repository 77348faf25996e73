// SPDX-License-Identifier: AGPL-3.0-or-later
// What the wizard remembers between runs: the choosers' last folder and
// size, the last destination and the window's size and state, kept in the
// user's config folder, and nothing else.

#include "desktop/desktop.h"
#include "desktop/user_places.h"
#include "pages/file_list_page.h"
#include "pages/home_page.h"
#include "resources/resource_ids.h"
#include "wizard_fakes.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace kavero;

// init() builds a fresh CWizardTestEnv before every test function and data row, so each one starts
// with no places file; cleanup() drops the environment again.
class TestUserPlaces : public QObject {
    Q_OBJECT
    std::unique_ptr<CWizardTestEnv> m_env;

    QString Tmp(const QString& relative) const { return QDir(m_env->m_tmp.path()).filePath(relative); }
    // Creates the folder before returning its path, because a remembered folder that does not
    // exist reads back empty, as aFolderThatIsGoneIsForgotten shows.
    QString Folder(const QString& relative) const
    {
        QDir().mkpath(Tmp(relative));
        return Tmp(relative);
    }
    CUserPlaces& Places() { return m_env->m_places; }
    // Opens the places file with a new QSettings on each call, so it lists the keys actually on
    // disk rather than any in memory.
    QStringList StoredKeys() const { return QSettings(m_env->m_places.File(), QSettings::IniFormat).allKeys(); }

private slots:
    void init() { m_env = std::make_unique<CWizardTestEnv>(); }
    void cleanup() { m_env.reset(); }

    void nothingIsKeptAtFirst()
    {
        QVERIFY(Places().DialogFolder().isEmpty());
        QVERIFY(Places().Destination().isEmpty());
        // The two reads above must not create the file.
        QVERIFY(!QFile::exists(Places().File()));  // reading writes nothing
    }

    void placesOutliveTheRun()
    {
        const QString dialogs = Folder("pdfs"), destination = Folder("out");
        Places().RememberDialogFolder(dialogs);
        Places().RememberDestination(destination);
        // A later run reads the same file afresh.
        const CUserPlaces later(Places().File());
        QCOMPARE(later.DialogFolder(), dialogs);
        QCOMPARE(later.Destination(), destination);
        QCOMPARE(StoredKeys(), (QStringList{"Places/Destination", "Places/DialogFolder"}));
    }

    void whatIsNotKept_data()
    {
        QTest::addColumn<QString>("folder");  // "<tmp>" stands for the test's folder
        QTest::addColumn<QString>("kept");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("relative") << "some/folder" << "";
        // A path with ".." and a trailing slash is kept in cleaned form, so "<tmp>/pdfs/../pdfs/"
        // reads back as "<tmp>/pdfs"; the empty and relative rows are not kept and read back
        // empty.
        QTest::newRow("cleaned") << "<tmp>/pdfs/../pdfs/" << "<tmp>/pdfs";
    }
    void whatIsNotKept()
    {
        QFETCH(QString, folder);
        QFETCH(QString, kept);
        // The "cleaned" row needs "pdfs" to exist, since a missing folder reads back empty.
        Folder("pdfs");
        // QString::replace changes folder in place, which is fine here because QFETCH gave a local
        // copy.
        Places().RememberDialogFolder(folder.replace("<tmp>", m_env->m_tmp.path()));
        QCOMPARE(Places().DialogFolder(), kept.replace("<tmp>", m_env->m_tmp.path()));
    }

    // The window's size lives in the same file; a value that is no size
    // (an edited or damaged file) is no size kept.
    void theWindowSizeIsKeptWithThePlaces_data()
    {
        // The row's text is written as the only line under [Window]; "@Size(w h)" is how QSettings
        // stores a QSize in an INI file.
        QTest::addColumn<QString>("stored");  // the line in the file
        QTest::addColumn<QSize>("kept");
        QTest::newRow("a size") << "Size=@Size(1200 800)" << QSize(1200, 800);
        QTest::newRow("text") << "Size=large" << QSize();
        QTest::newRow("negative") << "Size=@Size(-5 800)" << QSize();
        // A text value, a negative width, a width of two million and a missing key all read back
        // as an invalid QSize.
        QTest::newRow("absurd") << "Size=@Size(2000000 800)" << QSize();
        QTest::newRow("none") << "" << QSize();
    }
    void theWindowSizeIsKeptWithThePlaces()
    {
        QFETCH(QString, stored);
        QFETCH(QSize, kept);
        // The config folder may not exist yet, so it is made before the file is written by hand.
        QDir().mkpath(QFileInfo(Places().File()).path());
        QFile file(Places().File());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(("[Window]\n" + stored + "\n").toUtf8());
        file.close();
        QCOMPARE(Places().WindowSize(), kept);
        // No row stores a maximized flag, so it reads false.
        QVERIFY(!Places().WindowMaximized());

        Places().RememberDialogFolder(Folder("pdfs"));
        // Writing after the hand-made file replaces whatever size it held, and the dialog folder
        // remembered just before stays beside it in the same file.
        Places().RememberWindow(QSize(1000, 700), true);
        const CUserPlaces later(Places().File());
        QCOMPARE(later.WindowSize(), QSize(1000, 700));
        QVERIFY(later.WindowMaximized());
        QCOMPARE(later.DialogFolder(), Folder("pdfs"));
    }

    void aFolderThatIsGoneIsForgotten()
    {
        const QString folder = Folder("gone");
        Places().RememberDestination(folder);
        // Given a file path, RememberDialogFolderOf keeps the file's folder.
        Places().RememberDialogFolderOf(folder + "/x.pdf");
        // Both values were stored while the folder existed; once it is gone they read as empty, so
        // existence is checked when they are read.
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(Places().Destination().isEmpty());
        QVERIFY(Places().DialogFolder().isEmpty());
    }

    void theFileIsInTheUsersConfigFolder()
    {
        // Kept so XDG_CONFIG_HOME can be put back for the tests that follow.
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        // DefaultFile builds its path under XDG_CONFIG_HOME, inside a folder of the application's
        // own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Tmp("config-home")));
        QCOMPARE(CUserPlaces::DefaultFile(), Tmp("config-home") + "/KaveroPDFRecv18.0/kavero-pdf-recovery.conf");
        qputenv("XDG_CONFIG_HOME", saved);
    }

    void thePagesRememberWhatWasChosen()
    {
        const QString single = m_env->MakeFile("one/single.pdf");
        const QString listed = m_env->MakeFile("two/listed.pdf");
        const QString searched = Folder("three");
        COrvelPDFRecDlgProjDlg home;
        QVERIFY(home.Create());
        home.ShowPageAt(QPoint(0, 0));

        // The fake desktop answers the file chooser from this queue; with one entry, the first
        // browse gets the path and the second gets nothing.
        m_env->m_desktop.m_queueOpenFile.push_back(single);
        home.ClickControl(IDC_BROWSE_FILE);
        // Choosing a file keeps its folder, not the file itself.
        QCOMPARE(Places().DialogFolder(), Tmp("one"));
        home.ClickControl(IDC_BROWSE_FILE);  // cancelled: kept as it was
        QCOMPARE(Places().DialogFolder(), Tmp("one"));

        home.ClickControl(IDC_RADIO_MULTIPLE);
        home.ClickControl(IDC_NEXT);
        COrvelMultiplePDFFilesDlg* list = home.FileListPage();
        QVERIFY(list);
        m_env->m_desktop.m_queueOpenFiles.push_back({listed});
        list->ClickControl(IDC_ADD_FILES);
        // Adding files works in the background, so WaitFor polls until the page is no longer busy
        // before the places are read.
        QVERIFY(WaitFor([&] { return !list->IsBusy(); }));
        QCOMPARE(Places().DialogFolder(), Tmp("two"));

        m_env->m_desktop.m_queueFolders.push_back(searched);
        list->ClickControl(IDC_SEARCH_FILES);
        QVERIFY(WaitFor([&] { return !list->IsBusy(); }));
        // A folder search keeps the searched folder itself.
        QCOMPARE(Places().DialogFolder(), searched);

        // Nothing but the places: no file list, no choice of the pages.
        QCOMPARE(StoredKeys(), QStringList{"Places/DialogFolder"});
    }

    // The system's choosers open where the user was last.
    void theChoosersOpenInTheRememberedFolder_data()
    {
        QTest::addColumn<int>("chooser");
        QTest::newRow("one file") << 0;
        QTest::newRow("several files") << 1;
        QTest::newRow("a folder") << 2;
    }
    void theChoosersOpenInTheRememberedFolder()
    {
        QFETCH(int, chooser);
        const QString folder = Folder("last place");
        Places().RememberDialogFolder(folder);
        QString shownFolder;
        // The desktop call below blocks in the chooser's modal loop; this zero-delay timer fires
        // inside that loop, waits until a QFileDialog is the active modal widget, records its
        // folder and rejects it.
        QTimer::singleShot(0, [&] {
            WaitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                shownFolder = dialog->directory().absolutePath();
                // Rejecting makes each chooser return an empty result, as the checks below expect.
                dialog->reject();
            }
        });
        CQtDesktop desktop;
        if (chooser == 0) QVERIFY(desktop.GetOpenFileName(nullptr, "PDF File(s) (*.pdf)", "pdf").isEmpty());
        if (chooser == 1) QVERIFY(desktop.GetOpenFileNames(nullptr, "PDF File(s) (*.pdf)", "pdf").isEmpty());
        if (chooser == 2) QVERIFY(desktop.GetExistingDirectory(nullptr, "Select folder to search file(s)").isEmpty());
        QCOMPARE(shownFolder, folder);
    }

    // The choosers open large enough to show the Size and Date Modified
    // columns (within the screen), and at the size the user left them at.
    void theChoosersShowTheirColumns_data()
    {
        QTest::addColumn<int>("chooser");
        QTest::addColumn<QSize>("kept");
        QTest::addColumn<QSize>("opens");
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        const QSize room = screen - QSize(40, 40);
        // For example, an available screen of 1920x1040 gives room 1880x1000, and fresh stays
        // 880x560; a kept size of 5000x4000 is cut down to room.
        const QSize fresh = QSize(880, 560).boundedTo(room);
        const char* names[] = {"one file", "several files", "a folder"};
        for (int chooser = 0; chooser < 3; ++chooser) {
            QTest::newRow(qPrintable(QString("%1, first time").arg(names[chooser]))) << chooser << QSize() << fresh;
            QTest::newRow(qPrintable(QString("%1, as left").arg(names[chooser])))
                << chooser << QSize(700, 450) << QSize(700, 450);
            QTest::newRow(qPrintable(QString("%1, left larger than the screen").arg(names[chooser])))
                << chooser << QSize(5000, 4000) << room;
        }
    }
    void theChoosersShowTheirColumns()
    {
        QFETCH(int, chooser);
        QFETCH(QSize, kept);
        QFETCH(QSize, opens);
        Folder("last place/a folder with a name");
        m_env->MakeFile("last place/a.pdf");
        Places().RememberDialogFolder(Tmp("last place"));
        // Only the "as left" and "larger than the screen" rows store a size; the first-time rows
        // leave none.
        if (kept.isValid()) Places().RememberChooserSize(kept);
        QSize shown;
        QStringList cut;
        QTimer::singleShot(0, [&] {
            WaitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QApplication::processEvents();
            shown = dialog->size();
            auto* view = dialog->findChild<QTreeView*>();
            // Columns are checked only on first-time rows, where the chooser opens at its own
            // fresh size.
            if (view && !kept.isValid()) {
                // Once the folder is read, every column shows whole: inside
                // the view, and as wide as its entries' texts.
                WaitFor([&] { return view->model()->rowCount(view->rootIndex()) > 0; });
                QApplication::processEvents();
                QHeaderView* header = view->header();
                for (int column = 0; column < header->count(); ++column) {
                    const QString name = header->model()->headerData(column, Qt::Horizontal).toString();
                    const int right = header->sectionViewportPosition(column) + header->sectionSize(column);
                    // A column counts as cut if it is hidden, if its right edge passes the
                    // viewport's width, or if its entries need more width than the section has;
                    // the cast reaches QAbstractItemView's public sizeHintForColumn, which still
                    // dispatches to the tree view's version.
                    if (view->isColumnHidden(column) || right > header->viewport()->width() ||
                        static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column) > header->sectionSize(column))
                        cut << name;
                }
                // Fewer than four columns means a detail column such as Size or Date Modified is
                // missing altogether.
                if (header->count() < 4) cut << "(columns missing)";
            } else if (!view) {
                cut << "(no detail view)";
            }
            // The user makes it larger and leaves.
            dialog->resize(shown + QSize(30, 20));
            dialog->reject();
        });
        CQtDesktop desktop;
        if (chooser == 0) QVERIFY(desktop.GetOpenFileName(nullptr, "PDF File(s) (*.pdf)", "pdf").isEmpty());
        if (chooser == 1) QVERIFY(desktop.GetOpenFileNames(nullptr, "PDF File(s) (*.pdf)", "pdf").isEmpty());
        if (chooser == 2) QVERIFY(desktop.GetExistingDirectory(nullptr, "Select folder to search file(s)").isEmpty());
        QVERIFY2(cut.isEmpty(), qPrintable("columns cut: " + cut.join(", ")));
        QCOMPARE(shown, opens);
        // A new CUserPlaces reads the file from disk, so this sees the size written when the
        // chooser closed.
        QCOMPARE(CUserPlaces(Places().File()).ChooserSize(), opens + QSize(30, 20));
    }
};

// Runs these tests from a separate test main and returns QTest's result, non-zero when any test
// failed.
int RunUserPlacesTests(int argc, char** argv)
{
    TestUserPlaces tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_user_places.moc"
