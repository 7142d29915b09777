/*
 * Shows slash commands as painted rows in a list widget. setCommands copies the commands and makes
 * one item for each in the same order, so a row number indexes both the items and m_commands. The
 * highlight follows m_selection, which setSelectionIndex writes; hovering and clicking emit
 * signals and leave it unchanged. Styling can wait behind m_styleStale, but it has to come before
 * the height is fixed.
 */
#include "AppUI/SessionPane/CommandMenu.h"

#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QFontDatabase>
#include <QPainter>
#include <QStyledItemDelegate>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// The name travels in Qt::DisplayRole; these roles carry the rest of a command from setCommands to
// the delegate.
enum Role { argHintRole = Qt::UserRole + 1, summaryRole };

constexpr int padH = 12;
constexpr int padV = 6;
constexpr int spacing = 8;
// Comes on top of the spacing already added, so the summary starts at least 8 + 12 = 20 pixels
// after the text before it.
constexpr int minimumGap = 12;
// Used in both the style sheet's padding and sizeHint(), which have to agree for the rows to fit.
constexpr int menuPadV = 4;

QFont monoFont(Kit::TextStyle style, QFont::Weight weight = QFont::Normal)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(Kit::font(style).pointSizeF());
    font.setWeight(weight);
    return font;
}

// One command: "/name", its argument hint, a gap, the summary on one line.
class CommandRowDelegate : public QStyledItemDelegate
{
public:
    CommandRowDelegate(CommandMenu *menu) : QStyledItemDelegate(menu), m_menu(menu) {}

    // Ignores the index, so all rows are equally tall; CommandMenu::sizeHint() relies on that when
    // it measures row 0 alone. A 16-pixel line gives 16 + 2 * 6 = 28.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        const int line = std::max(QFontMetrics(monoFont(Kit::TextStyle::callout, QFont::Medium)).height(),
                                  QFontMetrics(Kit::font(Kit::TextStyle::caption)).height());
        return {100, line + 2 * padV};
    }

    // Draws the whole row without the base class, moving x rightwards past each part. In a row 300
    // wide at left 0, right is 287; a 60-pixel name without a hint leaves x at 12 + 60 + 8 + 12 =
    // 92, and 195 pixels for the summary.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QWidget *widget = option.widget;
        const QRect rect = option.rect;
        painter->save();
        if (index.row() == m_menu->selectionIndex())
            painter->fillRect(rect, Kit::color(ColorRole::accent, widget, 0.15));
        int x = rect.left() + padH;
        const int right = rect.right() - padH;
        const QRect line(x, rect.top(), rect.width() - 2 * padH, rect.height());
        const QFont nameFont = monoFont(Kit::TextStyle::callout, QFont::Medium);
        const QString name = u'/' + index.data(Qt::DisplayRole).toString();
        painter->setFont(nameFont);
        painter->setPen(Kit::color(ColorRole::primary, widget));
        const int nameWidth = QFontMetrics(nameFont).horizontalAdvance(name);
        painter->drawText(QRect(x, line.top(), nameWidth, line.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
        x += nameWidth + spacing;
        const QString hint = index.data(argHintRole).toString();
        if (!hint.isEmpty()) {
            const QFont hintFont = monoFont(Kit::TextStyle::caption);
            painter->setFont(hintFont);
            painter->setPen(Kit::color(ColorRole::secondary, widget));
            const int hintWidth = QFontMetrics(hintFont).horizontalAdvance(hint);
            painter->drawText(QRect(x, line.top(), hintWidth, line.height()), Qt::AlignVCenter | Qt::AlignLeft, hint);
            x += hintWidth + spacing;
        }
        x += minimumGap;
        const QString summary = index.data(summaryRole).toString();
        const QFont summaryFont = Kit::font(Kit::TextStyle::caption);
        const QFontMetrics summaryMetrics(summaryFont);
        const int available = right - x;
        // A long name or hint can leave zero or negative width; the summary is then dropped.
        if (!summary.isEmpty() && available > 0) {
            // Right after the gap when it fits; the summary ends at the row's end.
            const QString shown = summaryMetrics.elidedText(summary, Qt::ElideRight, available);
            painter->setFont(summaryFont);
            painter->setPen(Kit::color(ColorRole::secondary, widget));
            painter->drawText(QRect(x, line.top(), available, line.height()), Qt::AlignVCenter | Qt::AlignRight, shown);
        }
        painter->restore();
    }

private:
    CommandMenu *m_menu;
};

} // namespace

CommandMenu::CommandMenu(QWidget *parent) : QListWidget(parent)
{
    setObjectName(u"CommandMenu"_s);
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, itemEntered would not fire for a pointer moving with no button held.
    setMouseTracking(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setSpacing(0);
    setItemDelegate(new CommandRowDelegate(this));
    // The host's selection is the only highlight.
    setSelectionMode(QAbstractItemView::NoSelection);
    connect(this, &QListWidget::itemEntered, this,
            [this](QListWidgetItem *item) { Q_EMIT selectionRequested(row(item)); });
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const int at = row(item);
        if (at >= 0 && at < m_commands.size())
            Q_EMIT commandChosen(m_commands[at]);
    });
}

void CommandMenu::setCommands(const QList<SlashCommand> &commands)
{
    // The height below counts the frame the style sheet draws.
    if (m_styleStale && (!commands.isEmpty() || isVisible()))
        applyStyle();
    m_commands = commands;
    clear();
    for (const SlashCommand &command : commands) {
        auto *item = new QListWidgetItem(command.name, this);
        item->setData(argHintRole, command.argHint);
        item->setData(summaryRole, command.summary);
        item->setToolTip(command.summary);
    }
    // Taken after the rows are added, because sizeHint() counts them.
    setFixedHeight(sizeHint().height());
    updateGeometry();
}

void CommandMenu::setSelectionIndex(int selection)
{
    m_selection = selection;
    // m_selection keeps the index as given, even outside the rows; the view's current row becomes
    // -1 then. NoUpdate leaves the view's own selection untouched.
    setCurrentRow(selection >= 0 && selection < count() ? selection : -1, QItemSelectionModel::NoUpdate);
    // The view knows nothing of m_selection, so the repaint has to be asked for.
    viewport()->update();
}

// With no rows and the menu hidden, only the flag is set, and the next setCommands with rows
// applies the style.
void CommandMenu::restyle()
{
    m_styleStale = true;
    if (isVisible() || !m_commands.isEmpty())
        applyStyle();
}

// The colours are written into the sheet as fixed values, so a change of scheme needs a new sheet.
void CommandMenu::applyStyle()
{
    m_styleStale = false;
    // The regular material's rounded panel, a 1-point edge in the secondary colour at 18 %.
    setStyleSheet(u"QListWidget#CommandMenu { border: 1px solid %1; border-radius: 12px; padding: %2px 0px;"
                  u" background: %3; }"_s
                      .arg(Kit::color(ColorRole::secondary, this, 0.18).name(QColor::HexArgb))
                      .arg(menuPadV)
                      .arg(palette().color(QPalette::Base).name(QColor::HexArgb)));
}

// Five rows of 28 with a frame width of 1 give 140 + 8 + 2 + 2 = 152. An empty list has no row 0
// to measure and keeps just the padding and frame.
QSize CommandMenu::sizeHint() const
{
    const int rowHeight = count() == 0 ? 0 : sizeHintForRow(0);
    return {QListWidget::sizeHint().width(), count() * rowHeight + 2 * menuPadV + 2 * frameWidth() + 2};
}

} // namespace pellox
