/*
 * Draws the sidebar's session list and artifact list as two tree views and turns mouse and
 * keyboard input on their rows into calls on the RootViewModel. Each list view pairs a model owned
 * outside it with a delegate that sizes and paints the rows by hand; the view itself keeps little
 * state. Session row painting, tooltips and clicks share the same rectangle helpers, so what is
 * drawn and what reacts stay together. Which sections are open is the session model's to say, and
 * the tree is brought in line after model changes. One animation can ease a section open by
 * shrinking its rows' height hints.
 */
#include "AppUI/Shell/SessionListView.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Shell/RootViewModel.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/Boards/BoardBadge.h"
#include "AppModel/SessionPane/SessionHeader.h"
#include "AppUI/Kit/EmojiImage.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Sidebar/Chips.h"
#include "AppUI/Sidebar/LiveSessionRow.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QDir>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

using Kind = SessionListModel::RowKind;

// These heights are shared by the size hints and the painting. The two-line layout is worked out
// from rowHeight, and the easing of a section counts in whole multiples of it, so changing it
// moves text, dots, badges and buttons together.
constexpr int sectionHeight = 28;
constexpr int rowHeight = 44;
constexpr int lineHeight = 26;
constexpr int sideInset = 6;
constexpr int buttonSize = 20;

// The accent pill of the selected row and the active tab: the accent from 22 %
// at the top to 8 % at the bottom.
void paintAccentPill(QPainter &painter, const QRectF &rect, const QWidget *widget)
{
    // The gradient runs between the rectangle's own corners, so the full fade fits into each pill
    // wherever the row lies.
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, Kit::color(ColorRole::accent, widget, 0.22));
    gradient.setColorAt(1, Kit::color(ColorRole::accent, widget, 0.08));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(rect, 6, 6);
}

// Paints under the row's content, so it has to be called before the text. A highlight that is
// neither selected nor hovered draws nothing. The one pixel taken off at top and bottom leaves a
// two pixel gap between the pills of neighbouring rows.
void paintHighlight(QPainter &painter, const QRect &row, SessionRows::Highlight highlight, const QWidget *widget)
{
    const QRectF pill = QRectF(row).adjusted(sideInset, 1, -sideInset, -1);
    if (highlight == SessionRows::Highlight::selected) {
        paintAccentPill(painter, pill, widget);
    } else if (highlight == SessionRows::Highlight::hovered) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Kit::color(SessionRows::hoverTint.role, widget, SessionRows::hoverTint.opacity));
        painter.drawRoundedRect(pill, 6, 6);
    }
}

// A negative width, which a very narrow sidebar can produce after the insets are taken off, counts
// as zero.
QString elided(const QString &text, const QFont &font, int width)
{
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, qMax(0, width));
}

// The "folder.fill" symbol of a section header at `x`; returns where the name starts.
int paintFolderSymbol(QPainter &painter, int x, const QRect &row, const QWidget *view)
{
    // The return value carries the gap as well: for x = 28 the symbol covers 28 to 40 and the name
    // starts at 45.
    const int size = 12;
    painter.drawPixmap(QPoint(x, row.center().y() - size / 2), Kit::icon(u"folder.fill"_s, ColorRole::secondary, view, size));
    return x + size + 5;
}

// Where a two-line row's caption lies.
QRect captionLine(const QRect &row, int left, int right)
{
    // Both the painting and the folder tooltip take the line from here. For a 44 pixel row it
    // starts 23 below the top and is 17 high.
    return {left, row.top() + row.height() / 2 + 1, right - left, row.height() / 2 - 5};
}

// Title on the first line (then its tag chips at their natural size),
// caption on the second in `captionStyle`, from `left` to `right`.
void paintTwoLines(QPainter &painter, const QRect &row, int left, int right, const QString &title,
                   const QString &caption, const QWidget *widget, const QStringList &tags = {},
                   Kit::TextStyle captionStyle = Kit::TextStyle::caption)
{
    // Fonts come first, because the title's share of the line and the place of the chips are
    // measured with them.
    const QFont titleFont = Kit::font(Kit::TextStyle::body);
    const QFont captionFont = Kit::font(captionStyle);
    const QRect titleRect(left, row.top() + 4, right - left, row.height() / 2 - 2);
    const QRect captionRect = captionLine(row, left, right);
    SessionTagChips chips(tags, widget);
    // The title keeps a readable part of the line; chips that do not fit whole stay out.
    const int titleKeeps = std::min(QFontMetrics(titleFont).horizontalAdvance(title), titleRect.width() * 9 / 20);
    chips.fitTo(titleRect.width() - titleKeeps - 5);
    // Measured again after fitTo, since chips may have dropped out. With none left the title gets
    // the whole line back; with 80 of chips in a line of 200 it is cut to 115.
    const int chipsWidth = chips.isEmpty() ? 0 : qCeil(chips.size().width()) + 5;
    const QString shown = elided(title, titleFont, titleRect.width() - chipsWidth);
    painter.setFont(titleFont);
    painter.setPen(Kit::color(ColorRole::primary, widget));
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (!chips.isEmpty())
        chips.paint(painter, left + QFontMetrics(titleFont).horizontalAdvance(shown) + 5, titleRect.center().y() + 0.5);
    painter.setFont(captionFont);
    painter.setPen(Kit::color(ColorRole::secondary, widget));
    Kit::drawTextWithEmoji(painter, captionRect, Qt::AlignLeft | Qt::AlignVCenter, caption,
                           SessionPane::folderSymbol.toString(), captionRect.width());
}

