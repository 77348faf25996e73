// SPDX-License-Identifier: AGPL-3.0-or-later
#include "widgets/thumbnail_grid.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

namespace kavero {

namespace {

// PNG keeps the alpha of the cells; a middling compression level costs the
// job's thread about a millisecond per thumbnail.
constexpr int kPngQuality = 60;
// Room in a cell around the picture, and below it for its caption.
constexpr int kCellPadding = 12;

// Pictures drawn at a cell's size and pictures scaled to it, apart.
quint64 CacheKey(int index, int side, bool exact = true)
{
    return (quint64(quint32(index)) << 32) | (exact ? 0u : 0x10000u) | quint32(side & 0xFFFF);
}

int CostKb(const QPixmap& picture)
{
    return std::max(1, picture.width() * picture.height() * 4 / 1024);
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
    m_vecStamps.push_back(0);
    const int index = Count() - 1;
    Touch(index);
    Trim();
    return index;
}

void CThumbnailImageList::SetEncodedBudget(std::size_t bytes)
{
    m_nEncodedBudget = bytes;
    Trim();
}

bool CThumbnailImageList::IsKept(int index) const
{
    return index >= 0 && index < Count() && !m_vecImages[static_cast<std::size_t>(index)].isEmpty();
}

void CThumbnailImageList::Touch(int index) const
{
    m_vecStamps[static_cast<std::size_t>(index)] = ++m_nClock;
    m_queueUse.emplace_back(index, m_nClock);
    // Stale entries are dropped once they outnumber the images.
    if (m_queueUse.size() > 2 * m_vecImages.size() + 1024) {
        std::deque<std::pair<int, quint64>> live;
        for (const auto& entry : m_queueUse)
            if (m_vecStamps[static_cast<std::size_t>(entry.first)] == entry.second) live.push_back(entry);
        m_queueUse.swap(live);
    }
}

void CThumbnailImageList::Trim()
{
    while (m_nEncodedBytes > m_nEncodedBudget && m_queueUse.size() > 1) {
        const auto [index, stamp] = m_queueUse.front();
        m_queueUse.pop_front();
        QByteArray& bytes = m_vecImages[static_cast<std::size_t>(index)];
        if (m_vecStamps[static_cast<std::size_t>(index)] != stamp || bytes.isEmpty()) continue;
        m_nEncodedBytes -= static_cast<std::size_t>(bytes.size());
        bytes = QByteArray();
    }
}

void CThumbnailImageList::Clear()
{
    m_vecImages.clear();
    m_vecStamps.clear();
    m_queueUse.clear();
    m_nEncodedBytes = 0;
    m_cache.clear();
}

QPixmap CThumbnailImageList::Image(int index) const
{
    if (!IsKept(index)) return {};
    Touch(index);
    QPixmap picture;
    picture.loadFromData(m_vecImages[static_cast<std::size_t>(index)], "PNG");
    return picture;
}

QPixmap CThumbnailImageList::Cached(int index, int side, bool* exact) const
{
    if (exact) *exact = false;
    if (index < 0 || index >= Count() || side < 1) return {};
    if (const QPixmap* kept = m_cache.object(CacheKey(index, side))) {
        if (exact) *exact = true;
        if (IsKept(index)) Touch(index);  // shown: its bytes are kept longest
        return *kept;
    }
    if (const QPixmap* kept = m_cache.object(CacheKey(index, side, false))) return *kept;
    return {};
}

bool CThumbnailImageList::HasExact(int index, int side) const
{
    return (side == m_sizeImage.width() && IsKept(index)) || m_cache.contains(CacheKey(index, side));
}

QPixmap CThumbnailImageList::Scaled(int index, int side, bool* exact) const
{
    if (QPixmap kept = Cached(index, side, exact); !kept.isNull()) return kept;
    if (index < 0 || index >= Count() || side < 1) return {};
    QPixmap picture = Image(index);
    if (picture.isNull()) return {};
    // At the list's own size the picture is what was drawn; at another it
    // stands in until the picture drawn at that size comes.
    const bool drawn = picture.size() == QSize(side, side);
    if (!drawn) picture = picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_cache.insert(CacheKey(index, side, drawn), new QPixmap(picture), CostKb(picture));
    if (exact) *exact = drawn;
    return picture;
}

void CThumbnailImageList::Redrawn(int index, int side, const QImage& image)
{
    if (index < 0 || index >= Count() || side < 1) return;
    QPixmap picture;
    if (!image.isNull()) picture = QPixmap::fromImage(image);
    if (picture.isNull()) {
        // Not drawn: the scaled picture stays (or the cell stays empty), and
        // is not asked for again.
        picture = Scaled(index, side);
        if (picture.isNull()) {
            picture = QPixmap(1, 1);
            picture.fill(Qt::transparent);
        }
    }
    m_cache.remove(CacheKey(index, side, false));
    m_cache.insert(CacheKey(index, side), new QPixmap(picture), CostKb(picture));
}

CThumbnailModel::CThumbnailModel(QObject* parent) : QAbstractListModel(parent) {}

void CThumbnailModel::AttachImages(CThumbnailImageList* images)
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
    // Views paint again at the new size (CThumbnailView does): a change of
    // every row would have each view measure 20,000 items again.
    m_nSide = side;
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
    const int image = m_vecItems[static_cast<std::size_t>(row)].m_nImage;
    if (!m_bPainting) return m_pImages->Scaled(image, m_nSide);
    if (m_nPaintedFirst < 0 || row < m_nPaintedFirst) m_nPaintedFirst = row;
    m_nPaintedLast = std::max(m_nPaintedLast, row);
    if (QPixmap kept = m_pImages->Cached(image, m_nSide); !kept.isNull()) return kept;
    // Beyond the paint's budget a cell waits for the next paint.
    if (m_paintClock.elapsed() >= kPaintBudgetMs) {
        m_bPaintUnfinished = true;
        return {};
    }
    return m_pImages->Scaled(image, m_nSide);
}

int CThumbnailModel::ImageOfRow(int row) const
{
    return row >= 0 && row < Count() ? m_vecItems[static_cast<std::size_t>(row)].m_nImage : -1;
}

void CThumbnailModel::Redrawn(int image, int side, const QImage& picture)
{
    if (!m_pImages || side != m_nSide) return;
    m_pImages->Redrawn(image, side, picture);
    // The job lists image j as row j; an item put between others moves it.
    int row = image;
    if (ImageOfRow(row) != image) {
        row = -1;
        for (int r = 0; r < Count(); ++r) {
            if (ImageOfRow(r) == image) {
                row = r;
                break;
            }
        }
    }
    if (row >= 0) emit dataChanged(index(row), index(row), {Qt::DecorationRole});
}

void CThumbnailModel::BeginPaint()
{
    m_bPainting = true;
    m_paintClock.start();
    m_nPaintedFirst = m_nPaintedLast = -1;
    m_bPaintUnfinished = false;
}

void CThumbnailModel::EndPaint()
{
    m_bPainting = false;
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

namespace {

// Paints a cell itself: the picture centred at the top, the caption under
// it, a rounded fill behind a selected cell and a frame around the current
// one while the view has the focus. A style (a style sheet above all) takes
// milliseconds per item, which a screen of 40 small cells turns into a long
// stretch of the GUI thread; this takes a few microseconds.
class CThumbnailDelegate final : public QStyledItemDelegate {
public:
    explicit CThumbnailDelegate(CThumbnailView* view) : QStyledItemDelegate(view), m_pView(view) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const ThumbnailCellLook& look = m_pView->CellLook();
        const QRect cell = option.rect.adjusted(1, 1, -1, -1);
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        painter->save();
        if (selected || option.state.testFlag(QStyle::State_HasFocus)) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(look.m_selectedBorder, 1));
            painter->setBrush(selected ? QBrush(look.m_selectedFill) : Qt::NoBrush);
            painter->drawRoundedRect(QRectF(cell).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        }
        const int side = m_pView->ThumbnailSide();
        const QRect box(cell.left() + (cell.width() - side) / 2, cell.top() + kCellPadding / 2 - 1, side, side);
        const QVariant decoration = index.data(Qt::DecorationRole);
        if (decoration.canConvert<QPixmap>()) {
            const QPixmap picture = decoration.value<QPixmap>();
            const QSize size = picture.size().boundedTo(box.size());
            const QPoint at(box.left() + (box.width() - size.width()) / 2, box.top() + (box.height() - size.height()) / 2);
            painter->drawPixmap(QRect(at, size), picture);
        }
        const QFontMetrics metrics(option.font);
        const QRect text(cell.left() + 2, box.bottom() + 3, cell.width() - 4, metrics.height());
        painter->setFont(option.font);
        painter->setPen(selected ? look.m_selectedText : look.m_text);
        painter->drawText(text, Qt::AlignHCenter | Qt::AlignTop,
                          metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return m_pView->gridSize(); }

private:
    CThumbnailView* m_pView;
};

}  // namespace

CThumbnailView::CThumbnailView(QWidget* parent) : QListView(parent), m_pModel(new CThumbnailModel(this))
{
    setModel(m_pModel);
    setItemDelegate(new CThumbnailDelegate(this));
    // Icons above their captions in rows from the left edge that wrap at
    // the view's width and scroll down, reflowed whenever the width
    // changes. The list mode lays uniform cells out as a grid in one light
    // pass (a row count and an offset per row), where the icon mode keeps
    // a rectangle and a spatial index per item, which costs the GUI thread
    // a long stretch on every insertion at 20,000 items; initViewItemOption
    // gives the cells the icon mode's look.
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setLayoutMode(QListView::SinglePass);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideRight);
    setWordWrap(false);
    SetThumbnailSide(kDefaultThumbnailSide);
}

