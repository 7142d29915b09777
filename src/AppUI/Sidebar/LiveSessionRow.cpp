/*
 * Draws the row of one open session and answers position queries about it. The constructor settles
 * the dot, the trailing item and the activity text for one moment in time. layout() turns a row
 * rectangle into positions, and paint(), archiveButtonRect() and toolTipAt() each call it afresh,
 * so drawing and hit-testing agree as long as they are given the same rectangle. The title and its
 * tag chips are fitted in paint() alone. The session is held by reference and the view by pointer,
 * so both must outlive the object.
 */
#include "AppUI/Sidebar/LiveSessionRow.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Session/LiveStatus.h"
#include "AppUI/Boards/BoardBadge.h"
#include "AppModel/SessionPane/SessionHeader.h"
#include "AppUI/Kit/EmojiImage.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Sidebar/Chips.h"

#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QRadialGradient>
#include <QWidget>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

constexpr int twoLineHeight = 44;
constexpr int threeLineHeight = 60;
constexpr qreal dotDiameter = 7;
constexpr qreal glowRadius = 3;
constexpr int buttonSize = 20;
constexpr int rightInset = 10;

// The dot's glow: a soft circle of its colour at 70 %, drawn once per colour
// and pixel ratio, so a redraw of a running row blurs nothing.
const QPixmap &glow(const QColor &color, qreal dpr)
{
    // Shared by all rows and never emptied; it gains one entry per colour, opacity included, and
    // pixel ratio. Use the returned reference before calling again, since an insertion may move
    // the entries.
    static QHash<QString, QPixmap> cache;
    const QString key = color.name(QColor::HexArgb) + QString::number(dpr);
    auto found = cache.find(key);
    if (found != cache.end())
        return *found;
    // 7 + 4 * 3 = 19 points across, which leaves 6 points of halo on each side of the dot; at
    // ratio 2 the pixmap is 38 pixels wide.
    const qreal side = dotDiameter + 4 * glowRadius;
    QPixmap pixmap(QSize(qCeil(side * dpr), qCeil(side * dpr)));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient gradient(QPointF(side / 2, side / 2), side / 2);
    QColor inner = color;
    inner.setAlphaF(0.7);
    QColor edge = color;
    edge.setAlphaF(0);
    gradient.setColorAt(0, inner);
    // The stop is a share of the radius: 7 / 19 of 9.5 points is 3.5, the dot's own radius. The
    // glow is therefore at full strength up to the dot's edge and fades from there outwards.
    gradient.setColorAt(dotDiameter / side, inner);
    gradient.setColorAt(1, edge);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(QRectF(0, 0, side, side));
    painter.end();
    return *cache.insert(key, pixmap);
}

QString elided(const QString &text, const QFont &font, int width)
{
    // In a narrow row the space left after chips and badges can be negative; it then counts as
    // zero.
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, qMax(0, width));
}

} // namespace

// Positions in the same coordinates as the row rectangle. A rectangle left at its default means
// the item is absent: paint() tests for that with isValid(), and in toolTipAt() such a rectangle
// contains no point.
struct LiveSessionRow::Layout {
    QPointF dotCenter;
    QRectF dotArea;
    int left = 0;
    int titleCenterY = 0;
    int folderCenterY = 0;
    int activityCenterY = 0;
    QRectF trailing;
    std::optional<Kit::Badge> trailingBadge;
    QRectF worktreeSymbol;
    QRectF folderText;
    std::optional<BoardBadge> board;
    QRectF boardRect;
};