// Paints and measures the session rows, and answers where their parts lie for tooltips and clicks.
// It keeps no copy of the sessions: each call looks them up in the root model by index. The only
// state of its own is the section being eased open, which the view sets through reveal().
class SessionRowDelegate : public QStyledItemDelegate
{
public:
    SessionRowDelegate(RootViewModel &root, QObject *parent) : QStyledItemDelegate(parent), m_root(root) {}

    // The width is zero because the tree's single column stretches to the view; only the height
    // counts. Heights differ by kind, so the tree must not be told that its rows are uniform.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        switch (index.data(SessionListModel::KindRole).value<Kind>()) {
        case Kind::folderSection:
        case Kind::archivedSection:
            return {0, sectionHeight};
        case Kind::noMatches:
        case Kind::moreFooter:
            return {0, lineHeight};
        default:
            return {0, revealedHeight(index)};
        }
    }

    // A section easing open: its rows uncover from the header down, the
    // rows' block `progress` of its full height.
    void reveal(const QString &folder, qreal progress)
    {
        // This only stores the values. The tree keeps the heights of its last layout, so the
        // caller has to have the rows laid out again before a new progress shows.
        m_revealFolder = folder;
        m_revealProgress = progress;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *view = qobject_cast<const QWidget *>(option.widget);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // A working copy: a partly uncovered row is painted taller than the space the tree gave
        // it.
        QRect row = option.rect;
        // A row partly uncovered shows its top, at its full size.
        if (row.height() < rowHeight && revealedHeight(index) < rowHeight) {
            // The height alone does not tell a partial row, as a section header is lower than
            // rowHeight too; revealedHeight gives a header the full rowHeight, so headers pass by
            // this. Clipping comes before the height is restored, or the row would paint over the
            // ones below it.
            painter->setClipRect(row);
            row.setHeight(rowHeight);
        }
        paintRow(*painter, row, index, view);
        // The keyboard's row shows the focus ring while the list has focus.
        const auto *tree = qobject_cast<const QAbstractItemView *>(view);
        // Current row and focus are both needed: the current index stays when the focus leaves,
        // and the ring must not. The ring is four pixels in from each side, so it sits two pixels
        // outside the highlight pill.
        if (tree && tree->hasFocus() && tree->currentIndex() == index)
            Kit::paintFocusRing(*painter, QRectF(row).adjusted(sideInset - 2, 0, -sideInset + 2, 0), view, 7);
        painter->restore();
    }