void CThumbnailView::initViewItemOption(QStyleOptionViewItem* option) const
{
    QListView::initViewItemOption(option);
    option->decorationPosition = QStyleOptionViewItem::Top;
    option->decorationAlignment = Qt::AlignCenter;
    option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
    option->decorationSize = iconSize();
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
    viewport()->update();
}

void CThumbnailView::paintEvent(QPaintEvent* event)
{
    m_pModel->BeginPaint();
    QListView::paintEvent(event);
    m_pModel->EndPaint();
    // Cells left without their picture are painted next; the pictures to
    // draw at this size are asked for once the paint is done.
    if (m_pModel->PaintUnfinished()) QTimer::singleShot(0, viewport(), qOverload<>(&QWidget::update));
    if (m_pModel->PaintedFirst() >= 0 && m_pModel->CanRedraw() && !m_bAskQueued) {
        m_bAskQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_bAskQueued = false;
            AskForPictures();
        });
    }
}

void CThumbnailView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // The cells are all of one size, so what a cell shows never moves one:
    // the view repaints the cells changed without laying out the list again
    // (the list view would lay out all 20,000 items for each caption or
    // picture that changes).
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void CThumbnailView::AskForPictures()
{
    const int first = m_pModel->PaintedFirst();
    const int last = m_pModel->PaintedLast();
    const CThumbnailImageList* images = m_pModel->Images();
    if (first < 0 || !images) return;
    const int side = m_pModel->Side();
    std::vector<int> wanted;
    // Pictures at another size than the list's, and at its size those it
    // dropped: in view, then a screen after it and a screen before it,
    // nearest first.
    const auto want = [&](int row) {
        const int image = m_pModel->ImageOfRow(row);
        if (image >= 0 && !images->HasExact(image, side)) wanted.push_back(image);
    };
    const int span = last - first + 1;
    for (int row = first; row <= last; ++row) want(row);
    for (int k = 1; k <= span; ++k) {
        if (last + k < count()) want(last + k);
        if (first - k >= 0) want(first - k);
    }
    if (side == m_nAskedSide && wanted == m_vecAsked) return;
    // Nothing wanted also cancels what an earlier request still holds.
    if (wanted.empty() && m_vecAsked.empty()) return;
    if (m_pModel->AskRedraw(side, wanted)) {
        m_vecAsked = std::move(wanted);
        m_nAskedSide = side;
    } else {
        m_vecAsked.clear();
        m_nAskedSide = 0;
    }
}

void CThumbnailView::SetCellLook(const ThumbnailCellLook& look)
{
    m_look = look;
    viewport()->update();
}

void CThumbnailView::ShowRow(int row)
{
    if (row < 0 || row >= count()) return;
    const QModelIndex idx = m_pModel->index(row);
    setCurrentIndex(idx);
    scrollTo(idx, QAbstractItemView::PositionAtTop);
}

}  // namespace kavero