LiveSessionRow::LiveSessionRow(const AgentViewModel &session, bool showFolder, bool hovering, const QWidget *view,
                               QDateTime now)
    : m_session(session), m_showFolder(showFolder), m_hovering(hovering), m_view(view), m_now(std::move(now))
{
    const LiveStatus status = session.liveStatus();
    m_dot = LiveSessionRowPresenter::statusDot(status, session.prState(), m_now);
    m_trailing = LiveSessionRowPresenter::trailing(hovering, status, session.prState(), session.artifactCount(), m_now);
    // A session that failed to load shows the fixed line in place of its activity.
    m_activityLine = session.loadFailure()
                         ? QString::fromUtf8(LiveSessionRowPresenter::notOpenedLine)
                         : LiveSessionRowPresenter::activityLine(session.activity(), session.lastActivity());
}

int LiveSessionRow::height(bool showFolder)
{
    return showFolder ? threeLineHeight : twoLineHeight;
}

// Computes the positions that drawing and hit-testing share. The trailing item is placed first,
// because the board badge on the folder line has to end to the left of it.
LiveSessionRow::Layout LiveSessionRow::layout(const QRect &row) const
{
    Layout layout;
    const int lines = m_showFolder ? 3 : 2;
    // Four points stay free at the top and the rest is split evenly. A row 60 high with three
    // lines gets (60 - 8) / 3 = 17 per line, with centres at 12, 29 and 46 below its top; a row 44
    // high with two lines gets 18, with centres at 13 and 31.
    const int lineHeight = (row.height() - 8) / lines;
    layout.titleCenterY = row.top() + 4 + lineHeight / 2;
    layout.folderCenterY = layout.titleCenterY + lineHeight;
    layout.activityCenterY = row.top() + 4 + lineHeight * (lines - 1) + lineHeight / 2;
    layout.dotCenter = QPointF(row.left() + 18, layout.titleCenterY);
    // Twice the dot's diameter, so that the tooltip is easier to hit than the 7-point dot itself.
    layout.dotArea = QRectF(layout.dotCenter - QPointF(7, 7), QSizeF(14, 14));
    layout.left = row.left() + 28;

    // QRect::right() is the last column inside the row: a row from 0 with width 300 gives 299, so
    // trailing items end at 289 and the button starts at 269.
    const int right = row.right() - rightInset;
    if (std::holds_alternative<QList<SessionRows::HoverButton>>(m_trailing)) {
        layout.trailing = QRectF(right - buttonSize, row.center().y() - buttonSize / 2.0 + 1, buttonSize, buttonSize);
    } else if (const auto *pr = std::get_if<SessionRows::PRBadge>(&m_trailing)) {
        layout.trailingBadge = prReadyBadge(pr->draft, m_view);
    } else if (const auto *count = std::get_if<SessionRows::ArtifactCount>(&m_trailing)) {
        layout.trailingBadge = chipBadge(QString::fromLatin1(ArtifactCountBadgePresenter::symbol),
                                         QString::number(count->count), Kit::color(ColorRole::purple, m_view),
                                         Kit::systemFont(10, QFont::DemiBold), 5, 1, 2);
    }
    // Both kinds of badge are right-aligned at their natural size and centred on the whole row,
    // not on one of its lines.
    if (layout.trailingBadge) {
        const QSizeF size = Kit::badgeSize(*layout.trailingBadge);
        layout.trailing = QRectF(QPointF(right - size.width(), row.center().y() - size.height() / 2 + 1), size);
    }

    // The board badge belongs to the folder line: a row without one (the
    // sidebar's) leaves the title line to the title and its chips.
    if (m_showFolder && m_session.boardRef()) {
        layout.board.emplace(*m_session.boardRef(), m_view ? m_view->font() : QFont(),
                             m_view ? m_view->palette() : QPalette());
        const QSizeF size = layout.board->size();
        // The trailing item is centred on the row's height and so can reach into the folder line;
        // the board badge keeps 6 points clear of it, or takes the right edge when there is none.
        const qreal boardRight = layout.trailing.isValid() ? layout.trailing.left() - 6 : right;
        layout.boardRect =
            QRectF(QPointF(boardRight - size.width(), layout.folderCenterY - size.height() / 2), size);
    }
    if (m_showFolder) {
        const QFont caption = Kit::font(Kit::TextStyle::caption2);
        const LiveSessionRowPresenter::FolderLine folder =
            LiveSessionRowPresenter::folderLine(m_session.repoHome(), m_session.workingDirectory());
        // Measured with the caption font and the symbol that paint() uses, so the worktree symbol
        // can be placed 4 points behind the text and the tooltip area covers it.
        const qreal width = Kit::advanceWithEmoji(folder.text, SessionPane::folderSymbol.toString(), caption,
                                                  m_view ? m_view->devicePixelRatioF() : 1.0);
        layout.folderText = QRectF(layout.left, layout.folderCenterY - lineHeight / 2.0, width, lineHeight);
        if (m_session.isIsolated())
            layout.worktreeSymbol = QRectF(layout.folderText.right() + 4, layout.folderCenterY - 5, 10, 10);
    }
    return layout;
}