private:
    // The height a session row has at this moment. Outside an easing, and for rows of other
    // sections, it is the full height.
    int revealedHeight(const QModelIndex &index) const
    {
        if (m_revealFolder.isEmpty() || m_revealProgress >= 1)
            return rowHeight;
        const QModelIndex section = index.parent();
        if (!section.isValid() || section.data(SessionListModel::IdRole).toString() != m_revealFolder)
            return rowHeight;
        const int rows = index.model()->rowCount(section);
        // The uncovered part of the block is handed out from the top. With 3 rows at progress 0.5
        // it is 66 pixels: row 0 gets 66, clamped to 44, row 1 gets 22, and row 2 gets -22,
        // clamped to 0.
        const double uncovered = rows * rowHeight * m_revealProgress - index.row() * rowHeight;
        return std::clamp(int(std::lround(uncovered)), 0, rowHeight);
    }

    void paintRow(QPainter &p, const QRect &row, const QModelIndex &index, const QWidget *view) const
    {
        QPainter *painter = &p;
        switch (index.data(SessionListModel::KindRole).value<Kind>()) {
        case Kind::folderSection:
        case Kind::archivedSection:
            paintSection(*painter, row, index, view);
            break;
        case Kind::noMatches:
        case Kind::moreFooter: {
            painter->setFont(Kit::font(Kit::TextStyle::caption));
            painter->setPen(Kit::color(ColorRole::secondary, view));
            painter->drawText(row.adjusted(16, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
            break;
        }
        case Kind::liveRow:
            paintLive(*painter, row, index, view);
            break;
        case Kind::savedRow:
        case Kind::archivedRow:
            paintSaved(*painter, row, index, view);
            break;
        }
    }

    // Lays the header out from left to right: chevron at 12, folder symbol at 28, name at 45,
    // counted from the row's left edge. The name is cut short of the plus button when the model
    // asks for one.
    void paintSection(QPainter &painter, const QRect &row, const QModelIndex &index, const QWidget *view) const
    {
        const bool expanded = index.data(SessionListModel::ExpandedRole).toBool();
        const int chevron = 10;
        const QPixmap disclosure = Kit::icon(expanded ? u"chevron.down"_s : u"chevron.right"_s, ColorRole::secondary,
                                             view, chevron);
        int x = row.left() + 12;
        painter.drawPixmap(QPoint(x, row.center().y() - chevron / 2), disclosure);
        x += chevron + 6;
        x = paintFolderSymbol(painter, x, row, view);
        const QFont font = Kit::font(Kit::TextStyle::caption, QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(Kit::color(ColorRole::secondary, view));
        const bool plus = index.data(SessionListModel::NewSessionButtonRole).toBool();
        // For a row whose right() is 299 the name ends at 265 beside a plus button and at 291
        // without it.
        const int right = plus ? plusRect(row).left() - 4 : row.right() - 8;
        painter.drawText(QRect(x, row.top(), right - x, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         elided(index.data().toString(), font, right - x));
        if (plus) {
            const QRect button = plusRect(row);
            const int size = 12;
            // QRect::center() rounds down for an even size, so one pixel is added back. A button
            // from 269 to 288 has its centre at 278, which puts the 12 pixel symbol at 273 with
            // four pixels free on both sides.
            painter.drawPixmap(button.center() - QPoint(size / 2, size / 2) + QPoint(1, 1),
                               Kit::icon(u"plus"_s, ColorRole::secondary, view, size));
        }
    }

    static QRect plusRect(const QRect &row) { return SessionListView::plusRect(row); }

    void paintLive(QPainter &painter, const QRect &row, const QModelIndex &index, const QWidget *view) const
    {
        // A row whose session or agent model cannot be found stays blank; paint() still restores
        // the painter afterwards.
        const std::optional<SidebarSession> session = m_root.sessionList().session(index);
        AgentViewModel *model = session ? session->model() : nullptr;
        if (!model)
            return;
        const std::optional<QUuid> selected = m_root.workspace().selectedID();
        // The pill goes down first, as the live row's content is drawn on top of it.
        paintHighlight(painter, row, m_root.rowHighlight(session->id(), selected == session->id()), view);
        liveRow(*model, view).paint(painter, row);
    }

    // Builds the row's layout for one use. Painting, the archive button and the tooltips all go
    // through here, so they agree on hover state and on where things lie; a second way of building
    // it could let a click miss the button that is drawn.
    LiveSessionRow liveRow(const AgentViewModel &model, const QWidget *view) const
    {
        return LiveSessionRow(model, false, m_root.hoveredRow() == model.id(), view, m_root.now().toUTC());
    }

public:
    // The archive button of a hovered live row, where it is drawn.
    QRect archiveButtonRect(const QModelIndex &index, const QRect &row, const QWidget *view) const
    {
        // Without a model the rectangle is empty and contains no point, so a caller can test a
        // click without a check of its own.
        const std::optional<SidebarSession> session = m_root.sessionList().session(index);
        AgentViewModel *model = session ? session->model() : nullptr;
        return model ? liveRow(*model, view).archiveButtonRect(row) : QRect();
    }

    // Live rows answer from their own layout, the other kinds from toolTipAt. Where there is no
    // tip the old one is hidden, otherwise it would stay up while the pointer moves on to a part
    // without help. An event that is present is always reported as handled, so the base class does
    // not show a tip of its own.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event && index.data(SessionListModel::KindRole).value<Kind>() == Kind::liveRow) {
            const std::optional<SidebarSession> session = m_root.sessionList().session(index);
            if (AgentViewModel *model = session ? session->model() : nullptr) {
                if (const std::optional<QString> tip = liveRow(*model, view).toolTipAt(option.rect, event->pos())) {
                    QToolTip::showText(event->globalPos(), *tip, view);
                    return true;
                }
            }
            QToolTip::hideText();
            return true;
        }
        if (event) {
            const std::optional<QString> tip = toolTipAt(index, option.rect, event->pos(), view);
            if (tip)
                QToolTip::showText(event->globalPos(), *tip, view);
            else
                QToolTip::hideText();
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

    // The help text under `position` in a section header or a stored row.
    std::optional<QString> toolTipAt(const QModelIndex &index, const QRect &row, const QPoint &position,
                                     const QWidget *view) const
    {
        // A folder header explains its plus button under the pointer and gives its id everywhere
        // else. Stored rows go on to the checks below; the remaining kinds have no help here.
        switch (index.data(SessionListModel::KindRole).value<Kind>()) {
        case Kind::folderSection:
            if (index.data(SessionListModel::NewSessionButtonRole).toBool() && plusRect(row).contains(position))
                return SessionRows::newSessionHelp(index.data().toString());
            return index.data(SessionListModel::IdRole).toString();
        case Kind::savedRow:
        case Kind::archivedRow:
            break;
        default:
            return std::nullopt;
        }
        const std::optional<SidebarSession> session = m_root.sessionList().session(index);
        if (!session || !session->summary())
            return std::nullopt;
        // The same call with the same arguments as in paintSaved, so the parts tested here are the
        // parts on the screen.
        const RootViewModel::SavedRowView parts =
            m_root.savedRow(*session->summary(), index.data(SessionListModel::ShowFolderRole).toBool());
        if (dotArea(row).contains(position))
            return parts.dot.help;
        // Each hover button has its own help, so they are tried one by one before the accessory's
        // area as a whole.
        if (const auto *buttons = std::get_if<QList<SessionRows::HoverButton>>(&parts.accessory)) {
            for (int i = 0; i < buttons->size(); ++i) {
                if (SessionListView::hoverButtonRect(row, i, int(buttons->size())).contains(position))
                    return (*buttons)[i].help;
            }
        }
        if (accessoryRect(row, parts.accessory, view).contains(position)) {
            // The badge has no text of its own and repeats the status dot's help.
            if (std::holds_alternative<SessionRows::PRBadge>(parts.accessory))
                return parts.dot.help;
            if (const auto *count = std::get_if<SessionRows::ArtifactCount>(&parts.accessory))
                return ArtifactCountBadge(count->count, view).toolTip();
        }
        if (parts.secondLine.folder && parts.secondLine.folderHelp) {
            // Only the corner and the height of this line are used; the width is replaced by the
            // measured width of the folder's name. That rests on the folder standing first in the
            // caption and on the font being the one paintTwoLines uses by default.
            const QRect caption = captionLine(row, row.left() + 28, row.right());
            const int folderWidth = qCeil(Kit::advanceWithEmoji(*parts.secondLine.folder,
                                                                 SessionPane::folderSymbol.toString(),
                                                                 Kit::font(Kit::TextStyle::caption),
                                                                 view ? view->devicePixelRatioF() : 1.0));
            if (QRect(caption.topLeft(), QSize(folderWidth, caption.height())).contains(position))
                return *parts.secondLine.folderHelp;
        }
        return std::nullopt;
    }

private:

    void paintSaved(QPainter &painter, const QRect &row, const QModelIndex &index, const QWidget *view) const
    {
        const std::optional<SidebarSession> session = m_root.sessionList().session(index);
        if (!session || !session->summary())
            return;
        // Everything that depends on hover, selection and status comes in one value, so the row is
        // painted from a single reading of the state.
        const RootViewModel::SavedRowView parts =
            m_root.savedRow(*session->summary(), index.data(SessionListModel::ShowFolderRole).toBool());
        paintHighlight(painter, row, parts.highlight, view);
        Kit::paintDot(painter, QRectF(dotArea(row)).center(), 7,
                      Kit::color(parts.dot.tint.role, view, parts.dot.tint.opacity));
        // The accessory is painted before the text because its left edge is where title and
        // caption must end, less six pixels.
        const int right = paintAccessory(painter, row, parts.accessory, view);
        paintTwoLines(painter, row, row.left() + 28, right - 6, index.data().toString(), parts.secondLine.text(),
                      view, session->summary()->tags);
    }

    // The status dot of a stored row with a little room around it for the pointer.
    static QRect dotArea(const QRect &row)
    {
        // The centre lies a quarter of the row down plus two pixels, 13 for a 44 pixel row.
        // Accessories and hover buttons use the same height, which keeps them on the title's line.
        const QPointF centre(row.left() + 18, row.top() + row.height() / 4.0 + 2);
        return QRectF(centre - QPointF(6, 6), QSizeF(12, 12)).toAlignedRect();
    }

    // Where the trailing accessory lies: right-aligned on the first line.
    static QRectF accessoryRect(const QRect &row, const SessionRows::Accessory &accessory, const QWidget *view)
    {
        const int right = row.right() - 10;
        QSizeF size;
        if (const auto *buttons = std::get_if<QList<SessionRows::HoverButton>>(&accessory)) {
            QRect all;
            // Uniting with an empty QRect gives the other rectangle, so the first button needs no
            // special case.
            for (int i = 0; i < buttons->size(); ++i)
                all |= SessionListView::hoverButtonRect(row, i, int(buttons->size()));
            return all;
        }
        if (const auto *pr = std::get_if<SessionRows::PRBadge>(&accessory))
            size = Kit::badgeSize(prReadyBadge(pr->draft, view));
        else if (const auto *count = std::get_if<SessionRows::ArtifactCount>(&accessory))
            size = ArtifactCountBadge(count->count, view).size();
        else
            return QRectF(right, row.top(), 0, 0);
        // Right-aligned by its own size: with row.right() at 299, a badge 40 wide starts at 249
        // and ends at 289.
        return {QPointF(right - size.width(), row.top() + row.height() / 4.0 + 2 - size.height() / 2), size};
    }

    // Draws the trailing accessory; returns where it starts.
    int paintAccessory(QPainter &painter, const QRect &row, const SessionRows::Accessory &accessory,
                       const QWidget *view) const
    {
        // Painting asks for the rectangle the tooltips use. With no accessory it has no width but
        // still lies at the right edge, so the text may run almost to the end of the row.
        const QRectF at = accessoryRect(row, accessory, view);
        if (const auto *buttons = std::get_if<QList<SessionRows::HoverButton>>(&accessory)) {
            for (int i = 0; i < buttons->size(); ++i) {
                const QRect button = SessionListView::hoverButtonRect(row, i, int(buttons->size()));
                const int size = 14;
                painter.drawPixmap(button.center() - QPoint(size / 2, size / 2) + QPoint(1, 1),
                                   Kit::icon((*buttons)[i].symbol, ColorRole::secondary, view, size));
            }
        } else if (const auto *pr = std::get_if<SessionRows::PRBadge>(&accessory)) {
            Kit::paintBadge(painter, at.topLeft(), prReadyBadge(pr->draft, view));
        } else if (const auto *count = std::get_if<SessionRows::ArtifactCount>(&accessory)) {
            ArtifactCountBadge(count->count, view).paint(painter, at.topLeft());
        }
        return int(at.left());
    }

    RootViewModel &m_root;
    QString m_revealFolder;
    // A progress of 1 means fully open, so nothing is shortened before the first reveal.
    qreal m_revealProgress = 1;
};

// Paints the artifact list, where a row is either an artifact or a section header. The model
// returning no artifact for an index is what marks a header, in the size hint as well as in the
// painting.
class ArtifactRowDelegate : public QStyledItemDelegate
{
public:
    ArtifactRowDelegate(RootViewModel &root, QObject *parent) : QStyledItemDelegate(parent), m_root(root) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        return {0, m_root.artifactList().artifact(index) ? rowHeight : sectionHeight};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *view = qobject_cast<const QWidget *>(option.widget);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect row = option.rect;
        if (const ArtifactRef *artifact = m_root.artifactList().artifact(index)) {
            // The hover comes from the view's own style state here, as the artifact list does not
            // report a hovered row to the root model.
            if (option.state & QStyle::State_MouseOver) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(Kit::color(SessionRows::hoverTint.role, view, SessionRows::hoverTint.opacity));
                painter->drawRoundedRect(QRectF(row).adjusted(sideInset, 1, -sideInset, -1), 6, 6);
            }
            // The kind's symbol in a 15-point column, then the title over its date label.
            const int size = 14;
            painter->drawPixmap(QPoint(row.left() + 13, row.top() + row.height() / 4 - size / 2 + 4),
                                Kit::icon(artifact->symbol, ColorRole::secondary, view, size));
            // The date in the smaller caption style.
            paintTwoLines(*painter, row, row.left() + 35, row.right() - 10, artifact->title,
                          m_root.artifactCaption(*artifact), view, {}, Kit::TextStyle::caption2);
        } else {
            const QFont font = Kit::font(Kit::TextStyle::caption, QFont::DemiBold);
            painter->setFont(font);
            painter->setPen(Kit::color(ColorRole::secondary, view));
            // The returned x is an absolute position, so the row's left edge is taken off again
            // before it serves as an inset for the text.
            const int x = paintFolderSymbol(*painter, row.left() + 12, row, view);
            const QRect text = row.adjusted(x - row.left(), 0, -8, 0);
            painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, elided(index.data().toString(), font, text.width()));
        }
        painter->restore();
    }

private:
    RootViewModel &m_root;
};

