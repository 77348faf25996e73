// SPDX-License-Identifier: AGPL-3.0-or-later
// Headless pieces of the wizard: the folder search, chosen-path clean-up,
// dialog-unit conversion and the page template data.

#include "pages/file_search.h"
#include "resources/resource_ids.h"
#include "widgets/dialog_units.h"
#include "widgets/page_template.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace kavero;

namespace {
// Creates an empty file at a path relative to root, making any missing parent folders first so
// that rows such as "sub/deeper/low.PDF" work. Opening with WriteOnly is what creates the file,
// and the QFile closes it when it goes out of scope. A failed QVERIFY here returns from this
// helper only, but QTest still records the failure.
void Touch(const QDir& root, const QString& relative)
{
    const QString path = root.filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// Turns the found paths into paths relative to root and sorts them. Each row's expected list is
// written in sorted order, so the comparison does not depend on the order in which the search met
// the files.
QStringList Relative(const QDir& root, const std::vector<std::filesystem::path>& found)
{
    QStringList out;
    for (const auto& p : found) out << root.relativeFilePath(QString::fromStdString(p.string()));
    out.sort();
    return out;
}
}  // namespace

class TestFileSearch : public QObject {
    Q_OBJECT
private slots:
    // Each row lists the files to create under a fresh folder and the relative paths that a search
    // for "pdf" must report. Together the rows pin the match rule: the text after the last dot
    // must equal the extension, ignoring case. So "B.PDF" and "report.v2.pdf" match, while
    // "d.pdf.bak", "h.pdfx" and a bare "pdf" do not.
    void search_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("lower case") << QStringList{"a.pdf"} << QStringList{"a.pdf"};
        QTest::newRow("upper and mixed case") << QStringList{"B.PDF", "c.Pdf"} << QStringList{"B.PDF", "c.Pdf"};
        QTest::newRow("backup copy skipped") << QStringList{"d.pdf.bak", "e.pdf"} << QStringList{"e.pdf"};
        QTest::newRow("names without a dot skipped") << QStringList{"pdf", "readme", "f.pdf"} << QStringList{"f.pdf"};
        QTest::newRow("other extensions skipped") << QStringList{"g.txt", "h.pdfx", "i.xpdf"} << QStringList{};
        QTest::newRow("text after the last dot") << QStringList{"report.v2.pdf", "archive.pdf.zip"}
                                                 << QStringList{"report.v2.pdf"};
        QTest::newRow("subfolders, depth first") << QStringList{"top.pdf", "sub/mid.pdf", "sub/deeper/low.PDF", "sub/x.doc"}
                                                 << QStringList{"sub/deeper/low.PDF", "sub/mid.pdf", "top.pdf"};
        // Only files are reported. The search walks into the folder "box.pdf" for its contents but
        // never lists the folder itself, even though its name matches.
        QTest::newRow("folder named like a pdf is searched, not listed") << QStringList{"box.pdf/in.pdf"}
                                                                          << QStringList{"box.pdf/in.pdf"};
        QTest::newRow("empty folder") << QStringList{} << QStringList{};
    }
    void search()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, expected);
        QTemporaryDir tmp;
        const QDir root(tmp.path());
        for (const QString& f : files) Touch(root, f);
        // A nonzero busy lets the search run. searchStopsWhenBusyIsCleared shows that zero stops
        // it before it reports anything.
        std::atomic<int> busy{1};
        std::vector<std::filesystem::path> found;
        // The return value counts the files this call added. Here found starts empty, so the count
        // must equal the length of the expected list.
        const int count = SearchFolderForFiles(tmp.path().toStdString(), "pdf", busy, found);
        QCOMPARE(count, int(expected.size()));
        QCOMPARE(Relative(root, found), expected);
    }

    void searchAppendsToEarlierResults()
    {
        QTemporaryDir tmp;
        Touch(QDir(tmp.path()), "one.pdf");
        std::atomic<int> busy{1};
        // found starts with one entry. The search must append after it rather than clear it,
        // leaving two entries, while its return value counts only the one new file.
        std::vector<std::filesystem::path> found{"/earlier.pdf"};
        QCOMPARE(SearchFolderForFiles(tmp.path().toStdString(), "pdf", busy, found), 1);
        QCOMPARE(found.size(), std::size_t(2));
    }

    void searchStopsWhenBusyIsCleared()
    {
        QTemporaryDir tmp;
        Touch(QDir(tmp.path()), "one.pdf");
        // With busy already zero, the walk must return 0 and leave found empty, even though a
        // matching file exists.
        std::atomic<int> busy{0};
        std::vector<std::filesystem::path> found;
        QCOMPARE(SearchFolderForFiles(tmp.path().toStdString(), "pdf", busy, found), 0);
        QVERIFY(found.empty());
    }

    void linkLoopDoesNotTrapTheWalk()
    {
        QTemporaryDir tmp;
        const QDir root(tmp.path());
        Touch(root, "sub/a.pdf");
        // sub/loop points back at the root. Following it would reach the same file again as
        // sub/loop/sub/a.pdf and so on without end. The walk must still finish and report the file
        // once.
        std::filesystem::create_directory_symlink(tmp.path().toStdString(), (tmp.path() + "/sub/loop").toStdString());
        std::atomic<int> busy{1};
        std::vector<std::filesystem::path> found;
        QCOMPARE(SearchFolderForFiles(tmp.path().toStdString(), "pdf", busy, found), 1);
        QCOMPARE(Relative(root, found), QStringList{"sub/a.pdf"});
    }

    void missingFolderFindsNothing()
    {
        std::atomic<int> busy{1};
        std::vector<std::filesystem::path> found;
        // A folder that does not exist counts as empty rather than as an error, so the result is
        // 0.
        QCOMPARE(SearchFolderForFiles("/nonexistent/kavero/folder", "pdf", busy, found), 0);
    }

    void normalizeDriveRoot_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("expected");
        // In these C++ literals each doubled escape stands for one backslash. So this row feeds
        // "C:" followed by two backslashes and expects a single one.
        QTest::newRow("root of a drive") << "C:\\\\file.pdf" << "C:\\file.pdf";
        QTest::newRow("ordinary folder") << "C:\\dir\\file.pdf" << "C:\\dir\\file.pdf";
        // Only the doubled backslash right after the drive colon is collapsed. The pair later in
        // the path stays as chosen.
        QTest::newRow("only after the colon") << "D:\\\\a\\\\b.pdf" << "D:\\a\\\\b.pdf";
        QTest::newRow("posix path") << "/home/u/x.pdf" << "/home/u/x.pdf";
    }
    void normalizeDriveRoot()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, expected);
        QCOMPARE(NormalizeDriveRoot(chosen), expected);
    }

    // Each row maps a rect in dialog units to the pixel rect that DuToPx must produce. The page
    // and banner sizes serve as fixed checkpoints.
    void dialogUnits_data()
    {
        QTest::addColumn<QRect>("du");
        QTest::addColumn<QRect>("px");
        QTest::newRow("page") << QRect(0, 0, 534, 348) << QRect(0, 0, 801, 566);
        QTest::newRow("banner of the file list page") << QRect(0, 0, 533, 45) << QRect(0, 0, 800, 73);
        // As the row name states, a fractional position rounds up here: one unit of x and y
        // becomes pixel 2, while the width and height stay 1.
        QTest::newRow("half units round up") << QRect(1, 1, 1, 1) << QRect(2, 2, 1, 1);
        // Width is not scaled on its own. The expected left of 98 plus width 82 ends at pixel 180,
        // so controls that touch in dialog units also touch in pixels, with no gap or overlap from
        // rounding each size separately.
        QTest::newRow("neighbours share their edge") << QRect(65, 325, 55, 18) << QRect(98, 528, 82, 29);
    }
    void dialogUnits()
    {
        QFETCH(QRect, du);
        QFETCH(QRect, px);
        QCOMPARE(DuToPx(du), px);
    }

    void builtInTemplatesLoad_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("minimumControls");
        // The second column is a lower bound on the number of controls, so adding controls to a
        // template keeps these rows passing.
        QTest::newRow("about box") << IDD_ABOUTBOX << 8;
        QTest::newRow("home page") << IDD_HOME_PAGE << 13;
        QTest::newRow("file list page") << IDD_FILE_LIST_PAGE << 20;
        QTest::newRow("recovery mode page") << IDD_MODE_PAGE << 15;
        QTest::newRow("preview page") << IDD_PREVIEW_PAGE << 17;
        QTest::newRow("save page") << IDD_SAVE_PAGE << 25;
    }
    void builtInTemplatesLoad()
    {
        QFETCH(int, id);
        QFETCH(int, minimumControls);
        QString error;
        // The error text goes to QVERIFY2 so that a failing load reports why. The loaded
        // template's id must match the one asked for.
        const std::optional<CPageTemplate> tpl = LoadPageTemplate(id, &error);
        QVERIFY2(tpl.has_value(), qPrintable(error));
        QCOMPARE(tpl->m_nId, id);
        QVERIFY(int(tpl->m_vecControls.size()) >= minimumControls);
    }

    void helpMenuLoads()
    {
        // The help menu template must hold exactly two items, in this order, each with its text
        // and command id.
        const std::optional<CMenuTemplate> menu = LoadMenuTemplate(IDR_HELP_MENU);
        QVERIFY(menu.has_value());
        QCOMPARE(menu->m_vecItems.size(), std::size_t(2));
        QCOMPARE(menu->m_vecItems[0].m_strText, QString("Help"));
        QCOMPARE(menu->m_vecItems[0].m_nCommand, ID_HELP_HELP);
        QCOMPARE(menu->m_vecItems[1].m_strText, QString("About"));
        QCOMPARE(menu->m_vecItems[1].m_nCommand, ID_HELP_ABOUT);
    }

    // Each row is a template that the parser must refuse. The rows spell out its rules: a size is
    // required; kind and anchor must be known; an anchor needs a vertical edge; a rect has four
    // numbers and no negative width; a picture needs a bitmap; control ids are unique; a button
    // cannot have just one image; and at most one control takes the first focus, and that control
    // must have an id.
    void malformedTemplatesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("not JSON") << QByteArray("{ nope");
        QTest::newRow("no size") << QByteArray(R"({"id": 1, "controls": []})");
        QTest::newRow("unknown kind") << QByteArray(R"({"id": 1, "size": [10, 10], "controls": [{"kind": "dial", "rect": [0,0,1,1]}]})");
        QTest::newRow("unknown anchor") << QByteArray(R"({"id": 1, "size": [10, 10], "controls": [{"kind": "label", "anchor": "lx", "rect": [0,0,1,1]}]})");
        QTest::newRow("anchor without a vertical edge") << QByteArray(R"({"id": 1, "size": [10, 10], "controls": [{"kind": "label", "anchor": "lr", "rect": [0,0,1,1]}]})");
        QTest::newRow("rect with three numbers") << QByteArray(R"({"id": 1, "size": [10, 10], "controls": [{"kind": "label", "rect": [0,0,1]}]})");
        QTest::newRow("negative width") << QByteArray(R"({"id": 1, "size": [10, 10], "controls": [{"kind": "label", "rect": [0,0,-1,1]}]})");
        QTest::newRow("picture without bitmap") << QByteArray(R"({"id": 1, "size": [10, 10], "controls": [{"kind": "picture", "rect": [0,0,1,1]}]})");
        QTest::newRow("id used twice") << QByteArray(R"({"id": 1, "size": [10, 10], "controls": [
            {"id": 5, "kind": "label", "rect": [0,0,1,1]}, {"id": 5, "kind": "edit", "rect": [0,0,1,1]}]})");
        QTest::newRow("button with one image") << QByteArray(R"({"id": 1, "size": [10, 10], "controls": [
            {"id": 5, "kind": "button", "rect": [0,0,1,1], "images": [1]}]})");
        QTest::newRow("two controls take the first focus") << QByteArray(R"({"id": 1, "size": [10, 10], "controls": [
            {"id": 5, "focus": true, "kind": "edit", "rect": [0,0,1,1]}, {"id": 6, "focus": true, "kind": "edit", "rect": [0,2,1,1]}]})");
        QTest::newRow("the first focus on a control without id") << QByteArray(R"({"id": 1, "size": [10, 10], "controls": [
            {"focus": true, "kind": "edit", "rect": [0,0,1,1]}]})");
    }
    void malformedTemplatesAreRefused()
    {
        QFETCH(QByteArray, json);
        QString error;
        // Both checks are needed: a missing result and a nonempty error. Together they mean the
        // parser cannot refuse a template silently.
        QVERIFY(!ParsePageTemplate(json, &error).has_value());
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFileSearch)
#include "tst_file_search.moc"
