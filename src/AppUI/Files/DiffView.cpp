#include "AppUI/Files/DiffView.h"

#include "AppModel/Files/DiffRowsModel.h"
#include "AppModel/Files/DiffViewTexts.h"
#include "AppUI/Files/DiffPainter.h"
#include "AppUI/Kit/Theme.h"
#include "ToolKit/DiffCache.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>

#include <optional>

namespace pellox {

namespace {

// Paints the rows of the list; heights follow the list's width, as long lines wrap.
class DiffRowDelegate : public QStyledItemDelegate
{
public:
    explicit DiffRowDelegate(QListView *view) : QStyledItemDelegate(view), m_view(view) {}

    // Measured again at the next row measured or painted.
    void refreshMetrics() { m_metrics.reset(); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *model = static_cast<const DiffRowsModel *>(index.model());
        DiffPainter::paintRow(*painter, option.rect, metrics(), model->displayRow(index.row()),
                              Kit::schemeOf(m_view), option.state.testFlag(QStyle::State_Selected));
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const auto *model = static_cast<const DiffRowsModel *>(index.model());
        const int width = m_view->viewport()->width();
        return {width, DiffPainter::rowHeight(metrics(), model->displayRow(index.row()), width)};
    }

private:
    // Taken at the first row: measuring loads the monospaced fonts, which a
    // view that never shows a row (the approval bar's, until a change waits
    // for approval) would load for nothing while the window starts.
    const DiffPainter::Metrics &metrics() const
    {
        if (!m_metrics)
            m_metrics = DiffPainter::Metrics::current();
        return *m_metrics;
    }

    QListView *m_view;
    mutable std::optional<DiffPainter::Metrics> m_metrics;
};

// The rows' list: transparent on the box, copying the selected lines' texts.
class DiffRowsView : public QListView
{
public:
    using QListView::QListView;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->matches(QKeySequence::Copy)) {
            QModelIndexList selected = selectionModel()->selectedIndexes();
            std::sort(selected.begin(), selected.end());
            QStringList lines;
            for (const QModelIndex &index : selected)
                lines.append(index.data().toString());
            QGuiApplication::clipboard()->setText(lines.join(u'\n'));
            return;
        }
        QListView::keyPressEvent(event);
    }
};

} // namespace