// The settings both lists share. Opening sections by the user, selection and the header are
// switched off, because the models, the delegates and the mouse handlers do that work.
void setUpTree(QTreeView &view)
{
    view.setHeaderHidden(true);
    view.setRootIsDecorated(false);
    // With no indentation a child row's rectangle starts at the left edge like its header's, which
    // the fixed offsets in the delegates count on.
    view.setIndentation(0);
    view.setItemsExpandable(false);
    view.setExpandsOnDoubleClick(false);
    // Selected rows are painted from the root model's state. The tree keeps only a current index,
    // which the session list uses for the keyboard.
    view.setSelectionMode(QAbstractItemView::NoSelection);
    view.setFocusPolicy(Qt::NoFocus);
    view.setFrameShape(QFrame::NoFrame);
    // Without tracking, moves arrive only while a button is held, and the session list's hoverAt
    // would not learn of the pointer passing over rows.
    view.setMouseTracking(true);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setAutoFillBackground(false);
    view.viewport()->setAutoFillBackground(false);
    view.setAttribute(Qt::WA_Hover);
    view.viewport()->setAttribute(Qt::WA_Hover);
}

} // namespace

// The root model is held by reference and owns the list model, so it has to outlive the view. The
// delegate set here is later reached by static_cast; setting one of another type would break the
// easing and the archive button's click.
SessionListView::SessionListView(RootViewModel &root, QWidget *parent) : QTreeView(parent), m_root(root)
{
    setObjectName(u"sessionList"_s);
    setAccessibleName(u"Sessions"_s);
    setUpTree(*this);
    // Tab reaches the list; a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setItemDelegate(new SessionRowDelegate(root, this));
    setModel(&root.sessionList());
    m_reveal = new QVariantAnimation(this);
    m_reveal->setObjectName(u"folderReveal"_s);
    m_reveal->setDuration(180);
    m_reveal->setEasingCurve(QEasingCurve::InOutCubic);
    m_reveal->setStartValue(0.0);
    m_reveal->setEndValue(1.0);
    // Each step passes the progress to the delegate, whose height hints then shrink or grow the
    // rows.
    connect(m_reveal, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        static_cast<SessionRowDelegate *>(itemDelegate())->reveal(m_revealing, value.toReal());
        // The rows' heights changed: laid out again now, for this frame.
        scheduleDelayedItemsLayout();
        // This runs only a layout that is already scheduled, so both calls are needed, in this
        // order.
        executeDelayedItemsLayout();
    });
    connect(m_reveal, &QVariantAnimation::finished, this, [this] {
        // An empty folder id switches the shortening off, and one last layout gives every row its
        // full height. Stopping the animation early does not come through here; syncExpansion then
        // sets the next section itself.
        m_revealing.clear();
        static_cast<SessionRowDelegate *>(itemDelegate())->reveal({}, 1);
        scheduleDelayedItemsLayout();
        executeDelayedItemsLayout();
    });
    SessionListModel *list = &root.sessionList();
    // These are connected after setModel, so the tree has dealt with each change itself before its
    // sections are compared with the model. A reset, for one, makes the tree forget what was
    // expanded.
    connect(list, &QAbstractItemModel::modelReset, this, &SessionListView::syncExpansion);
    connect(list, &QAbstractItemModel::rowsInserted, this, &SessionListView::syncExpansion);
    connect(list, &QAbstractItemModel::layoutChanged, this, &SessionListView::syncExpansion);
    connect(list, &QAbstractItemModel::dataChanged, this, &SessionListView::syncExpansion);
    // Hover and selection are not part of the list model, so no dataChanged announces them and the
    // rows have to be repainted from here.
    connect(&root, &RootViewModel::hoveredRowChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&root.workspace(), &WorkspaceViewModel::selectedIDChanged, viewport(), qOverload<>(&QWidget::update));
    // The model may have rows already, and no signal will come for those.
    syncExpansion();
}

