/*
 * Loads a delimited text file into a read-only table and offers an editable grid over rows held
 * elsewhere, both fed by a CSVRowsModel and painted by their own delegate. setUrl clears the old
 * contents, shows the spinner page and starts load, which parses on a worker thread and then
 * switches to the table or a notice. A request number ties an answer to the setUrl call that asked
 * for it. Row heights come from tableRowHeight, which has to agree with the delegates' vertical
 * padding.
 */
#include "AppUI/Files/CSVTableView.h"

#include "AppModel/Files/CSVRowsModel.h"
#include "AppUI/Kit/ContentUnavailableView.h"
#include "AppUI/Kit/Spinner.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QCoroFuture>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// A table cell: caption font (semibold in the header row), 8 points of
// padding left and right, one line cut with an ellipsis, a faint rule on its
// trailing edge; the header row and every other data row shaded.
class TableCellDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QWidget *widget = option.widget;
        const QRect cell = option.rect;
        const bool header = index.data(CSVRowsModel::isHeaderRole).toBool();
        if (header)
            painter->fillRect(cell, Kit::color(ColorRole::secondary, widget, 0.14));
        else if (index.data(CSVRowsModel::zebraRole).toBool())
            painter->fillRect(cell, Kit::color(ColorRole::secondary, widget, 0.04));
        if (option.state & QStyle::State_Selected)
            painter->fillRect(cell, Kit::color(ColorRole::accent, widget, 0.18));
        const QFont font = Kit::font(Kit::TextStyle::caption, header ? QFont::DemiBold : QFont::Normal);
        painter->setFont(font);
        painter->setPen(option.palette.color(QPalette::Text));
        const QRect text = cell.adjusted(8, 5, -8, -5);
        // simplified() turns line breaks and runs of spaces inside a field into single spaces, so
        // a value of several lines is still drawn as one.
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(index.data().toString().simplified(), Qt::ElideRight,
                                                        text.width()));
        painter->fillRect(QRectF(cell.right() + 0.5, cell.top(), 0.5, cell.height()),
                          Kit::color(ColorRole::primary, widget, 0.06));
        if (header)
            painter->fillRect(QRect(cell.left(), cell.bottom(), cell.width(), 1),
                              Kit::color(ColorRole::separator, widget));
    }
};

// A grid cell: the header row semibold on the secondary colour at 14 %, other
// rows at 5 %, fillers at 2 % and never edited.
class GridCellDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QWidget *widget = option.widget;
        const bool filler = index.data(CSVRowsModel::fillerRole).toBool();
        const bool header = index.data(CSVRowsModel::isHeaderRole).toBool();
        // Filler wins over header, so the empty end of a short header row keeps the faint shade.
        const qreal shade = filler ? 0.02 : header ? 0.14 : 0.05;
        painter->fillRect(option.rect, Kit::color(ColorRole::secondary, widget, shade));
        if (filler)
            return;
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, Kit::color(ColorRole::accent, widget, 0.2));
        const QFont font = Kit::font(Kit::TextStyle::caption, header ? QFont::DemiBold : QFont::Normal);
        painter->setFont(font);
        painter->setPen(option.palette.color(QPalette::Text));
        const QRect text = option.rect.adjusted(6, 4, -6, -4);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(index.data().toString().simplified(), Qt::ElideRight,
                                                        text.width()));
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        auto *field = new QLineEdit(parent);
        field->setFrame(false);
        field->setFont(Kit::font(Kit::TextStyle::caption, index.data(CSVRowsModel::isHeaderRole).toBool()
                                                              ? QFont::DemiBold
                                                              : QFont::Normal));
        field->setTextMargins(4, 0, 4, 0);
        // Each keystroke goes into the rows at once.
        connect(field, &QLineEdit::textEdited, this, [this, field] {
            // commitData is a non-const signal and createEditor is const, hence the cast. The view
            // answers it by storing the field's text in the model through the delegate. textEdited
            // fires for typing but not for setText, so filling the editor does not commit back.
            const_cast<GridCellDelegate *>(this)->commitData(field);
        });
        return field;
    }
};

// The semibold font is measured because the header row uses it; the 10 is the 5 that
// TableCellDelegate leaves above and below the text. A font 16 high gives rows of 26.
int tableRowHeight()
{
    return QFontMetrics(Kit::font(Kit::TextStyle::caption, QFont::DemiBold)).height() + 10;
}

} // namespace