DiffView::DiffView(QWidget *parent)
    : QWidget(parent)
    , m_model(new DiffRowsModel(this))
    , m_rows(new DiffRowsView(this))
{
    m_rows->setModel(m_model);
    m_rows->setItemDelegate(new DiffRowDelegate(m_rows));
    m_rows->setFrameShape(QFrame::NoFrame);
    m_rows->setUniformItemSizes(false);
    m_rows->setResizeMode(QListView::Adjust);
    // Rows are laid out a batch at a time between events, so a long diff never
    // holds the GUI thread while it is measured.
    m_rows->setLayoutMode(QListView::Batched);
    m_rows->setBatchSize(64);
    m_rows->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_rows->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rows->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_rows->setAutoFillBackground(false);
    m_rows->viewport()->setAutoFillBackground(false);
    m_rows->hide();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

DiffView::DiffView(const ChangePreview &preview, int maxHeight,
                   std::shared_ptr<const LineDiff::CachedDiff> precomputed, QWidget *parent)
    : DiffView(parent)
{
    m_maxHeight = maxHeight;
    setPreview(preview, std::move(precomputed));
}

DiffView::~DiffView() = default;

const std::shared_ptr<const LineDiff::CachedDiff> &DiffView::diff() const
{
    return m_model->diff();
}

void DiffView::setPreview(const ChangePreview &preview, std::shared_ptr<const LineDiff::CachedDiff> precomputed)
{
    // The same change (exactly) keeps its diff; anything else starts anew.
    const bool same = m_hasPreview && preview.path == m_preview.path && preview.kind == m_preview.kind
        && preview.before == m_preview.before && preview.after == m_preview.after;
    if (same && (diff() || !precomputed))
        return;
    m_preview = preview;
    m_hasPreview = true;
    ++m_generation;
    m_model->setDiff(nullptr);
    m_rows->hide();
    updateGeometry();
    update();

    if (precomputed) {
        showDiff(std::move(precomputed));
    } else if (!DiffViewTexts::computesOffMain(preview)) {
        showDiff(std::make_shared<const LineDiff::CachedDiff>(preview.before, preview.after));
    } else {
        // Runs to its first suspension here; the view may be gone or showing
        // another change when the cache answers.
        fetch(QPointer(this), m_generation, preview.before, preview.after);
    }
}

QCoro::Task<> DiffView::fetch(QPointer<DiffView> view, quint64 generation, QString before, QString after)
{
    auto pending = LineDiff::DiffCache::shared().diff(std::move(before), std::move(after));
    std::shared_ptr<const LineDiff::CachedDiff> diff = co_await std::move(pending);
    if (view && view->m_generation == generation)
        view->showDiff(std::move(diff));
}

void DiffView::showDiff(std::shared_ptr<const LineDiff::CachedDiff> diff)
{
    m_model->setDiff(std::move(diff));
    m_rows->setVisible(!m_model->diff()->collapsed.isEmpty());
    layoutRows();
    updateGeometry();
    update();
    Q_EMIT diffShown();
}

void DiffView::setMaxHeight(int maxHeight)
{
    if (maxHeight == m_maxHeight)
        return;
    m_maxHeight = maxHeight;
    layoutRows();
    updateGeometry();
    update();
}

int DiffView::paintedHeight(int width, const LineDiff::CachedDiff *diff, int maxHeight)
{
    const DiffPainter::Metrics m = DiffPainter::Metrics::current();
    // The box's 1-pixel outline sits around the header, divider and rows.
    const int content = diff ? DiffPainter::rowsHeight(m, *diff, width - 2, maxHeight)
                             : DiffPainter::placeholderHeight(maxHeight);
    return m.headerHeight + 1 + content + 1;
}

int DiffView::heightForWidth(int width) const
{
    return paintedHeight(width, diff().get(), m_maxHeight);
}

QSize DiffView::sizeHint() const
{
    const int width = std::max(this->width(), 480);
    return {width, heightForWidth(width)};
}

QSize DiffView::minimumSizeHint() const
{
    // The height follows the width (lines wrap): layouts ask heightForWidth.
    return {160, DiffPainter::Metrics::current().headerHeight + 2};
}

void DiffView::layoutRows()
{
    // No rows to place until a diff shows them (showDiff places them): the
    // measuring would load the monospaced fonts for a view that shows none.
    if (!diff() && m_rows->isHidden())
        return;
    const DiffPainter::Metrics m = DiffPainter::Metrics::current();
    const int top = m.headerHeight + 1;
    const int height = diff() ? DiffPainter::rowsHeight(m, *diff(), width() - 2, m_maxHeight) : 0;
    m_rows->setGeometry(1, top, std::max(0, width() - 2), height);
}

void DiffView::paint(QPainter &painter, const QRect &rect, const ChangePreview &preview,
                     const LineDiff::CachedDiff *diff, int maxHeight, ColorScheme scheme)
{
    const DiffPainter::Metrics m = DiffPainter::Metrics::current();
    painter.save();
    DiffPainter::paintBox(painter, rect, scheme);
    const QRect header(rect.left(), rect.top(), rect.width(), m.headerHeight);
    DiffPainter::paintHeader(painter, header, m, preview, diff, scheme);
    const int top = header.bottom() + 2;
    const int bottom = std::min(rect.bottom(), top + maxHeight - 1);
    const QRect content(rect.left() + 1, top, rect.width() - 2, std::max(0, bottom - top + 1));
    if (!diff) {
        DiffPainter::paintPlaceholder(painter, content, scheme);
    } else {
        painter.setClipRect(content, Qt::IntersectClip);
        int y = content.top();
        for (const LineDiff::DisplayRow &row : diff->collapsed) {
            if (y > content.bottom())
                break;
            const int height = DiffPainter::rowHeight(m, row, content.width());
            DiffPainter::paintRow(painter, QRect(content.left(), y, content.width(), height), m, row, scheme);
            y += height;
        }
    }
    painter.restore();
}

void DiffView::paintEvent(QPaintEvent *)
{
    const ColorScheme scheme = Kit::schemeOf(this);
    const DiffPainter::Metrics m = DiffPainter::Metrics::current();
    QPainter painter(this);
    DiffPainter::paintBox(painter, rect(), scheme);
    DiffPainter::paintHeader(painter, QRect(0, 0, width(), m.headerHeight), m, m_preview, diff().get(), scheme);
    if (!diff()) {
        const int top = m.headerHeight + 1;
        DiffPainter::paintPlaceholder(painter, QRect(1, top, width() - 2, DiffPainter::placeholderHeight(m_maxHeight)),
                                      scheme);
    }
}

void DiffView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutRows();
}

void DiffView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) {
        static_cast<DiffRowDelegate *>(m_rows->itemDelegate())->refreshMetrics();
        layoutRows();
        updateGeometry();
    }
}

} // namespace pellox
