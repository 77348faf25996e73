// SPDX-License-Identifier: AGPL-3.0-or-later
#include "widgets/thumbnail_grid.h"

#include <QBuffer>
#include <QFontMetrics>

#include <algorithm>

namespace kavero {

namespace {

// PNG keeps the alpha of the cells; a middling compression level costs the
// job's thread about a millisecond per thumbnail.
constexpr int kPngQuality = 60;
// Room in a cell around the picture, and below it for its caption.
constexpr int kCellPadding = 12;

quint64 CacheKey(int index, int side)
{
    return (quint64(quint32(index)) << 32) | quint32(side);
}

// "Page 12" and "Page 12 (...)" give 12; anything else 0.
int PageNumber(const QString& tip)
{
    static const QString prefix = QStringLiteral("Page ");
    if (!tip.startsWith(prefix)) return 0;
    int number = 0;
    for (int i = prefix.size(); i < tip.size() && tip[i].isDigit(); ++i) {
        number = number * 10 + tip[i].digitValue();
        if (number > 100000000) return 0;
    }
    return number;
}

}  // namespace

QByteArray CThumbnailImageList::EncodeThumbnail(const QImage& image)
{
    QByteArray bytes;
    if (image.isNull()) return bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", kPngQuality);
    return bytes;
}

void CThumbnailImageList::Create(QSize imageSize)
{
    Clear();
    m_sizeImage = imageSize;
}

int CThumbnailImageList::Add(const QByteArray& encoded)
{
    m_nEncodedBytes += static_cast<std::size_t>(encoded.size());
    m_vecImages.push_back(encoded);
    return Count() - 1;
}

void CThumbnailImageList::Clear()
{
    m_vecImages.clear();
    m_nEncodedBytes = 0;
    m_cache.clear();
}

QPixmap CThumbnailImageList::Image(int index) const
{
    if (index < 0 || index >= Count()) return {};
    QPixmap picture;
    picture.loadFromData(m_vecImages[static_cast<std::size_t>(index)], "PNG");
    return picture;
}

QPixmap CThumbnailImageList::Scaled(int index, int side) const
{
    if (index < 0 || index >= Count() || side < 1) return {};
    const quint64 key = CacheKey(index, side);
    if (const QPixmap* kept = m_cache.object(key)) return *kept;
    QPixmap picture = Image(index);
    if (picture.isNull()) return {};
    if (picture.size() != QSize(side, side))
        picture = picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const int costKb = std::max(1, picture.width() * picture.height() * 4 / 1024);
    m_cache.insert(key, new QPixmap(picture), costKb);
    return picture;
}

CThumbnailModel::CThumbnailModel(QObject* parent) : QAbstractListModel(parent) {}

void CThumbnailModel::AttachImages(const CThumbnailImageList* images)
{
    m_pImages = images;
    if (!m_vecItems.empty()) emit dataChanged(index(0), index(Count() - 1), {Qt::DecorationRole});
}

void CThumbnailModel::Clear()
{
    beginResetModel();
    m_vecItems.clear();
    m_mapPages.clear();
    m_nLastPage = 0;
    m_bPagesDirty = false;
    endResetModel();
}

void CThumbnailModel::Insert(int at, const QString& name, int image)
{
    const int row = std::clamp(at, 0, Count());
    beginInsertRows(QModelIndex(), row, row);
    m_vecItems.insert(m_vecItems.begin() + row, Item{name, QString(), image});
    endInsertRows();
    // The job appends; an item put between others moves the rows after it.
    if (row != Count() - 1) m_bPagesDirty = true;
}

void CThumbnailModel::SetToolTip(int row, const QString& tip)
{
    if (row < 0 || row >= Count()) return;
    Item& item = m_vecItems[static_cast<std::size_t>(row)];
    if (PageNumber(item.m_strTip) > 0) m_bPagesDirty = true;  // a page renamed
    item.m_strTip = tip;
    if (const int page = PageNumber(tip); page > 0 && !m_bPagesDirty) {
        m_mapPages.emplace(page, row);
        m_nLastPage = std::max(m_nLastPage, page);
    }
    emit dataChanged(index(row), index(row), {Qt::DisplayRole, Qt::ToolTipRole});
}

void CThumbnailModel::SetSide(int side)
{
    if (side == m_nSide) return;
    m_nSide = side;
    if (!m_vecItems.empty()) emit dataChanged(index(0), index(Count() - 1), {Qt::DecorationRole});
}

QString CThumbnailModel::Name(int row) const
{
    return row >= 0 && row < Count() ? m_vecItems[static_cast<std::size_t>(row)].m_strName : QString();
}

QString CThumbnailModel::ToolTip(int row) const
{
    return row >= 0 && row < Count() ? m_vecItems[static_cast<std::size_t>(row)].m_strTip : QString();
}

QString CThumbnailModel::Caption(int row) const
{
    // The tooltip says what the thumbnail shows; an item without one
    // keeps the job's name.
    const QString tip = ToolTip(row);
    return tip.isEmpty() ? Name(row) : tip;
}

QPixmap CThumbnailModel::Picture(int row) const
{
    if (!m_pImages || row < 0 || row >= Count()) return {};
    return m_pImages->Scaled(m_vecItems[static_cast<std::size_t>(row)].m_nImage, m_nSide);
}

void CThumbnailModel::IndexPages()
{
    if (!m_bPagesDirty) return;
    m_mapPages.clear();
    m_nLastPage = 0;
    for (int row = 0; row < Count(); ++row) {
        const int page = PageNumber(m_vecItems[static_cast<std::size_t>(row)].m_strTip);
        if (page < 1) continue;
        m_mapPages.emplace(page, row);
        m_nLastPage = std::max(m_nLastPage, page);
    }
    m_bPagesDirty = false;
}

int CThumbnailModel::RowOfPage(int page) const
{
    const_cast<CThumbnailModel*>(this)->IndexPages();
    // A page without a thumbnail (one that could not be drawn) leads to the
    // nearest one before it.
    for (int p = std::min(page, m_nLastPage); p >= 1; --p) {
        const auto it = m_mapPages.find(p);
        if (it != m_mapPages.end()) return it->second;
    }
    return -1;
}

int CThumbnailModel::LastPage() const
{
    const_cast<CThumbnailModel*>(this)->IndexPages();
    return m_nLastPage;
}

int CThumbnailModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Count();
}