QRect SessionListView::plusRect(const QRect &row)
{
    // For a header whose right() is 299 the button covers 269 to 288, centred on the header's
    // height. Painting, tooltip and click all use this rectangle.
    return {row.right() - 10 - buttonSize, row.center().y() - buttonSize / 2, buttonSize, buttonSize};
}

QRect SessionListView::hoverButtonRect(const QRect &row, int index, int count)
{
    // Right-aligned on the first line, in order.
    const int gap = 2;
    // The left edge of the whole group. With two buttons and row.right() at 299 it is 299 - 10 -
    // 40 - 2 = 247, so the buttons start at 247 and 269. A different count moves them all, so
    // every caller must pass the full number.
    const int left = row.right() - 10 - count * buttonSize - (count - 1) * gap;
    return {left + index * (buttonSize + gap), row.top() + row.height() / 4 + 2 - buttonSize / 2, buttonSize,
            buttonSize};
}

// Makes the tree's open sections match the model's ExpandedRole. Sections that already match are
// skipped, so calling it again costs little and does not start the easing over.
void SessionListView::syncExpansion()
{
    SessionListModel &list = m_root.sessionList();
    for (int row = 0; row < list.rowCount(); ++row) {
        const QModelIndex section = list.index(row, 0);
        const bool expanded = section.data(SessionListModel::ExpandedRole).toBool();
        if (isExpanded(section) == expanded)
            continue;
        const QString id = section.data(SessionListModel::IdRole).toString();
        // Only the section named in m_easeOpen eases, and only when it opens; closing is always
        // immediate.
        const bool eases = expanded && !m_easeOpen.isEmpty() && id == m_easeOpen;
        if (eases && Kit::animationsEnabled() && window()->isVisible()) {
            // There is one animation for the whole list. A section still easing gives way to the
            // new one and stands at full height from the next layout.
            m_reveal->stop();
            m_revealing = id;
            // Progress 0 has to be in place before setExpanded below, or the section could be laid
            // out at full height first and then jump shut.
            static_cast<SessionRowDelegate *>(itemDelegate())->reveal(id, 0);
            m_reveal->start();
        }
        setExpanded(section, expanded);
    }
}

