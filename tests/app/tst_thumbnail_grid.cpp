// SPDX-License-Identifier: AGPL-3.0-or-later
// The preview's thumbnail grid: thumbnails kept encoded and decoded only
// near the view within fixed budgets, drawn again at a new size nearest
// first, captions that say what the tooltip says, "Go to page" by number,
// and cells that reflow with the width.

#include "widgets/thumbnail_grid.h"

#include <QApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>

using namespace kavero;

namespace {

// A page-like cell: paper with a few lines of "text".
QImage PageCell(int seed)
{
    QImage cell(200, 200, QImage::Format_ARGB32);
    cell.fill(Qt::transparent);
    QPainter p(&cell);
    p.fillRect(QRect(40, 10, 120, 180), Qt::white);
    p.setPen(QColor(40, 40, 40));
    for (int line = 0; line < 12; ++line) p.drawLine(50, 20 + line * 12, 60 + (seed * 7 + line * 13) % 90, 20 + line * 12);
    return cell;
}

// Noise that no encoding packs: the worst case for the memory budget.
QImage NoiseCell(quint32 seed)
{
    QRandomGenerator random(seed);
    QImage cell(200, 200, QImage::Format_ARGB32);
    for (int y = 0; y < 200; ++y) {
        auto* line = reinterpret_cast<QRgb*>(cell.scanLine(y));
        for (int x = 0; x < 200; ++x) line[x] = random.generate() | 0xFF000000u;
    }
    return cell;
}

}  // namespace

class TestThumbnailGrid : public QObject {
    Q_OBJECT

private slots:
    void picturesComeBackExactlyWithTheirAlpha()
    {
        QImage cell = PageCell(1);
        cell.setPixel(5, 5, qRgba(200, 30, 30, 128));  // a logo's soft edge
        CThumbnailImageList images;
        images.Create(QSize(200, 200));
        QCOMPARE(images.Add(cell), 0);
        QImage back = images.Image(0).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(qAlpha(back.pixel(0, 0)), 0);
        // A pixmap keeps its colours premultiplied: a half-transparent one
        // comes back within a step of what it was.
        const QRgb soft = back.pixel(5, 5);
        QCOMPARE(qAlpha(soft), 128);
        QVERIFY(qAbs(qRed(soft) - 200) <= 1 && qAbs(qGreen(soft) - 30) <= 1 && qAbs(qBlue(soft) - 30) <= 1);
        back.setPixel(5, 5, cell.pixel(5, 5));
        QCOMPARE(back, cell);
        QVERIFY(images.Image(1).isNull());
        QVERIFY(images.Image(-1).isNull());
    }

    void pagesAreKeptSmall()
    {
        CThumbnailImageList images;
        for (int i = 0; i < 50; ++i) images.Add(PageCell(i));
        // A page's 160 kB of pixels packs to a small part of it.
        QVERIFY2(images.EncodedBytes() < 50u * 200 * 200 * 4 / 10, qPrintable(QString::number(images.EncodedBytes())));
        QCOMPARE(images.CachedKb(), 0);  // nothing decoded until shown
    }

    // Scrolling from one end to the other keeps only the budget's worth of
    // pictures, at every size.
    void decodedPicturesStayWithinTheBudget_data()
    {
        QTest::addColumn<int>("side");
        QTest::newRow("smallest") << kMinThumbnailSide;
        QTest::newRow("largest") << kMaxThumbnailSide;
    }
    void decodedPicturesStayWithinTheBudget()
    {
        QFETCH(int, side);
        CThumbnailImageList images;
        const int count = 300;
        for (int i = 0; i < count; ++i) images.Add(NoiseCell(quint32(i)));
        for (int i = 0; i < count; ++i) {
            const QPixmap picture = images.Scaled(i, side);
            QCOMPARE(picture.size(), QSize(side, side));
            QVERIFY(images.CachedKb() <= kThumbnailCacheKb);
        }
        if (side == kMaxThumbnailSide) QVERIFY(images.CachedKb() > kThumbnailCacheKb / 2);  // the cache is used
        // What left the cache is drawn again, the same.
        QCOMPARE(images.Scaled(0, side).toImage(), images.Scaled(0, side).toImage());
    }