// Draws from the edges inwards: the dot and the trailing item are fixed, and the text lines share
// what is left between them. The painter's state is saved and restored, so font, pen and render
// hints do not carry over to whatever the caller draws next.
void LiveSessionRow::paint(QPainter &painter, const QRect &row) const
{
    const Layout parts = layout(row);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor dotColor = Kit::color(m_dot.tint.role, m_view, m_dot.tint.opacity);
    // The halo goes down before the dot, which then covers its middle. The pixel ratio is that of
    // the device being painted on, which need not be the view's.
    if (m_dot.glows) {
        const QPixmap &halo = glow(dotColor, painter.device()->devicePixelRatioF());
        const QSizeF side = halo.deviceIndependentSize();
        painter.drawPixmap(parts.dotCenter - QPointF(side.width() / 2, side.height() / 2), halo);
    }
    Kit::paintDot(painter, parts.dotCenter, dotDiameter, dotColor);

    // The trailing item first: the lines stop short of it.
    int right = row.right() - rightInset;
    if (std::holds_alternative<QList<SessionRows::HoverButton>>(m_trailing)) {
        // The icon is smaller than the 20-point button and centred in it; the clickable area stays
        // the full button.
        const int size = 14;
        const QPointF topLeft = parts.trailing.center() - QPointF(size / 2.0, size / 2.0);
        painter.drawPixmap(topLeft, Kit::icon(LiveSessionRowPresenter::archiveButton().symbol, ColorRole::secondary,
                                              m_view, size));
    } else if (parts.trailingBadge) {
        Kit::paintBadge(painter, parts.trailing.topLeft(), *parts.trailingBadge);
    }
    if (parts.trailing.isValid())
        right = int(parts.trailing.left()) - 6;

    if (parts.board)
        parts.board->paint(painter, parts.boardRect.topLeft());
    // Title, then the tag chips at their natural size; the title gives way.
    const QFont titleFont = Kit::font(Kit::TextStyle::body);
    const QFontMetrics titleMetrics(titleFont);
    SessionTagChips chips(m_session.sessionTags(), m_view);
    // The title keeps a readable part of the line; chips that do not fit whole stay out.
    const int available = right - parts.left;
    // The title is promised its natural width or 45 % of the line, whichever is less. With 200
    // points available, a title 150 wide is promised 90 and the chips may use 200 - 90 - 5 = 105;
    // a title 60 wide keeps all 60 and leaves them 135.
    const int titleKeeps = std::min(titleMetrics.horizontalAdvance(m_session.sessionTitle()), available * 9 / 20);
    chips.fitTo(available - titleKeeps - 5);
    const int chipsWidth = chips.isEmpty() ? 0 : qCeil(chips.size().width()) + 5;
    // Elided against the chips that really stayed, not against the promise: if they take 70 of
    // those 200 points, the title may use 200 - 75 = 125. The chips then follow the drawn title
    // directly instead of sitting at the right edge.
    const QString title = elided(m_session.sessionTitle(), titleFont, right - parts.left - chipsWidth);
    painter.setFont(titleFont);
    painter.setPen(Kit::color(ColorRole::primary, m_view));
    const int titleWidth = titleMetrics.horizontalAdvance(title);
    painter.drawText(QRect(parts.left, parts.titleCenterY - titleMetrics.height() / 2, titleWidth + 1,
                           titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, title);
    if (!chips.isEmpty())
        chips.paint(painter, parts.left + titleWidth + 5, parts.titleCenterY);

    const QFont caption = Kit::font(Kit::TextStyle::caption2);
    const QFontMetrics captionMetrics(caption);
    painter.setFont(caption);
    painter.setPen(Kit::color(ColorRole::secondary, m_view));
    // The folder and activity lines both stop short of the trailing item; only the folder line
    // also has to stop short of the board badge, so the activity line's limit is remembered
    // separately.
    int lineRight = parts.trailing.isValid() ? int(parts.trailing.left()) - 6 : row.right() - rightInset;
    const int activityRight = lineRight;
    if (m_showFolder) {
        if (parts.board)
            lineRight = int(parts.boardRect.left()) - 6;
        const LiveSessionRowPresenter::FolderLine folder =
            LiveSessionRowPresenter::folderLine(m_session.repoHome(), m_session.workingDirectory());
        Kit::drawTextWithEmoji(painter, parts.folderText, Qt::AlignLeft | Qt::AlignVCenter, folder.text,
                               SessionPane::folderSymbol.toString(), lineRight - parts.left);
        if (parts.worktreeSymbol.isValid())
            painter.drawPixmap(parts.worktreeSymbol.topLeft(),
                               Kit::icon(QString::fromLatin1(WorktreeBadgePresenter::symbol), ColorRole::purple, m_view,
                                         int(parts.worktreeSymbol.width())));
        // Back to the wider limit, or a board badge on the line above would shorten the activity
        // text too.
        lineRight = activityRight;
    }
    painter.drawText(QRect(parts.left, parts.activityCenterY - captionMetrics.height() / 2, lineRight - parts.left,
                           captionMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, elided(m_activityLine, caption, lineRight - parts.left));
    painter.restore();
}

QRect LiveSessionRow::archiveButtonRect(const QRect &row) const
{
    // An empty rectangle contains no point, so a hit test against it fails while the button is not
    // shown.
    if (!std::holds_alternative<QList<SessionRows::HoverButton>>(m_trailing))
        return {};
    // Rounded outwards to whole pixels, so that no part of the button is left out.
    return layout(row).trailing.toAlignedRect();
}

// The first match wins, in the order dot, trailing item, board badge, worktree symbol, folder
// text. Title, tag chips and activity line have no tooltip here and give nullopt.
std::optional<QString> LiveSessionRow::toolTipAt(const QRect &row, const QPoint &position) const
{
    const Layout parts = layout(row);
    if (parts.dotArea.contains(position))
        return m_dot.help;
    if (parts.trailing.contains(position)) {
        if (std::holds_alternative<QList<SessionRows::HoverButton>>(m_trailing))
            return LiveSessionRowPresenter::archiveButton().help;
        // The pull-request badge has no text of its own and repeats the dot's.
        if (std::holds_alternative<SessionRows::PRBadge>(m_trailing))
            return m_dot.help;
        if (const auto *count = std::get_if<SessionRows::ArtifactCount>(&m_trailing))
            return ArtifactCountBadgePresenter::help(count->count);
    }
    if (parts.board && parts.boardRect.contains(position))
        return parts.board->toolTip();
    if (parts.worktreeSymbol.contains(position))
        return LiveSessionRowPresenter::worktreeHelp(m_session.workingDirectory(), m_session.isIsolated());
    if (parts.folderText.contains(position))
        return LiveSessionRowPresenter::folderLine(m_session.repoHome(), m_session.workingDirectory()).help;
    return std::nullopt;
}

} // namespace pellox