void SessionListView::mousePressEvent(QMouseEvent *event)
{
    // Rows act on release; the view's own selection and editing stay out.
    event->accept();
}

void SessionListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void SessionListView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // Other buttons are accepted but do nothing; the context menu has its own event.
    if (event->button() != Qt::LeftButton)
        return;
    // From here on the narrower target wins: a header's plus button or a row's hover button is
    // tried first, and only a click outside them activates the row.
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return;
    SessionListModel &list = m_root.sessionList();
    const QRect row = visualRect(index);
    const Kind kind = list.kind(index);
    if (kind == Kind::folderSection || kind == Kind::archivedSection) {
        if (index.data(SessionListModel::NewSessionButtonRole).toBool() && plusRect(row).contains(position)) {
            // A collapsed section this opens eases open; the header's own
            // toggle opens and closes at once.
            m_easeOpen = list.folderID(index);
            // m_easeOpen is set just for this call, so the section eases only if the model opens
            // it, and its signals reach syncExpansion, before the call returns. A section that is
            // already open is left as it is.
            m_root.newSessionInFolder(m_easeOpen);
            m_easeOpen.clear();
            return;
        }
        activate(index);
        return;
    }
    const std::optional<SidebarSession> session = list.session(index);
    if (!session)
        return;
    // The archive button belongs to the hovered row, so its place counts as a button only while
    // the root model says this row is hovered.
    if (session->isLive() && m_root.hoveredRow() == session->id()) {
        auto *delegate = static_cast<SessionRowDelegate *>(itemDelegate());
        if (delegate->archiveButtonRect(index, row, this).contains(position)) {
            m_root.perform(SessionRows::Action::archive, *session);
            return;
        }
    }
    if (const SessionSummary *summary = session->summary();
        summary && m_root.hoveredRow() == session->id()) {
        // These have to match the buttons in the row's accessory in number and order, since a
        // button's place follows from both.
        const QList<SessionRows::HoverButton> buttons = SessionRows::hoverButtons(summary->archived);
        for (int i = 0; i < buttons.size(); ++i) {
            if (hoverButtonRect(row, i, int(buttons.size())).contains(position)) {
                m_root.perform(buttons[i].action, *session);
                return;
            }
        }
    }
    activate(index);
}

