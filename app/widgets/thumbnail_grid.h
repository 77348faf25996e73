// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The preview's thumbnails as a grid that reflows with the window, for
// files of tens of thousands of pages in bounded memory.
//
//  - CThumbnailImageList keeps thumbnails as PNG bytes (a page's thumbnail
//    is mostly paper and packs to a few kilobytes instead of the 160 kB of
//    its pixels), up to a budget: beyond it the pictures shown least
//    recently are dropped and drawn again from the file when they are shown
//    again. It decodes only what the grid shows, into a cache of a fixed
//    budget: scrolling through 20,000 pages keeps the pictures of a few
//    screens, never all of them.
//  - CThumbnailModel holds the items the job lists (its name "Image<j>",
//    its tooltip "Page <n>" or "Image <k>" and the index of its picture);
//    the caption under a thumbnail is its tooltip, so the two always agree.
//  - CThumbnailView shows them in uniform cells, left to right in rows, at a
//    size of kMinThumbnailSide to kMaxThumbnailSide pixels. Only the cells
//    in view ask for pictures. At a size other than the list's own, a cell
//    shows its picture scaled until the picture drawn at that size comes:
//    after each paint the view asks the model's redraw function for the
//    pictures of the cells in view, then of those a screen before and after
//    it, nearest first; each request replaces the last, so pages scrolled
//    past are not drawn.
//  - A paint decodes pictures for at most kPaintBudgetMs; cells beyond it
//    are painted on the next turn of the event loop, so a screen of many
//    small cells never holds the GUI thread long.
// GUI thread only, except EncodeThumbnail.

#include <QAbstractListModel>
#include <QByteArray>
#include <QCache>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <cstddef>
#include <deque>
#include <functional>
#include <unordered_map>
#include <vector>

namespace kavero {

inline constexpr int kMinThumbnailSide = 100;
inline constexpr int kMaxThumbnailSide = 400;
inline constexpr int kDefaultThumbnailSide = 200;
// Decoded pictures kept at once, in kilobytes: a few screens of the largest
// cells at their largest size (400 x 400 x 4 bytes = 625 kB each).
inline constexpr int kThumbnailCacheKb = 48 * 1024;
// Encoded pictures kept at once, in bytes: about 6,000 pages.
inline constexpr std::size_t kThumbnailEncodedBytes = std::size_t{64} << 20;
// Longest a paint decodes and scales pictures before it leaves the rest to
// the next paint.
inline constexpr int kPaintBudgetMs = 20;

class CThumbnailImageList {
public:
    // Any thread: the thumbnail as the bytes the list keeps.
    static QByteArray EncodeThumbnail(const QImage& image);

    // Empties the list and sets the size of its images.
    void Create(QSize imageSize);
    // Encoded bytes kept at most (tests set a smaller one).
    void SetEncodedBudget(std::size_t bytes);
    // Whether the picture's bytes are still kept (else it must be drawn
    // again to be shown).
    bool IsKept(int index) const;
    int Add(const QByteArray& encoded);
    int Add(const QImage& image) { return Add(EncodeThumbnail(image)); }
    void Clear();
    int Count() const { return static_cast<int>(m_vecImages.size()); }
    QSize ImageSize() const { return m_sizeImage; }
    // The picture at its own size; null for an index out of range.
    QPixmap Image(int index) const;
    // The picture in a side x side cell, for the grid (kept in the cache):
    // drawn at that size where it was (at the list's own size, or given to
    // Redrawn), else its own picture scaled; exact (when given) tells which.
    QPixmap Scaled(int index, int side, bool* exact = nullptr) const;
    // The same from the cache only: null when it would have to be decoded.
    QPixmap Cached(int index, int side, bool* exact = nullptr) const;
    // Whether the picture drawn at side is at hand: kept at the list's own
    // size, or in the cache.
    bool HasExact(int index, int side) const;
    // The picture drawn again for a side x side cell; a null image (it could
    // not be drawn) leaves the scaled picture for good.
    void Redrawn(int index, int side, const QImage& image);
    // What the list holds: the encoded bytes, and the decoded pictures now
    // in the cache.
    std::size_t EncodedBytes() const { return m_nEncodedBytes; }
    int CachedKb() const { return m_cache.totalCost(); }

private:
    // Drops the least recently used bytes beyond the budget.
    void Trim();
    void Touch(int index) const;

    QSize m_sizeImage{kDefaultThumbnailSide, kDefaultThumbnailSide};
    std::vector<QByteArray> m_vecImages;
    std::size_t m_nEncodedBytes = 0;
    std::size_t m_nEncodedBudget = kThumbnailEncodedBytes;
    // Least recently used first: (index, its use stamp then); an entry whose
    // stamp is no longer the index's latest is stale.
    mutable std::vector<quint64> m_vecStamps;
    mutable std::deque<std::pair<int, quint64>> m_queueUse;
    mutable quint64 m_nClock = 0;
    mutable QCache<quint64, QPixmap> m_cache{kThumbnailCacheKb};
};

class CThumbnailModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The job's name of an item ("Image<j>").
    static constexpr int kNameRole = Qt::UserRole + 1;

