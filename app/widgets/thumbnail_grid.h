// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The preview's thumbnails as a grid that reflows with the window, for
// files of tens of thousands of pages in bounded memory.
//
//  - CThumbnailImageList keeps every thumbnail as PNG bytes (a page's
//    thumbnail is mostly paper and packs to a few kilobytes instead of the
//    160 kB of its pixels) and decodes only what the grid shows, into a
//    cache of a fixed budget: scrolling through 20,000 pages keeps the
//    pictures of a few screens, never all of them.
//  - CThumbnailModel holds the items the job lists (its name "Image<j>",
//    its tooltip "Page <n>" or "Image <k>" and the index of its picture);
//    the caption under a thumbnail is its tooltip, so the two always agree.
//  - CThumbnailView shows them in uniform cells, left to right in rows, at a
//    size of kMinThumbnailSide to kMaxThumbnailSide pixels. Only the cells
//    in view ask for pictures, so a new size draws the visible ones first.
//
// GUI thread only, except EncodeThumbnail.

#include <QAbstractListModel>
#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QListView>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace kavero {

inline constexpr int kMinThumbnailSide = 100;
inline constexpr int kMaxThumbnailSide = 400;
inline constexpr int kDefaultThumbnailSide = 200;
// Decoded pictures kept at once, in kilobytes: a few screens of the largest
// cells at their largest size (400 x 400 x 4 bytes = 625 kB each).
inline constexpr int kThumbnailCacheKb = 48 * 1024;

class CThumbnailImageList {
public:
    // Any thread: the thumbnail as the bytes the list keeps.
    static QByteArray EncodeThumbnail(const QImage& image);

    // Empties the list and sets the size of its images.
    void Create(QSize imageSize);
    int Add(const QByteArray& encoded);
    int Add(const QImage& image) { return Add(EncodeThumbnail(image)); }
    void Clear();
    int Count() const { return static_cast<int>(m_vecImages.size()); }
    QSize ImageSize() const { return m_sizeImage; }
    // The picture at its own size; null for an index out of range.
    QPixmap Image(int index) const;
    // The picture in a side x side cell, for the grid (kept in the cache).
    QPixmap Scaled(int index, int side) const;
    // What the list holds: the encoded bytes, and the decoded pictures now
    // in the cache.
    std::size_t EncodedBytes() const { return m_nEncodedBytes; }
    int CachedKb() const { return m_cache.totalCost(); }

private:
    QSize m_sizeImage{kDefaultThumbnailSide, kDefaultThumbnailSide};
    std::vector<QByteArray> m_vecImages;
    std::size_t m_nEncodedBytes = 0;
    mutable QCache<quint64, QPixmap> m_cache{kThumbnailCacheKb};
};

class CThumbnailModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The job's name of an item ("Image<j>").
    static constexpr int kNameRole = Qt::UserRole + 1;

    explicit CThumbnailModel(QObject* parent = nullptr);

    // images: where the pictures are; null shows items without pictures.
    void AttachImages(const CThumbnailImageList* images);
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

    const CThumbnailImageList* m_pImages = nullptr;
    std::vector<Item> m_vecItems;
    // Page number -> row, for "Go to page".
    std::unordered_map<int, int> m_mapPages;
    int m_nLastPage = 0;
    bool m_bPagesDirty = false;
    int m_nSide = kDefaultThumbnailSide;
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

private:
    CThumbnailModel* m_pModel;
};

}  // namespace kavero