// The shared end of a click and of Return, Enter or Space. A header toggles its section; a live
// session is selected and announced with liveSessionOpened; a stored session is opened without
// that signal. Rows without a session, such as the footer, do nothing.
void SessionListView::activate(const QModelIndex &index)
{
    SessionListModel &list = m_root.sessionList();
    const Kind kind = list.kind(index);
    if (kind == Kind::folderSection || kind == Kind::archivedSection) {
        // The model is changed first and the tree follows it; calling setExpanded directly would
        // leave the two apart until the next sync undid it.
        list.setData(index, !index.data(SessionListModel::ExpandedRole).toBool(), SessionListModel::ExpandedRole);
        syncExpansion();
        return;
    }
    const std::optional<SidebarSession> session = list.session(index);
    if (!session)
        return;
    m_root.perform(session->isLive() ? SessionRows::Action::select : SessionRows::Action::open, *session);
    if (session->isLive())
        Q_EMIT liveSessionOpened();
}

void SessionListView::focusInEvent(QFocusEvent *event)
{
    // The keyboard comes in on the shown session's row, wherever rows
    // added above have moved it; with none shown, where it was, else on
    // the first row.
    SessionListModel &list = m_root.sessionList();
    // The current index is settled before the base class sees the event, as that would choose a
    // row itself if there were none.
    const std::optional<QUuid> selected = m_root.workspace().selectedID();
    const QModelIndex shown = selected ? list.indexOfRow(*selected) : QModelIndex();
    // Focus that returns for another reason, such as the window becoming active again, leaves the
    // keyboard on the row it was on. A shown session inside a collapsed section is also passed
    // over here, since its row is not visible.
    const bool byTab = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (!currentIndex().isValid())
        setCurrentIndex(shown.isValid() ? shown : list.index(0, 0));
    else if (byTab && shown.isValid() && currentIndex() != shown
             && (!shown.parent().isValid() || isExpanded(shown.parent())))
        setCurrentIndex(shown);
    QTreeView::focusInEvent(event);
    viewport()->update();
}

void SessionListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    const std::optional<SidebarSession> session = m_root.sessionList().session(current);
    const int key = event->key();
    // The keypad flag is ignored, so arrows and Enter on the number pad work like the others. Any
    // other modifier leaves the key to the checks further down or to the base class.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End
                  || key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
        const CursorAction move = key == Qt::Key_Up       ? MoveUp
                                  : key == Qt::Key_Down   ? MoveDown
                                  : key == Qt::Key_Home   ? MoveHome
                                  : key == Qt::Key_End    ? MoveEnd
                                  : key == Qt::Key_PageUp ? MovePageUp
                                                          : MovePageDown;
        // moveCursor only works out the target; the current index changes below, and only if the
        // target is a different row. At either end of the list the key is still accepted and
        // nothing moves.
        const QModelIndex next = moveCursor(move, event->modifiers());
        if (next.isValid() && next != current) {
            setCurrentIndex(next);
            scrollTo(next);
            // A live session is shown as the keyboard reaches it, and the
            // keyboard stays here for the next arrow; a stored one opens with Return.
            if (const std::optional<SidebarSession> reached = m_root.sessionList().session(next);
                reached && reached->isLive()) {
                // This sends liveSessionReached rather than liveSessionOpened, so a listener can
                // tell passing over a row with the keyboard from opening it.
                m_root.perform(SessionRows::Action::select, *reached);
                Q_EMIT liveSessionReached();
            }
            viewport()->update();
        }
        event->accept();
        return;
    }
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && current.isValid()) {
        activate(current);
        event->accept();
        return;
    }
    // Renaming and Delete need a session; on a header or a footer these keys go on to the base
    // class.
    if (plain && key == Qt::Key_F2 && session) {
        m_root.perform(SessionRows::Action::rename, *session);
        event->accept();
        return;
    }
    if (plain && key == Qt::Key_Delete && session) {
        // An archived row has nothing left to archive: Delete asks to delete it.
        const bool archived = session->summary() && session->summary()->archived;
        m_root.perform(archived ? SessionRows::Action::requestDelete : SessionRows::Action::archive, *session);
        event->accept();
        return;
    }
    // The Menu key comes back as a keyboard context-menu event; Shift+F10 does not.
    if (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        const QRect row = visualRect(current);
        openMenu(current, viewport()->mapToGlobal(QPoint(row.left() + 24, row.center().y())));
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void SessionListView::mouseMoveEvent(QMouseEvent *event)
{
    hoverAt(event->position().toPoint());
    QTreeView::mouseMoveEvent(event);
}

// Leaving the list ends the hover, which no further mouse move would do. The exchange clears
// m_hovered first, so coming back onto the same row counts as entering it again.
void SessionListView::leaveEvent(QEvent *event)
{
    if (m_hovered)
        m_root.hover(*std::exchange(m_hovered, std::nullopt), false);
    QTreeView::leaveEvent(event);
}

// Reports a hover only when the row under the pointer changes. Going from row A to row B gives
// hover(B, true), then hover(A, false); going from A onto a header gives only hover(A, false).
void SessionListView::hoverAt(const QPoint &position)
{
    const std::optional<SidebarSession> session = m_root.sessionList().session(indexAt(position));
    const std::optional<QUuid> now = session ? std::optional(session->id()) : std::nullopt;
    if (now == m_hovered)
        return;
    // The new row enters before the old one leaves, as the pointer crosses.
    const std::optional<QUuid> before = std::exchange(m_hovered, now);
    if (now)
        m_root.hover(*now, true);
    if (before)
        m_root.hover(*before, false);
}

void SessionListView::contextMenuEvent(QContextMenuEvent *event)
{
    // A keyboard event has no useful pointer position, so the menu opens on the current row, 24
    // pixels in at mid height, as it does for Shift+F10.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QRect row = visualRect(currentIndex());
        openMenu(currentIndex(), viewport()->mapToGlobal(QPoint(row.left() + 24, row.center().y())));
        return;
    }
    openMenu(indexAt(event->pos()), event->globalPos());
}

// Headers, footers and empty space have no session and get no menu. The entries and their order
// come from the root model.
void SessionListView::openMenu(const QModelIndex &index, const QPoint &globalPosition)
{
    const std::optional<SidebarSession> session = m_root.sessionList().session(index);
    if (!session)
        return;
    QMenu menu(this);
    menu.setObjectName(u"sessionContextMenu"_s);
    for (const SessionRows::MenuEntry &entry : m_root.contextMenu(*session)) {
        if (entry.separator) {
            menu.addSeparator();
            continue;
        }
        QAction *action = menu.addAction(entry.text);
        if (entry.destructive)
            action->setIcon(Kit::symbolIcon(u"trash"_s, Kit::color(ColorRole::red, this)));
        const SessionRows::Action what = entry.action;
        // The session is captured by value, because the list can change while the menu is open and
        // the index might then point to another row.
        connect(action, &QAction::triggered, this, [this, what, row = *session] { m_root.perform(what, row); });
    }
    // This blocks until the menu closes, with events still being handled, and the chosen action
    // runs before it returns. That is why the menu can live on the stack.
    menu.exec(globalPosition);
}

ArtifactListView::ArtifactListView(RootViewModel &root, QWidget *parent) : QTreeView(parent), m_root(root)
{
    setObjectName(u"artifactList"_s);
    setUpTree(*this);
    setItemDelegate(new ArtifactRowDelegate(root, this));
    setModel(&root.artifactList());
    // Every section is always open.
    connect(&root.artifactList(), &QAbstractItemModel::modelReset, this, &QTreeView::expandAll);
    // Connected after setModel, as in the session list, so the tree has taken in the new rows
    // before they are expanded. The call below covers rows the model already holds.
    connect(&root.artifactList(), &QAbstractItemModel::rowsInserted, this, &QTreeView::expandAll);
    expandAll();
}

// The press is taken without the base class, so the tree does not move its current index or start
// an action of its own; the row acts on release.
void ArtifactListView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void ArtifactListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void ArtifactListView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // Section headers and empty space give no artifact, so a click there does nothing.
    if (const ArtifactRef *artifact = m_root.artifactList().artifact(indexAt(event->position().toPoint())))
        m_root.openArtifact(*artifact);
}

// Draws the model's text for an empty list over the viewport. The base class paints first, so that
// its painter on the viewport has ended before a second one begins and the text is not painted
// over.
void ArtifactListView::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    const std::optional<QString> empty = m_root.artifactList().emptyText();
    if (!empty)
        return;
    QPainter painter(viewport());
    painter.setFont(Kit::font(Kit::TextStyle::callout));
    painter.setPen(Kit::color(ColorRole::secondary, this));
    painter.drawText(viewport()->rect().adjusted(16, 24, -16, -16), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     *empty);
}

} // namespace pellox