QVariant CThumbnailModel::data(const QModelIndex& idx, int role) const
{
    if (!idx.isValid() || idx.row() >= Count()) return {};
    switch (role) {
    case Qt::DisplayRole:
        return Caption(idx.row());
    case Qt::ToolTipRole:
        return ToolTip(idx.row());
    case Qt::DecorationRole: {
        const QPixmap picture = Picture(idx.row());
        return picture.isNull() ? QVariant() : QVariant(picture);
    }
    case kNameRole:
        return Name(idx.row());
    default:
        return {};
    }
}

CThumbnailView::CThumbnailView(QWidget* parent) : QListView(parent), m_pModel(new CThumbnailModel(this))
{
    setModel(m_pModel);
    setViewMode(QListView::IconMode);
    // Rows from the left edge that wrap at the view's width and scroll
    // down, reflowed whenever the width changes.
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setLayoutMode(QListView::Batched);
    setBatchSize(500);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideRight);
    setWordWrap(false);
    SetThumbnailSide(kDefaultThumbnailSide);
}

void CThumbnailView::SetThumbnailSide(int side)
{
    side = std::clamp(side, kMinThumbnailSide, kMaxThumbnailSide);
    // The row nearest the top stays in view across the change.
    const QModelIndex anchor = indexAt(QPoint(kCellPadding, kCellPadding));
    m_pModel->SetSide(side);
    setIconSize(QSize(side, side));
    const int captionHeight = QFontMetrics(font()).height() + 4;
    setGridSize(QSize(side + kCellPadding, side + kCellPadding + captionHeight));
    if (anchor.isValid()) scrollTo(anchor, QAbstractItemView::PositionAtTop);
}

void CThumbnailView::ShowRow(int row)
{
    if (row < 0 || row >= count()) return;
    const QModelIndex idx = m_pModel->index(row);
    setCurrentIndex(idx);
    scrollTo(idx, QAbstractItemView::PositionAtTop);
}

}  // namespace kavero