    void captionsSayWhatTheTooltipsSay()
    {
        CThumbnailModel model;
        model.Insert(0, "Image0", -1);
        model.Insert(1, "Image1", -1);
        model.Insert(2, "Image2", -1);
        model.SetToolTip(0, "Page 1");
        model.SetToolTip(1, "Image 1");
        QCOMPARE(model.data(model.index(0), Qt::DisplayRole).toString(), QString("Page 1"));
        QCOMPARE(model.data(model.index(1), Qt::DisplayRole).toString(), QString("Image 1"));
        QCOMPARE(model.data(model.index(1), Qt::ToolTipRole).toString(), QString("Image 1"));
        QCOMPARE(model.data(model.index(1), CThumbnailModel::kNameRole).toString(), QString("Image1"));
        // Without a tooltip the job's name is all there is.
        QCOMPARE(model.Caption(2), QString("Image2"));
        QVERIFY(model.Picture(0).isNull());  // no image list attached
    }

    void goToPage_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("row");
        // Rows: pages 1, 2, 4 (3 could not be drawn), 5, then two images.
        QTest::newRow("first page") << 1 << 0;
        QTest::newRow("a page") << 4 << 2;
        QTest::newRow("a page without thumbnail") << 3 << 1;
        QTest::newRow("past the last page") << 99 << 3;
        QTest::newRow("page 0") << 0 << -1;
    }
    void goToPage()
    {
        QFETCH(int, page);
        QFETCH(int, row);
        CThumbnailModel model;
        const char* tips[] = {"Page 1", "Page 2", "Page 4", "Page 5 (substitute fonts)", "Image 1", "Image 2"};
        for (int i = 0; i < 6; ++i) {
            model.Insert(i, QString("Image%1").arg(i), -1);
            model.SetToolTip(i, tips[i]);
        }
        QCOMPARE(model.LastPage(), 5);
        QCOMPARE(model.RowOfPage(page), row);
        // An item put in front moves every page one row on.
        model.Insert(0, "cover", -1);
        QCOMPARE(model.RowOfPage(page), row < 0 ? -1 : row + 1);
    }

    // A new size draws the thumbnails again: the view asks for the new size
    // with the cells in view first, in order, then those a screen after and
    // before them, nearest first; until a picture comes the cell shows its
    // picture scaled, and what comes at a size no longer shown is dropped.
    // Scrolling asks again, for the new view only.
    void aNewSizeAsksForTheVisiblePagesFirst()
    {
        CThumbnailImageList images;
        CThumbnailView view;
        const int count = 300;
        for (int i = 0; i < count; ++i) {
            images.Add(PageCell(i));
            view.Model()->Insert(i, QString("Image%1").arg(i), i);
            view.Model()->SetToolTip(i, QString("Page %1").arg(i + 1));
        }
        view.Model()->AttachImages(&images);
        std::vector<std::pair<int, std::vector<int>>> asked;
        view.Model()->SetRedraw([&](int side, const std::vector<int>& wanted) {
            asked.emplace_back(side, wanted);
            return true;
        });
        view.resize(700, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::qWait(50);
        QVERIFY2(asked.empty(), "the job's own size needs no drawing");

        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
        view.SetThumbnailSide(150);
        QTRY_VERIFY(!asked.empty() && asked.back().first == 150);
        // The rows in view, as the viewport shows them.
        const auto visibleRows = [&] {
            std::vector<int> rows;
            for (int row = 0; row < count; ++row)
                if (view.viewport()->rect().intersects(view.visualRect(view.Model()->index(row)))) rows.push_back(row);
            return rows;
        };
        QTRY_VERIFY(!asked.empty() && asked.back().second.size() >= 3 * visibleRows().size());
        const std::vector<int> visible = visibleRows();
        QVERIFY(visible.size() >= 6);
        const std::vector<int>& request = asked.back().second;
        QCOMPARE(std::vector<int>(request.begin(), request.begin() + visible.size()), visible);
        // Then the nearest rows outside the view, alternating after and
        // before it.
        const int span = static_cast<int>(visible.size());
        QCOMPARE(request[visible.size()], visible.back() + 1);
        QCOMPARE(request[visible.size() + 1], visible.front() - 1);
        QCOMPARE(static_cast<int>(request.size()), 3 * span);
        for (const int image : request) QVERIFY(image >= visible.front() - span && image <= visible.back() + span);

        // Until its picture comes a cell shows its own scaled.
        const int row = visible.front();
        bool exact = true;
        QPixmap standIn = images.Scaled(row, 150, &exact);
        QVERIFY(!exact);
        QCOMPARE(standIn.size(), QSize(150, 150));
        QImage drawn(150, 150, QImage::Format_ARGB32);
        drawn.fill(qRgba(10, 200, 30, 255));
        view.Model()->Redrawn(row, 150, drawn);
        QCOMPARE(view.Model()->Picture(row).toImage().convertToFormat(QImage::Format_ARGB32), drawn);
        QVERIFY(images.HasExact(row, 150));
        // A picture of another size than the one shown is not kept.
        view.Model()->Redrawn(row + 1, 250, QImage(250, 250, QImage::Format_ARGB32));
        QVERIFY(!images.HasExact(row + 1, 250));
        // A picture that could not be drawn keeps the scaled one, and is not
        // asked for again.
        view.Model()->Redrawn(row + 1, 150, QImage());
        QVERIFY(images.HasExact(row + 1, 150));
        QCOMPARE(view.Model()->Picture(row + 1).size(), QSize(150, 150));

        // Scrolled to the top: the request is for the new view, whose rows
        // come first; the earlier view's are no longer asked for.
        view.verticalScrollBar()->setValue(0);
        QTRY_VERIFY(asked.back().second.front() == 0);
        const std::vector<int> top = visibleRows();
        QCOMPARE(std::vector<int>(asked.back().second.begin(), asked.back().second.begin() + top.size()), top);
        QVERIFY(std::find(asked.back().second.begin(), asked.back().second.end(), row) == asked.back().second.end());

        // Back at the job's own size nothing is wanted: the last request is
        // withdrawn.
        view.SetThumbnailSide(kDefaultThumbnailSide);
        QTRY_VERIFY(asked.back().first == kDefaultThumbnailSide && asked.back().second.empty());
    }

    // The encoded pictures stay within their budget: those shown least
    // recently go first, and a cell whose picture went asks for it to be
    // drawn again at the list's own size.
    void encodedPicturesBeyondTheBudgetAreDrawnAgain()
    {
        CThumbnailImageList images;
        // Ten pictures of the same size fit.
        const QByteArray encoded = CThumbnailImageList::EncodeThumbnail(NoiseCell(7));
        const std::size_t budget = static_cast<std::size_t>(encoded.size()) * 10;
        images.SetEncodedBudget(budget);
        for (int i = 0; i < 10; ++i) images.Add(encoded);
        QCOMPARE(images.EncodedBytes(), budget);
        QVERIFY(!images.Image(0).isNull());  // shown: used most recently
        for (int i = 10; i < 13; ++i) images.Add(encoded);
        QVERIFY(images.EncodedBytes() <= budget);
        QVERIFY(images.IsKept(0));
        for (int i = 1; i <= 3; ++i) QVERIFY2(!images.IsKept(i), qPrintable(QString::number(i)));
        for (int i = 4; i < 13; ++i) QVERIFY(images.IsKept(i));
        QVERIFY(images.Image(1).isNull());
        QVERIFY(images.Scaled(1, 150).isNull());

        CThumbnailView view;
        for (int i = 0; i < 13; ++i) view.Model()->Insert(i, QString("Image%1").arg(i), i);
        view.Model()->AttachImages(&images);
        std::vector<int> wanted;
        int wantedSide = 0;
        view.Model()->SetRedraw([&](int side, const std::vector<int>& images) {
            wantedSide = side;
            wanted = images;
            return true;
        });
        view.resize(1200, 800);
        view.show();
        QTRY_COMPARE(wanted, (std::vector<int>{1, 2, 3}));
        QCOMPARE(wantedSide, kDefaultThumbnailSide);
        // Drawn again, it shows; the list's bytes stay within the budget.
        QImage again(200, 200, QImage::Format_ARGB32);
        again.fill(qRgba(1, 2, 3, 255));
        view.Model()->Redrawn(2, kDefaultThumbnailSide, again);
        QCOMPARE(view.Model()->Picture(2).toImage().convertToFormat(QImage::Format_ARGB32), again);
    }

    // The arrow keys walk the grid as it shows: Right to the next cell, Down
    // to the cell below in the next row.
    void arrowKeysFollowTheGrid()
    {
        CThumbnailImageList images;
        CThumbnailView view;
        for (int i = 0; i < 20; ++i) {
            images.Add(PageCell(i));
            view.Model()->Insert(i, QString("Image%1").arg(i), i);
        }
        view.Model()->AttachImages(&images);
        view.resize(800, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const int columns = view.viewport()->width() / view.gridSize().width();
        QVERIFY(columns >= 2);
        view.setFocus();
        view.setCurrentIndex(view.Model()->index(0));
        QTest::keyClick(&view, Qt::Key_Right);
        QCOMPARE(view.currentIndex().row(), 1);
        QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(view.currentIndex().row(), 1 + columns);
        QTest::keyClick(&view, Qt::Key_Up);
        QCOMPARE(view.currentIndex().row(), 1);
        QTest::keyClick(&view, Qt::Key_Left);
        QCOMPARE(view.currentIndex().row(), 0);
    }

    void theGridReflowsWithTheWidth()
    {
        CThumbnailImageList images;
        CThumbnailView view;
        for (int i = 0; i < 12; ++i) {
            images.Add(PageCell(i));
            view.Model()->Insert(i, QString("Image%1").arg(i), i);
            view.Model()->SetToolTip(i, QString("Page %1").arg(i + 1));
        }
        view.Model()->AttachImages(&images);
        view.resize(1000, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const auto columns = [&] {
            int n = 0;
            const int top = view.visualRect(view.Model()->index(0)).top();
            while (n < view.count() && view.visualRect(view.Model()->index(n)).top() == top) ++n;
            return n;
        };
        QTRY_COMPARE(columns(), 1000 / view.gridSize().width());
        view.resize(500, 600);
        QTRY_COMPARE(columns(), 500 / view.gridSize().width());
        // Larger cells, fewer of them to a row; the pictures come at the size.
        view.SetThumbnailSide(400);
        QCOMPARE(view.iconSize(), QSize(400, 400));
        QTRY_COMPARE(columns(), 1);
        QCOMPARE(view.Model()->Picture(0).size(), QSize(400, 400));
        view.SetThumbnailSide(20);
        QCOMPARE(view.ThumbnailSide(), kMinThumbnailSide);
        view.SetThumbnailSide(5000);
        QCOMPARE(view.ThumbnailSide(), kMaxThumbnailSide);
        // Going to a row selects it and brings it into view.
        view.SetThumbnailSide(kMinThumbnailSide);
        view.resize(300, 200);
        view.ShowRow(11);
        QCOMPARE(view.currentIndex().row(), 11);
        QTRY_VERIFY(view.viewport()->rect().intersects(view.visualRect(view.Model()->index(11))));
    }
};

QTEST_MAIN(TestThumbnailGrid)
#include "tst_thumbnail_grid.moc"
