// SPDX-License-Identifier: AGPL-3.0-or-later
// The file list page: adding and searching on its worker, duplicates and
// "Do not show again", removing, the count labels, Stop, every refusal while
// busy, and the list handed to the save job.

#include "desktop/message_boxes.h"
#include "pages/file_list_page.h"
#include "pages/file_search.h"
#include "resources/resource_ids.h"
#include "wizard_fakes.h"

#include "platform/run_state.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QItemSelectionModel>
#include <QProgressBar>
#include <QTableView>
#include <QTest>

#include <thread>

using namespace kavero;

namespace {
// Suffix of the one-file duplicate notice. Tests expect the notice text to be the file's path
// followed directly by this suffix, with nothing between them.
const QString kDup = QStringLiteral("already exist in the list.");
}

// Qt Test fixture. `init` builds a fresh fake wizard environment and a created, shown page before
// each test function and each data row. `cleanup` destroys the page first and the environment
// after it.
class TestFileListPage : public QObject {
    Q_OBJECT
    std::unique_ptr<CWizardTestEnv> m_env;
    std::unique_ptr<COrvelMultiplePDFFilesDlg> m_page;

    COrvelMultiplePDFFilesDlg& Page() { return *m_page; }
    // Records every message the page shows, with its owner, text, buttons and report. Tests queue
    // answers here and hook `m_fnWhileOpen` to act while a box is open.
    CScriptedMessageBox& Boxes() { return m_env->m_boxes; }

    // Returns the absolute path of a new file under the environment's temporary folder.
    // `searchCountsOverThePagesLife` relies on this, since it expects `m_tmp.path() +
    // "/one/a.pdf"` for `File("one/a.pdf")`.
    QString File(const QString& relative) { return m_env->MakeFile(relative); }

    // Queues `paths` as the next answer of the fake open-files chooser, clicks Add, then waits for
    // the worker. An empty list stands for a cancelled chooser.
    void Add(const QStringList& paths)
    {
        m_env->m_desktop.m_queueOpenFiles.push_back(paths);
        Page().ClickControl(IDC_ADD_FILES);
        // A failing `QVERIFY` here returns only from this helper. The test is still marked failed,
        // but the calling test goes on past this point.
        QVERIFY(WaitFor([&] { return !Page().IsBusy(); }));
        // Lets events posted before the page went idle be handled, so the caller's checks see the
        // final list and labels.
        QCoreApplication::processEvents();
    }

    // Same flow as `Add`, but for the folder chooser. An empty string stands for a cancelled
    // chooser.
    void Search(const QString& folder)
    {
        m_env->m_desktop.m_queueFolders.push_back(folder);
        Page().ClickControl(IDC_SEARCH_FILES);
        QVERIFY(WaitFor([&] { return !Page().IsBusy(); }));
        QCoreApplication::processEvents();
    }