    explicit CThumbnailModel(QObject* parent = nullptr);

    // images: where the pictures are; null shows items without pictures.
    void AttachImages(CThumbnailImageList* images);
    const CThumbnailImageList* Images() const { return m_pImages; }
    // Asks for the pictures of the images listed (nearest first) drawn
    // again for side x side cells, instead of those asked before; false
    // when nothing can draw them now (they are asked again later).
    using RedrawFunction = std::function<bool(int side, const std::vector<int>& images)>;
    void SetRedraw(RedrawFunction redraw) { m_fnRedraw = std::move(redraw); }
    bool CanRedraw() const { return static_cast<bool>(m_fnRedraw); }
    bool AskRedraw(int side, const std::vector<int>& images) const { return m_fnRedraw && m_fnRedraw(side, images); }
    // A picture drawn again (see CThumbnailImageList::Redrawn): shown when
    // it is of the current side.
    void Redrawn(int image, int side, const QImage& picture);
    int ImageOfRow(int row) const;
    bool HasImages() const { return m_pImages != nullptr; }
    void Clear();
    // Inserts at index (clamped into the list) the item called name, with
    // the picture of the image list at image (-1: none).
    void Insert(int index, const QString& name, int image);
    void SetToolTip(int row, const QString& tip);
    // Side of the pictures the model hands out, in pixels.
    void SetSide(int side);
    int Side() const { return m_nSide; }

    int Count() const { return static_cast<int>(m_vecItems.size()); }
    QString Name(int row) const;
    QString ToolTip(int row) const;
    QString Caption(int row) const;
    QPixmap Picture(int row) const;
    // The view's paint: rows whose pictures were asked for, and whether one
    // was left without its picture (beyond the paint's budget).
    void BeginPaint();
    void EndPaint();
    int PaintedFirst() const { return m_nPaintedFirst; }
    int PaintedLast() const { return m_nPaintedLast; }
    bool PaintUnfinished() const { return m_bPaintUnfinished; }
    // The row of the thumbnail of page (from 1) or of the nearest page
    // before it; -1 when no page is listed.
    int RowOfPage(int page) const;
    int LastPage() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    struct Item {
        QString m_strName;
        QString m_strTip;
        int m_nImage = -1;
    };
    void IndexPages();

    CThumbnailImageList* m_pImages = nullptr;
    RedrawFunction m_fnRedraw;
    // During a paint.
    bool m_bPainting = false;
    QElapsedTimer m_paintClock;
    mutable int m_nPaintedFirst = -1;
    mutable int m_nPaintedLast = -1;
    mutable bool m_bPaintUnfinished = false;
    std::vector<Item> m_vecItems;
    // Page number -> row, for "Go to page".
    std::unordered_map<int, int> m_mapPages;
    int m_nLastPage = 0;
    bool m_bPagesDirty = false;
    int m_nSide = kDefaultThumbnailSide;
};

// The colours of a cell: its caption, and a selected cell's fill, frame and
// caption (the frame also marks the current cell while the view has the
// focus).
struct ThumbnailCellLook {
    QColor m_text{0x1b, 0x1d, 0x20};
    QColor m_selectedFill{0xfb, 0xe6, 0xc2};
    QColor m_selectedBorder{0xd4, 0x8a, 0x24};
    QColor m_selectedText{0x14, 0x14, 0x14};
};

class CThumbnailView : public QListView {
    Q_OBJECT
public:
    explicit CThumbnailView(QWidget* parent = nullptr);

    CThumbnailModel* Model() const { return m_pModel; }
    int count() const { return m_pModel->Count(); }
    // Cells of side pixels (bounded to kMinThumbnailSide..kMaxThumbnailSide).
    void SetThumbnailSide(int side);
    int ThumbnailSide() const { return m_pModel->Side(); }
    // Selects row and scrolls it into view.
    void ShowRow(int row);
    void SetCellLook(const ThumbnailCellLook& look);
    const ThumbnailCellLook& CellLook() const { return m_look; }
    // The images of the last redraw request (tests and benchmarks).
    const std::vector<int>& LastRedrawRequest() const { return m_vecAsked; }
    int LastRedrawSide() const { return m_nAskedSide; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void initViewItemOption(QStyleOptionViewItem* option) const override;

private:
    // After a paint: asks for the pictures of the rows in view and near it
    // that are not yet drawn at the current size.
    void AskForPictures();

    CThumbnailModel* m_pModel;
    ThumbnailCellLook m_look;
    bool m_bAskQueued = false;
    std::vector<int> m_vecAsked;
    int m_nAskedSide = 0;
};

}  // namespace kavero