CSVTableView::CSVTableView(const QUrl &url, QWidget *parent) : QWidget(parent), m_model(new CSVRowsModel(this))
{
    setObjectName(u"CSVTableView"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_stack = new QStackedWidget(this);
    auto *waiting = new QWidget(m_stack);
    auto *centre = new QVBoxLayout(waiting);
    centre->addWidget(new Kit::Spinner(waiting, 20), 0, Qt::AlignCenter);
    m_notice = new Kit::ContentUnavailableView(m_stack);
    m_notice->setObjectName(u"tableNotice"_s);
    auto *shown = new QWidget(m_stack);
    auto *shownColumn = new QVBoxLayout(shown);
    shownColumn->setContentsMargins(0, 4, 0, 4);
    shownColumn->setSpacing(0);
    m_view = new QTableView(shown);
    m_view->setObjectName(u"csvTable"_s);
    m_view->setModel(m_model);
    m_view->setItemDelegate(new TableCellDelegate(m_view));
    m_view->setShowGrid(false);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->horizontalHeader()->hide();
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(tableRowHeight());
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    shownColumn->addWidget(m_view, 1);
    m_more = new QLabel(CSVTableLoad::moreRowsLine(), shown);
    m_more->setObjectName(u"moreRows"_s);
    m_more->setFont(Kit::font(Kit::TextStyle::caption2));
    m_more->setForegroundRole(QPalette::PlaceholderText);
    m_more->setContentsMargins(8, 8, 8, 8);
    shownColumn->addWidget(m_more);
    // setUrl and load pick pages by number: 0 is the spinner, 2 the table. A page inserted or
    // moved here shifts those numbers.
    m_stack->addWidget(waiting);
    m_stack->addWidget(m_notice);
    m_stack->addWidget(shown);
    column->addWidget(m_stack);
    setUrl(url);
}

void CSVTableView::setUrl(const QUrl &url)
{
    m_url = url;
    // The old table goes before the new load starts, so table() and isLoaded() do not report the
    // former file while the next one is read.
    m_loaded = false;
    m_table = {};
    m_model->setRows({}, 0);
    m_stack->setCurrentIndex(0);
    // Raised before it is passed on, so an earlier load no longer matches: after two calls the
    // first load carries 1 while m_request is 2.
    load(this, url.toLocalFile(), ++m_request);
}

// Static, with its arguments taken by value, because the view can be destroyed while the coroutine
// waits; the worker gets only the path and touches no widget.
QCoro::Task<> CSVTableView::load(QPointer<CSVTableView> self, QString path, quint64 request)
{
    CSVTableLoad::Table table = co_await QtConcurrent::run([path] { return CSVTableLoad::load(path); });
    // The pointer is tested first, since m_request can be read only from a living view. A stale
    // answer is dropped without a signal.
    if (!self || request != self->m_request)
        co_return;
    CSVTableView &view = *self;
    view.m_table = std::move(table);
    view.m_loaded = true;
    if (view.m_table.note) {
        view.m_notice->setContent(*view.m_table.note, u"tablecells"_s,
                                  QString::fromUtf8(CSVTableLoad::noteDescription));
        view.m_stack->setCurrentWidget(view.m_notice);
    } else {
        // One row more than the data limit, as the header is a row of the model too. The widths
        // come afterwards because a header can resize only columns its model already has.
        view.m_model->setRows(view.m_table.rows, CSVTableLoad::shownDataRows + 1);
        for (int c = 0; c < view.m_table.widths.size(); ++c)
            view.m_view->setColumnWidth(c, qRound(view.m_table.widths[c]));
        view.m_more->setVisible(view.m_table.truncated);
        view.m_stack->setCurrentIndex(2);
    }
    // Sent for a notice as well as for a table, and last, so that a slot finds the page and the
    // table in place.
    Q_EMIT view.loaded();
}

// The model gets the address of rows, not a copy, so the caller's list must outlive the grid.
CSVGridEditor::CSVGridEditor(QList<QStringList> &rows, QWidget *parent)
    : QTableView(parent), m_model(new CSVRowsModel(&rows, this))
{
    setObjectName(u"CSVGridEditor"_s);
    setModel(m_model);
    setItemDelegate(new GridCellDelegate(this));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setDefaultSectionSize(150);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Two less than a table row, since GridCellDelegate pads by 4 instead of 5, but never under
    // 24. A font 16 high gives 24, one 20 high gives 28.
    verticalHeader()->setDefaultSectionSize(std::max(24, tableRowHeight() - 2));
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

// The model cannot notice a change made directly to the list it points to, so it has to be told.
void CSVGridEditor::reload()
{
    m_model->refresh();
}

} // namespace pellox