    // Replaces the selection with whole rows, one per index. An empty list leaves nothing
    // selected, which is the "none selected" case of `removeFiles`.
    void Select(const QList<int>& rows)
    {
        QTableView* view = Page().ListView();
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // The state every finished operation must leave behind. Next is shown, and Stop, progress bar,
    // wait label and current-file label are hidden. The count caption and count show only for a
    // non-empty list; for example two listed files give the text "2", and none gives an empty
    // string.
    void CheckIdle()
    {
        QVERIFY(!Page().IsBusy());
        QVERIFY(Page().IsControlVisible(IDC_NEXT));
        QVERIFY(!Page().IsControlVisible(IDC_STOP));
        QVERIFY(!Page().IsControlVisible(IDC_PROGRESS));
        QVERIFY(!Page().IsControlVisible(IDC_WAIT_LABEL));
        QVERIFY(!Page().IsControlVisible(IDC_CURRENT_FILE));
        const int count = int(Page().ListedPaths().size());
        QCOMPARE(Page().IsControlVisible(IDC_COUNT_CAPTION), count > 0);
        QCOMPARE(Page().IsControlVisible(IDC_COUNT), count > 0);
        QCOMPARE(Page().GetDlgItemText(IDC_COUNT), count ? QString::number(count) : QString());
    }

private slots:
    // The environment is created before the page, so the page is built while the fakes exist.
    // `Create` must succeed, and the page must be shown for the visibility checks to mean
    // anything.
    void init()
    {
        m_env = std::make_unique<CWizardTestEnv>();
        m_page = std::make_unique<COrvelMultiplePDFFilesDlg>(nullptr);
        QVERIFY(m_page->Create());
        m_page->ShowPageAt(QPoint(0, 0));
    }
    void cleanup()
    {
        m_page.reset();
        m_env.reset();
    }

    // Checks the page's first look: no files, so `CheckIdle` expects the count hidden and empty.
    // Extended selection of whole rows is what `Select` and the remove tests rely on.
    void opensIdleAndEmpty()
    {
        CheckIdle();
        QCOMPARE(Page().GetDlgItemText(IDC_COUNT_CAPTION), QString("Total files:"));
        QCOMPARE(Page().GetDlgItemText(IDC_WAIT_LABEL), QString("Please wait while process is running....."));
        QTableView* view = Page().ListView();
        QCOMPARE(view->model()->headerData(0, Qt::Horizontal).toString(), QString("File Name"));
        QCOMPARE(view->columnWidth(0), 600);
        QCOMPARE(view->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(view->showGrid());
    }

    // Files keep the order they were given in, even across subfolders.
    void addFilesAppendsInOrder()
    {
        const QString a = File("a.pdf"), b = File("sub/b.pdf");
        Add({a, b});
        QCOMPARE(Page().ListedPaths(), (QStringList{a, b}));
        // The file chooser gets no owner, unlike the folder chooser, which
        // `searchFindsPdfFilesInEveryCase` expects to be owned by the page.
        QCOMPARE(m_env->m_desktop.m_pLastOwner, nullptr);
        QCOMPARE(m_env->m_desktop.m_strLastFilter, QString("PDF File(s) (*.pdf)"));
        QVERIFY(Boxes().Boxes().empty());
        CheckIdle();
        QCOMPARE(Page().GetDlgItemText(IDC_COUNT), QString("2"));
        const QModelIndex first = Page().ListView()->model()->index(0, 0);
        // Each row carries an icon in its decoration role.
        QVERIFY(!first.data(Qt::DecorationRole).value<QIcon>().isNull());
    }

    // An empty chooser answer adds nothing, shows no message and ends idle.
    void cancelledChooserLeavesThePageIdle()
    {
        Add({});
        CheckIdle();
        QVERIFY(Page().ListedPaths().isEmpty());
        QVERIFY(Boxes().Boxes().empty());
    }

    // Each row: the files of successive add operations (keys into a, A, b),
    // the "Do not show again" answers, and what must result.
    // Duplicates are files, not spellings: on Linux report.pdf and
    // Report.pdf are two files, a link to a listed file is that file. Each
    // operation says its duplicates once, at its end.
    void duplicates_data()
    {
        // Each inner list is one `Add` call, and its keys are mapped to paths by `path` below.
        QTest::addColumn<QList<QStringList>>("operations");
        QTest::addColumn<QStringList>("notices");  // "a": the one-file text; "2: a b": the count, details
        // Expected list contents, in order, after all operations.
        QTest::addColumn<QStringList>("listed");
        // The second copy in the same add is dropped and named once in a one-file notice.
        QTest::newRow("same path twice in one add") << QList<QStringList>{{"a", "a"}} << QStringList{"a"}
                                                    << QStringList{"a"};
        QTest::newRow("paths differing in case are two files")
            << QList<QStringList>{{"a", "A"}} << QStringList{} << QStringList{"a", "A"};
        // The link resolves to the listed `a`, so the link is dropped and its own spelling, not
        // `a`'s, is named in the notice.
        QTest::newRow("a link to a listed file is that file")
            << QList<QStringList>{{"a", "link"}} << QStringList{"link"} << QStringList{"a"};
        QTest::newRow("listed by an earlier add") << QList<QStringList>{{"a"}, {"b", "a"}} << QStringList{"a"}
                                                  << QStringList{"a", "b"};
        // The second add repeats `a` twice and `b` once: three duplicate entries but two files.
        // The notice counts 2 and lists each file once.
        QTest::newRow("several duplicates: one notice, each file once")
            << QList<QStringList>{{"a", "b"}, {"a", "b", "a"}} << QStringList{"2: a b"} << QStringList{"a", "b"};
        // Two adds each meet a duplicate of `a`, so two separate notices name `a`.
        QTest::newRow("each operation its own notice")
            << QList<QStringList>{{"a", "a"}, {"a"}} << QStringList{"a", "a"} << QStringList{"a"};
    }
    void duplicates()
    {
        QFETCH(QList<QStringList>, operations);
        QFETCH(QStringList, notices);
        QFETCH(QStringList, listed);
        // All three files live in one folder. `A.pdf` differs from `a.pdf` only by case, which on
        // a case-sensitive file system makes it a separate file.
        const QString a = File("dup/a.pdf");
        const QString upper = File("dup/A.pdf");
        const QString b = File("dup/b.pdf");
        const QString link = m_env->m_tmp.path() + "/dup/link.pdf";
        // Creates a symbolic link to `a`. The row about links depends on this succeeding.
        QVERIFY(QFile::link(a, link));
        auto path = [&](const QString& key) {
            // Any key other than "a", "A" or "link" maps to `b`.
            return key == "a" ? a : key == "A" ? upper : key == "link" ? link : b;
        };
        for (const QStringList& op : operations) {
            QStringList paths;
            for (const QString& key : op) paths << path(key);
            Add(paths);
        }
        // One box per expected notice, and no other messages.
        QCOMPARE(Boxes().Boxes().size(), std::size_t(notices.size()));
        for (int i = 0; i < notices.size(); ++i) {
            const CScriptedMessageBox::Shown& shown = Boxes().Boxes()[std::size_t(i)];
            // Every duplicate notice is a report box owned by the page.
            QVERIFY(shown.m_bReport);
            QCOMPARE(shown.m_pOwner, &Page());
            // "a" splits into one part, giving a one-file notice with no details. "2: a b" splits
            // into ["2:", "a", "b"]: the count is `parts.size() - 1 = 2` and the details are `a`
            // and `b`, one per line. The "2:" token itself is never compared.
            const QStringList parts = notices[i].split(' ');
            if (parts.size() == 1) {
                QCOMPARE(shown.m_strText, path(parts[0]) + kDup);
                QVERIFY(shown.m_report.m_strDetails.isEmpty());
            } else {
                QCOMPARE(shown.m_strText, QString("%1 files already exist in the list and were not added again.")
                                              .arg(parts.size() - 1));
                QStringList details;
                for (int k = 1; k < parts.size(); ++k) details << path(parts[k]);
                QCOMPARE(shown.m_report.m_strDetails, details.join('\n'));
            }
        }
        QStringList expectedList;
        for (const QString& key : listed) expectedList << path(key);
        QCOMPARE(Page().ListedPaths(), expectedList);
        CheckIdle();
    }

    // A missing path in an add gives the plain not-valid text with no path in front, one box owned
    // by the page. The valid file in the same add is still listed.
    void missingFileIsReported()
    {
        const QString a = File("a.pdf");
        Add({m_env->m_tmp.path() + "/gone.pdf", a});
        QCOMPARE(Boxes().Texts(), QStringList{"Selected file is not valid."});
        QCOMPARE(Boxes().Boxes()[0].m_pOwner, &Page());
        QCOMPARE(Page().ListedPaths(), QStringList{a});
    }

    // The C++ literal `"/C:\\\\root.pdf"` holds two backslashes, while `File` creates a name with
    // one. The page must collapse the doubled backslash so the listed path names the created file.
    void fileInTheRootOfADriveGetsOneSeparator()
    {
        // On this system the backslash is part of a name, so the cleaned path
        // names a real file.
        const QString cleaned = File("C:\\root.pdf");
        Add({m_env->m_tmp.path() + "/C:\\\\root.pdf"});
        QCOMPARE(Page().ListedPaths(), QStringList{cleaned});
    }

    // Matches the extension `pdf` in any letter case, recursing into subfolders. `a.pdf.bak`, an
    // extensionless file named `pdf`, and `.txt` files are not listed.
    void searchFindsPdfFilesInEveryCase()
    {
        const QString a = File("tree/a.pdf"), b = File("tree/B.PDF"), c = File("tree/sub/c.Pdf");
        File("tree/a.pdf.bak");
        File("tree/pdf");
        File("tree/notes.txt");
        // Two trailing spaces on the chosen folder; the search still finds the folder.
        Search(m_env->m_tmp.path() + "/tree  ");  // white space around the chosen folder is trimmed
        QStringList listed = Page().ListedPaths();
        // Both lists are sorted because the walk's order is the file system's.
        listed.sort();
        QStringList expected{a, b, c};
        expected.sort();
        QCOMPARE(listed, expected);
        QCOMPARE(Page().FoundCount(), 3);
        QCOMPARE(int(Page().FoundFiles().size()), 3);
        QCOMPARE(m_env->m_desktop.m_strLastTitle, QString("Select folder to search file(s)"));
        QCOMPARE(m_env->m_desktop.m_pLastOwner, &Page());
        QVERIFY(Boxes().Boxes().empty());
        CheckIdle();
        // The progress bar ends at the number of files found, here 3.
        QCOMPARE(Page().Item<QProgressBar>(IDC_PROGRESS)->value(), 3);
    }

    // `FoundCount` adds up over every search the page runs. Two searches of one file give 2, while
    // the second find is a duplicate and the list stays at 1.
    void searchCountsOverThePagesLife()
    {
        File("one/a.pdf");
        Search(m_env->m_tmp.path() + "/one");
        Search(m_env->m_tmp.path() + "/one");  // all duplicates now
        QCOMPARE(Page().FoundCount(), 2);
        QCOMPARE(Page().ListedPaths().size(), 1);
        QCOMPARE(Boxes().Texts(), QStringList{m_env->m_tmp.path() + "/one/a.pdf" + kDup});
    }

    // A dangling link ending in `.pdf` is found by the walk but cannot be opened. A search's
    // not-valid message starts with the file's path, unlike an add's. Nothing is listed.
    void searchReportsAVanishedFileWithItsPath()
    {
        QDir().mkpath(m_env->m_tmp.path() + "/links");
        const QString link = m_env->m_tmp.path() + "/links/gone.pdf";
        std::filesystem::create_symlink("/nonexistent/kavero.pdf", link.toStdString());
        Search(m_env->m_tmp.path() + "/links");
        QCOMPARE(Boxes().Texts(), QStringList{link + "Selected file is not valid."});
        QVERIFY(Page().ListedPaths().isEmpty());
    }

    // A search finding more files than one batch carries: the rows come in
    // insertions of many files each, every one appended after the last, and
    // the list ends up as the walk found the files.
    void largeSearchFillsTheListInOrderedBatches()
    {
        const QString root = m_env->m_tmp.path() + "/large";
        // Every ninth file (i % 9 == 0) is a `.txt`: 50 of the 450 indices in each folder, leaving
        // 400 PDFs per folder and 4800 in all, which is `12 * 450 * 8 / 9`.
        const int folders = 12, perFolder = 450;
        for (int f = 0; f < folders; ++f) {
            const QString folder = QString("%1/f%2").arg(root).arg(f);
            QVERIFY(QDir().mkpath(folder));
            for (int i = 0; i < perFolder; ++i) {
                QFile file(QString("%1/%2.%3").arg(folder).arg(i).arg(i % 9 == 0 ? "txt" : "pdf"));
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
        }
        QAbstractItemModel* model = Page().ListView()->model();
        int insertions = 0;
        bool appended = true;
        // `appended` stays true only if every insertion ends at the current last row, that is,
        // rows are only ever added at the end.
        connect(model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex&, int first, int last) {
            ++insertions;
            appended = appended && last == model->rowCount() - 1 && first <= last;
        });
        Search(root);
        QStringList found;
        for (const auto& p : Page().FoundFiles()) found << QString::fromStdString(p.string());
        QCOMPARE(found.size(), folders * perFolder * 8 / 9);
        QCOMPARE(Page().ListedPaths(), found);
        QVERIFY(appended);
        // More than zero insertions, but fewer than found files, so at least one insertion carried
        // several rows.
        QVERIFY(insertions > 0 && insertions < found.size());
        QCOMPARE(Page().Item<QProgressBar>(IDC_PROGRESS)->value(), found.size());
        // The current-file label is left showing the last file the walk found.
        QCOMPARE(Page().GetDlgItemText(IDC_CURRENT_FILE), found.last());
        QVERIFY(Boxes().Boxes().empty());
        CheckIdle();
    }

    // Each message of a search shows over the list as it stands up to the
    // file it names: everything found before that file is already a row.
    void searchMessagesSeeTheListUpToTheirFile()
    {
        const QString root = m_env->m_tmp.path() + "/seen";
        QVERIFY(QDir().mkpath(root));
        for (int i = 0; i < 300; ++i) File(QString("seen/%1.pdf").arg(i));
        const QString gone = root + "/gone.pdf";
        std::filesystem::create_symlink("/nonexistent/kavero.pdf", gone.toStdString());
        // The walk's order is the file system's; a first walk learns it.
        std::atomic<int> busy{1};
        std::vector<std::filesystem::path> walk;
        // Runs the same walk directly to learn its order: 300 real PDFs plus the dangling link
        // give 301 entries.
        SearchFolderForFiles(root.toStdString(), "pdf", busy, walk);
        QStringList order;
        for (const auto& p : walk) order << QString::fromStdString(p.string());
        QCOMPARE(order.size(), 301);
        // Picks the file at walk position 150, or 151 if 150 is the dangling link, so the
        // pre-added file is a real PDF in the middle of the walk.
        const QString known = order[order[150] == gone ? 151 : 150];
        // Listing it now makes the search meet it as a duplicate partway through.
        Add({known});

        QStringList texts;
        QList<QStringList> listedWhenShown;
        // While each box is open, records its text and a snapshot of the list at that moment.
        Boxes().m_fnWhileOpen = [&](const CScriptedMessageBox::Shown& shown) {
            texts << shown.m_strText;
            listedWhenShown << Page().ListedPaths();
        };
        Search(root);
        // The vanished file is said as the walk reaches it, over the list up
        // to it; the duplicate once at the end, over the whole list.
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts[0], gone + QString("Selected file is not valid."));
        // The list when the not-valid box opens holds the pre-added file, then every walked file
        // before the dangling link. The pre-added file is skipped in walk order, since it was not
        // listed a second time.
        QStringList expected{known};
        for (const QString& path : order) {
            if (path == gone) break;
            if (path != known) expected << path;
        }
        QCOMPARE(listedWhenShown[0], expected);
        QCOMPARE(texts[1], known + kDup);
        // The duplicate notice comes at the end, over all 300 real files: the pre-added one plus
        // the 299 others.
        QCOMPARE(listedWhenShown[1].size(), 300);
        QCOMPARE(Page().ListedPaths().size(), 300);
        CheckIdle();
    }

    void searchWithoutAFolderChangesNothing_data()
    {
        QTest::addColumn<QString>("answer");
        // An empty answer is a cancelled chooser.
        QTest::newRow("cancelled") << "";
        QTest::newRow("a file, not a folder") << "FILE";
        QTest::newRow("missing folder") << "/nonexistent/kavero";
    }
    void searchWithoutAFolderChangesNothing()
    {
        QFETCH(QString, answer);
        // "FILE" is replaced by the path of a real file, so the chooser returns something that is
        // not a folder.
        if (answer == "FILE") answer = File("plain.pdf");
        Search(answer);
        CheckIdle();
        QVERIFY(Page().ListedPaths().isEmpty());
        QVERIFY(Boxes().Boxes().empty());
    }

    void removeFiles_data()
    {
        QTest::addColumn<int>("listSize");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QList<int>>("remaining");
        // The expected message; an empty one means no box at all.
        QTest::addColumn<QString>("message");
        QTest::newRow("two of three selected") << 3 << QList<int>{0, 2} << QList<int>{1} << "";
        QTest::newRow("all three selected") << 3 << QList<int>{0, 1, 2} << QList<int>{} << "";
        // Removing two separate runs of neighbouring rows (0–1 and 3–5) from 7 leaves rows 2 and
        // 6.
        QTest::newRow("two runs of neighbours") << 7 << QList<int>{0, 1, 3, 4, 5} << QList<int>{2, 6} << "";
        QTest::newRow("last row alone") << 4 << QList<int>{3} << QList<int>{0, 1, 2} << "";
        QTest::newRow("none selected") << 3 << QList<int>{} << QList<int>{0, 1, 2} << "No file(s) selected to remove.";
        QTest::newRow("empty list") << 0 << QList<int>{} << QList<int>{}
                                    << "No file(s) is present in the list to remove.";
    }
    void removeFiles()
    {
        QFETCH(int, listSize);
        QFETCH(QList<int>, selected);
        QFETCH(QList<int>, remaining);
        QFETCH(QString, message);
        QStringList files;
        for (int i = 0; i < listSize; ++i) files << File(QString("r/%1.pdf").arg(i));
        // An empty list needs no add; `Add({})` would only act out a cancelled chooser.
        if (listSize) Add(files);
        Select(selected);
        Page().ClickControl(IDC_REMOVE_FILES);
        QCOMPARE(Boxes().Texts(), message.isEmpty() ? QStringList() : QStringList{message});
        QStringList expected;
        for (int i : remaining) expected << files[i];
        QCOMPARE(Page().ListedPaths(), expected);
        CheckIdle();
    }

    // Removed files are forgotten for duplicate checks. Re-adding 4, 0 and 2 flags only file 0,
    // which is still listed, and appends 4 then 2.
    void removedFilesCanBeAddedAgain()
    {
        QStringList files;
        for (int i = 0; i < 5; ++i) files << File(QString("again/%1.pdf").arg(i));
        Add(files);
        Select({1, 2, 4});
        Page().ClickControl(IDC_REMOVE_FILES);
        QCOMPARE(Page().ListedPaths(), (QStringList{files[0], files[3]}));
        Add({files[4], files[0], files[2]});
        QCOMPARE(Boxes().Texts(), QStringList{files[0] + kDup});
        QCOMPARE(Page().ListedPaths(), (QStringList{files[0], files[3], files[4], files[2]}));
        CheckIdle();
    }

    // Remove All asks first when it would throw away more than one file.
    void removeAll_data()
    {
        QTest::addColumn<int>("files");
        // Queued for every row but used only when the page asks. With one file the queued No is
        // never consumed, yet the list is cleared.
        QTest::addColumn<int>("answer");  // MessageAnswer, when asked
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("cleared");
        // An empty list gives its own message and no question.
        QTest::newRow("empty list") << 0 << int(MessageAnswer::Yes)
                                    << QStringList{"No file is present in the list to remove"} << true;
        QTest::newRow("one file: no question") << 1 << int(MessageAnswer::No) << QStringList{} << true;
        QTest::newRow("three files, Yes") << 3 << int(MessageAnswer::Yes)
                                          << QStringList{"Remove all 3 files from the list?"} << true;
        QTest::newRow("three files, No") << 3 << int(MessageAnswer::No)
                                         << QStringList{"Remove all 3 files from the list?"} << false;
    }
    void removeAll()
    {
        QFETCH(int, files);
        QFETCH(int, answer);
        QFETCH(QStringList, texts);
        QFETCH(bool, cleared);
        for (int i = 0; i < files; ++i) File(QString("all/%1.pdf").arg(i));
        // Filled by search, not add, so `FoundFiles` is also filled and the `cleared` check on it
        // means something.
        if (files > 0) Search(m_env->m_tmp.path() + "/all");
        // Drops boxes from the setup search so only Remove All's boxes are compared.
        Boxes().Clear();
        Boxes().QueueAnswer(MessageAnswer(answer));
        Page().ClickControl(IDC_REMOVE_ALL);
        QCOMPARE(Boxes().Texts(), texts);
        // Only rows that asked a question expect Yes/No buttons and the question icon.
        if (!texts.isEmpty() && files > 1) {
            QCOMPARE(Boxes().Boxes()[0].m_buttons, MessageButtons::YesNo);
            QCOMPARE(Boxes().Boxes()[0].m_kind, MessageKind::Question);
        }
        QCOMPARE(Page().ListedPaths().isEmpty(), cleared);
        QCOMPARE(Page().FoundFiles().empty(), cleared);
        CheckIdle();
    }

    // While a folder is searched, the page says which folder it is in and
    // how many files it found so far.
    void searchShowsItsWork()
    {
        // 40 PDFs spread over four subfolders, `d0` to `d3`.
        for (int i = 0; i < 40; ++i) File(QString("walk/d%1/%2.pdf").arg(i % 4).arg(i));
        QStringList shownTexts;
        m_env->m_desktop.m_queueFolders.push_back(m_env->m_tmp.path() + "/walk");
        Page().ClickControl(IDC_SEARCH_FILES);
        // Read straight after the click: the label already shows the chosen folder with zero files
        // found.
        shownTexts << Page().GetDlgItemText(IDC_CURRENT_FILE);
        QVERIFY(WaitFor([&] {
            shownTexts << Page().GetDlgItemText(IDC_CURRENT_FILE);
            return !Page().IsBusy();
        }));
        QCOMPARE(shownTexts.front(), SearchProgressText(m_env->m_tmp.path() + "/walk", 0));
        // One file takes the singular word and twelve the plural; the folder is quoted.
        QCOMPARE(SearchProgressText("/data/in", 1), QString("Searching \"/data/in\": 1 PDF file found"));
        QCOMPARE(SearchProgressText("/data/in", 12), QString("Searching \"/data/in\": 12 PDF files found"));
        QCOMPARE(Page().ListedPaths().size(), 40);
        CheckIdle();
    }

    // A Stop question about work that has ended meanwhile closes itself and
    // stops nothing.
    void stopQuestionClosesItselfWhenTheWorkEnds()
    {
        // The hook waits for the search to end while the Stop question is still open, so the work
        // ends under the box.
        for (int i = 0; i < 200; ++i) File(QString("ends/%1.pdf").arg(i));
        Boxes().QueueAnswer(MessageAnswer::Yes);  // never given: the box closed itself first
        Boxes().m_fnWhileOpen = [&](const CScriptedMessageBox::Shown&) {
            QVERIFY(WaitFor([&] { return !Page().IsBusy(); }));
        };
        m_env->m_desktop.m_queueFolders.push_back(m_env->m_tmp.path() + "/ends");
        Page().ClickControl(IDC_SEARCH_FILES);
        Page().ClickControl(IDC_STOP);
        QVERIFY(WaitFor([&] { return !Page().IsBusy(); }));
        QCoreApplication::processEvents();
        QCOMPARE(Boxes().Texts(), QStringList{"Are you sure to stop the running process?"});
        // The box reports it closed itself; nothing was stopped, so all 200 files are listed.
        QVERIFY(Boxes().Boxes()[0].m_bClosedItself);
        QCOMPARE(Page().ListedPaths().size(), 200);
        CheckIdle();
    }

    // The real boxes: a question closes itself when its work ends, and a
    // long path wraps instead of widening the box past the screen.
    void realQuestionClosesItself()
    {
        // Uses the real message boxes instead of the scripted ones.
        CQtMessageBox boxes;
        bool working = true;
        // After 200 ms the predicate turns false. `AskWhile` must keep events running for this
        // timer to fire.
        QTimer::singleShot(200, [&] { working = false; });
        const MessageAnswer answer = boxes.AskWhile(&Page(), "Are you sure to stop the running process?",
                                                    [&] { return working; });
        // A question that closes itself because its work ended answers No.
        QCOMPARE(answer, MessageAnswer::No);
        QVERIFY(!working);
    }
    void realBoxesWrapLongPaths_data()
    {
        QTest::addColumn<QString>("text");
        // A path of about 400 characters: twelve repeats of a 33-character folder name.
        const QString deep = "/home/user/" + QString("a-folder-with-a-rather-long-name/").repeated(12) + "report.pdf";
        QTest::newRow("a long path") << deep + QString(kDup);
        QTest::newRow("a long name without separators") << QString("x").repeated(400) + ".pdf";
        QTest::newRow("a long path in a sentence")
            << QString("The repaired PDF file could not be saved: the folder \"%1\" cannot be written.").arg(deep);
    }
    void realBoxesWrapLongPaths()
    {
        QFETCH(QString, text);
        std::unique_ptr<QMessageBox> box(CQtMessageBox::Build(&Page(), text, MessageButtons::Ok,
                                                              MessageKind::Information));
        box->adjustSize();
        // The box must not grow wider than 900 pixels; on failure the message shows the actual
        // width.
        QVERIFY2(box->width() <= 900, qPrintable(QString::number(box->width())));
        // Nothing is lost: the text less its break opportunities is the text.
        QCOMPARE(box->text().remove(QChar(0x200B)), text);
        CSaveReport report;
        report.m_strText = text;
        report.m_strDetails = text + "\n" + text;
        report.m_strFolder = "/out";
        // A report with a folder and `m_bOfferOtherFolder` set must offer both the open-folder and
        // choose-other-folder buttons.
        report.m_bOfferOtherFolder = true;
        std::unique_ptr<QMessageBox> reportBox(CQtMessageBox::BuildReport(&Page(), report));
        QCOMPARE(reportBox->detailedText(), report.m_strDetails);
        QStringList buttons;
        for (QAbstractButton* button : reportBox->buttons()) buttons << button->text();
        QVERIFY2(buttons.contains(kOpenFolderText) && buttons.contains(kChooseOtherFolderText), qPrintable(buttons.join(',')));
    }

    // Next on an empty list is refused with a message and creates no mode page.
    void nextNeedsFiles()
    {
        Page().ClickControl(IDC_NEXT);
        QCOMPARE(Boxes().Texts(), QStringList{"Please add PDF file(s) to continue the recovery process."});
        QCOMPARE(Page().ModePage(), nullptr);
    }

    // Every command that must wait is refused with its own message, both
    // while the chooser of an add is open and while its worker runs.
    void refusalsWhileBusy_data()
    {
        QTest::addColumn<bool>("duringWorker");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("message");
        const struct {
            const char* name;
            int id;
            const char* message;
            // Next is hidden while the worker runs, as `refusalsWhileBusy` also checks, so it gets
            // only a chooser-open row. That makes 8 chooser rows and 7 worker rows.
            bool visibleWhileWorking;
        } rows[] = {
            {"Add files", IDC_ADD_FILES, "Please stop the running process to add file(s) in the list.", true},
            {"Search files", IDC_SEARCH_FILES, "Please stop the running process to search file(s) in the selected folder.", true},
            {"Remove files", IDC_REMOVE_FILES, "Please stop the running process to remove file(s) from the list.", true},
            {"Remove All", IDC_REMOVE_ALL, "Please stop the running process to remove file(s) from the list.", true},
            {"Back", IDC_BACK, "Please wait while process is running....", true},
            {"Next", IDC_NEXT, "Please wait while process is running....", false},
            {"Close", IDC_CLOSE, "Please wait while process is running....", true},
            {"title-bar close", IDC_TITLE_CLOSE, "Please wait while process is running....", true},
        };
        for (const auto& r : rows) {
            // Every command is tried while the add's chooser is open.
            QTest::newRow(QByteArray("chooser open: ") + r.name) << false << r.id << QString(r.message);
            if (r.visibleWhileWorking)
                QTest::newRow(QByteArray("worker running: ") + r.name) << true << r.id << QString(r.message);
        }
    }
    void refusalsWhileBusy()
    {
        QFETCH(bool, duringWorker);
        QFETCH(int, id);
        QFETCH(QString, message);
        const QString a = File("busy/a.pdf");
        const QString gone = m_env->m_tmp.path() + "/busy/gone.pdf";
        Add({a});
        Boxes().Clear();
        // Adding a missing file makes the worker open a not-valid box. While it is open, the page
        // is busy with Stop shown and Next hidden.
        if (duringWorker) {
            // The worker waits while its message about a missing file is open.
            bool pressed = false;
            Boxes().m_fnWhileOpen = [&](const CScriptedMessageBox::Shown& shown) {
                // The refusal opens a box of its own, which runs this hook again. The text check
                // and `pressed` make the control be clicked only once.
                if (shown.m_strText != QString(kNotValidText) || pressed) return;
                pressed = true;
                QVERIFY(Page().IsBusy());
                QVERIFY(Page().IsControlVisible(IDC_STOP));
                QVERIFY(!Page().IsControlVisible(IDC_NEXT));
                Page().ClickControl(id);
            };
            Add({gone});
            QVERIFY(pressed);
            // The not-valid box first, then the refusal nested inside it.
            QCOMPARE(Boxes().Texts(), (QStringList{QString(kNotValidText), message}));
        } else {
            // Runs inside the fake chooser while it is open.
            m_env->m_desktop.m_fnWhileChooserOpen = [&] {
                QVERIFY(Page().IsBusy());
                Page().ClickControl(id);
            };
            Add({});
            QCOMPARE(Boxes().Texts(), QStringList{message});
            // One chooser call from the setup `Add({a})` and one from `Add({})`. The clicked Add
            // inside the chooser opened none.
            QCOMPARE(m_env->m_desktop.m_nChooserCalls, 2);  // no second chooser was opened
        }
        // Back, Close and title-bar close were refused: the page is still shown, no quit was
        // posted and no mode page exists.
        QVERIFY(Page().isVisible());
        QCOMPARE(m_env->m_desktop.m_nQuitPosts, 0);
        QCOMPARE(Page().ModePage(), nullptr);
        QCOMPARE(Page().ListedPaths(), QStringList{a});
        CheckIdle();
    }

    // Stop is confirmed while the message about a vanished file is open;
    // the search ends before its next new file, and keeps what it added.
    void stopDuringASearch_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("Yes: stopped") << int(MessageAnswer::Yes);
        QTest::newRow("No: goes on") << int(MessageAnswer::No);
    }
    void stopDuringASearch()
    {
        QFETCH(int, answer);
        QStringList all;
        for (int i = 0; i < 6; ++i) all << File(QString("stop/%1.pdf").arg(i));
        const QString gone = m_env->m_tmp.path() + "/stop/gone.pdf";
        // The dangling link gives one not-valid box partway through the walk of 6 real files.
        std::filesystem::create_symlink("/nonexistent/kavero.pdf", gone.toStdString());
        Boxes().m_fnWhileOpen = [&](const CScriptedMessageBox::Shown& shown) {
            // Only the vanished file's box acts: it queues the answer, then clicks Stop, which
            // asks the question while the first box is open.
            if (!shown.m_strText.startsWith(gone)) return;
            Boxes().QueueAnswer(MessageAnswer(answer));
            Page().ClickControl(IDC_STOP);
        };
        Search(m_env->m_tmp.path() + "/stop");
        QStringList expected;
        // `FoundFiles` includes the dangling link. With Yes, the list holds the files walked
        // before it; with No, every real file.
        for (const auto& p : Page().FoundFiles()) {
            const QString path = QString::fromStdString(p.string());
            if (path == gone) {
                if (MessageAnswer(answer) == MessageAnswer::Yes) break;
                continue;
            }
            expected << path;
        }
        QCOMPARE(Page().ListedPaths(), expected);
        // The answer No leaves the search running to the end, so all 6 real files are listed.
        QCOMPARE(Page().ListedPaths().size(), MessageAnswer(answer) == MessageAnswer::Yes ? expected.size() : 6);
        QCOMPARE(Boxes().Texts(), (QStringList{gone + QString(kNotValidText), "Are you sure to stop the running process?"}));
        QCOMPARE(Boxes().Boxes()[1].m_buttons, MessageButtons::YesNo);
        // The question was answered, not closed by itself.
        QVERIFY(!Boxes().Boxes()[1].m_bClosedItself);
        CheckIdle();
    }

    void listIsHandedToTheSaveJob()
    {
        // The page registers itself as the run state's file list while it exists.
        QCOMPARE(RunState().m_pFileList, static_cast<IFileList*>(&Page()));
        const QString a = File("h/a.pdf"), b = File("h/b.pdf");
        Add({a, b});
        std::vector<std::filesystem::path> seen;
        // `FilePaths` is read from a separate thread and returns the paths in list order.
        std::thread reader([&] { seen = RunState().m_pFileList->FilePaths(); });  // as the save job's worker does
        reader.join();
        QCOMPARE(seen, (std::vector<std::filesystem::path>{a.toStdString(), b.toStdString()}));
        m_page.reset();
        // Destroying the page clears the registration.
        QCOMPARE(RunState().m_pFileList, nullptr);
    }
};

QTEST_MAIN(TestFileListPage)
#include "tst_file_list_page.moc"
