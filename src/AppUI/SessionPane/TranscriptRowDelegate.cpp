/*
 * Draws the rows of a transcript list, measures them, and answers clicks, tool tips and text
 * selection on them. Painting goes from paint through drawRow and draw to one routine per kind of
 * row; sizeHint takes the same path with a null painter, which yields the height without drawing.
 * Functions that report rectangles for clicks and selection repeat that layout arithmetic, so a
 * changed padding must be changed in both. Which rows and lanes are unfolded is kept here by item
 * id, and sizeHint caches heights under a key that must cover whatever can alter them.
 */
#include "AppUI/SessionPane/TranscriptRowDelegate.h"

#include "AgentCore/SubagentLane.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Session/SessionSupport.h"
#include "AppModel/Session/TranscriptModel.h"
#include "AppModel/Transcript/TranscriptGroupsModel.h"
#include "AppUI/Files/DiffPainter.h"
#include "AppModel/Settings/OffThread.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Kit/WholeTextView.h"
#include "AppUI/Notebook/MarkdownLayout.h"
#include "AppUI/SessionPane/AttachmentChips.h"
#include "AppUI/Transcript/StatsCardViews.h"
#include "AppUI/Transcript/SubagentsCardView.h"

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QDesktopServices>
#include <QHelpEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace pellox {

using SessionPane::RoleStyle;
using SessionPane::RowView;

namespace {

using Kit::textBlock;

// Takes the family from the system's fixed-width font and the size from the caption style, so code
// keeps pace with the caption text beside it.
QFont monoCaption()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(Kit::font(Kit::TextStyle::caption).pointSizeF());
    return font;
}

// A null painter makes this a no-op, so measuring passes may call it without a test. The default
// stroke is an invalid QColor, which stands for no outline.
void roundedFill(QPainter *painter, const QRectF &rect, const QColor &fill, qreal radius, const QColor &stroke = {})
{
    if (!painter)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(stroke.isValid() ? QPen(stroke, 1) : Qt::NoPen);
    painter->setBrush(fill);
    // A pen one unit wide straddles its path, half on each side. Pulling the rectangle in by 0.5
    // keeps the outline inside rect; without a stroke the fill uses the full rectangle.
    painter->drawRoundedRect(stroke.isValid() ? rect.adjusted(0.5, 0.5, -0.5, -0.5) : rect, radius, radius);
    painter->restore();
}

// The message card's layout constants. messageCard paints with them, while attachmentTiles,
// showAllLink and selectableText rebuild positions from them, so all four have to use the same
// values.
constexpr int cardPadV = 11;
constexpr int cardPadH = 12;
constexpr int cardSpacing = 8;

} // namespace

// Each use of m_model tests it first; without a model a row simply counts as not streaming.
TranscriptRowDelegate::TranscriptRowDelegate(AgentViewModel &model, QObject *parent)
    : QStyledItemDelegate(parent), m_model(&model)
{
}

TranscriptRowDelegate::~TranscriptRowDelegate() = default;

// Returns the decoded picture, or a null image when there is no data or it is not decoded yet. The
// first request for an id starts the decoding and later ones return empty until the result is
// stored, so repeated paints don't queue the same work again.
QImage TranscriptRowDelegate::thumbnail(const Attachment &attachment, const QWidget *widget) const
{
    if (!attachment.thumbnailData)
        return {};
    // A picture that failed to decode is stored as a null image and found here too, so it is not
    // tried again.
    if (const auto found = m_thumbnails.constFind(attachment.id); found != m_thumbnails.cend())
        return *found;
    if (m_thumbnailsAsked.contains(attachment.id))
        return {};
    m_thumbnailsAsked.insert(attachment.id);
    // Decoding is no work for the GUI thread; the row is painted again once it is done.
    const auto *list = qobject_cast<const QAbstractItemView *>(widget);
    // The view may be destroyed while the picture is being decoded. The QPointer then turns null
    // and the repaint is skipped, while the image is still stored.
    QPointer<QWidget> viewport = list ? list->viewport() : nullptr;
    auto *self = const_cast<TranscriptRowDelegate *>(this);
    // The worker gets its own copy of the bytes, and the completion gets the id rather than the
    // attachment, because the caller's reference may be gone by the time either runs.
    Settings::runOffThread(
        self, [data = *attachment.thumbnailData] { return QImage::fromData(data); },
        [self, id = attachment.id, viewport](QImage image) {
            self->m_thumbnails.insert(id, std::move(image));
            if (viewport)
                viewport->update();
        });
    return {};
}

// False both while decoding is pending and when it ended in a null image, so this cannot tell the
// two apart.
bool TranscriptRowDelegate::hasDecodedThumbnail(const QUuid &attachmentID) const
{
    const auto found = m_thumbnails.constFind(attachmentID);
    return found != m_thumbnails.cend() && !found->isNull();
}

// Paints a rounded square, tinted from 0.24 at the top left to 0.10 at the bottom right, with the
// role's symbol in the middle at full colour. The painter's state is restored, so callers set font
// and pen for the name themselves.
void TranscriptRowDelegate::paintBadge(QPainter &painter, const QPointF &topLeft, const RoleStyle &style, double size,
                                       const QWidget *widget)
{
    const QRectF square(topLeft, QSizeF(size, size));
    QLinearGradient gradient(square.topLeft(), square.bottomRight());
    gradient.setColorAt(0, Kit::color(style.color, widget, 0.24));
    gradient.setColorAt(1, Kit::color(style.color, widget, 0.10));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    const qreal radius = SessionPane::badgeRadius(size);
    painter.drawRoundedRect(square, radius, radius);
    const int side = qRound(SessionPane::badgeSymbolSize(size));
    const QPixmap symbol = Kit::icon(style.symbol, Kit::color(style.color, widget), side, painter.device()->devicePixelRatioF());
    // Dividing by 2.0 keeps the half unit of an odd side: a symbol 13 wide starts 6.5 left of the
    // centre instead of 6.
    painter.drawPixmap(QPointF(square.center().x() - side / 2.0, square.center().y() - side / 2.0), symbol);
    painter.restore();
}

// Returns the block's height, padding included, with or without a painter: text 30 high gives 46.
// With paintText false the ground is still drawn and the height is unchanged, but the text is left
// out. shownText, when given, receives the text's place, font and colour, even in a measuring
// pass.
int TranscriptRowDelegate::codeBlock(QPainter *painter, const QPoint &topLeft, int width, const QString &text,
                                     const std::optional<QColor> &tint, const QWidget *widget, SelectableText *shownText,
                                     bool paintText)
{
    constexpr int pad = 8;
    const QString shown = SessionPane::codeBlockText(text);
    const QColor color = tint.value_or(Kit::color(ColorRole::primary, widget));
    // The text is measured before anything is painted, because the ground needs the final height
    // and has to lie beneath the text.
    const int textHeight = textBlock(nullptr, {}, width - 2 * pad, shown, monoCaption(), color, 0);
    const int height = textHeight + 2 * pad;
    roundedFill(painter, QRectF(topLeft, QSizeF(width, height)), Kit::color(ColorRole::secondary, widget, 0.08), 6,
                Kit::color(ColorRole::secondary, widget, 0.12));
    if (paintText)
        textBlock(painter, topLeft + QPoint(pad, pad), width - 2 * pad, shown, monoCaption(), color, 0);
    // Hands out the text as converted for display, not the original, so what is selected matches
    // what is painted in that rectangle.
    if (shownText)
        *shownText = SelectableText{QRect(topLeft + QPoint(pad, pad), QSize(width - 2 * pad, textHeight)), shown, false,
                                    monoCaption(), color};
    return height;
}

// Lays out one argument in either of two ways: a block value goes into a code block under its key,
// any other value starts on the key's line and wraps in the width left of it. Returns the height
// in both cases. paintValue false leaves the value out without changing that height.
int TranscriptRowDelegate::argRow(QPainter *painter, const QPoint &topLeft, int width, const SessionPane::ArgRow &row,
                                  const QWidget *widget, SelectableText *valueText, bool paintValue)
{
    const QFont keyFont = Kit::font(Kit::TextStyle::caption2, QFont::Bold);
    const QColor secondary = Kit::color(ColorRole::secondary, widget);
    const QFontMetrics keyMetrics(keyFont);
    if (row.isBlock) {
        if (painter) {
            painter->save();
            painter->setFont(keyFont);
            painter->setPen(secondary);
            painter->drawText(QPoint(topLeft.x(), topLeft.y() + keyMetrics.ascent()), row.key);
            painter->restore();
        }
        // The key's line plus a gap of 2; it is both the offset of the code block and the part of
        // the height that codeBlock does not count.
        const int keyHeight = keyMetrics.height() + 2;
        return keyHeight + codeBlock(painter, topLeft + QPoint(0, keyHeight), width, row.value, std::nullopt, widget,
                                     valueText, paintValue);
    }
    const int keyWidth = keyMetrics.horizontalAdvance(row.key);
    const QFontMetrics valueMetrics(monoCaption());
    // Both on the first baseline.
    const int baseline = std::max(keyMetrics.ascent(), valueMetrics.ascent());
    if (painter) {
        painter->save();
        painter->setFont(keyFont);
        painter->setPen(secondary);
        painter->drawText(QPoint(topLeft.x(), topLeft.y() + baseline), row.key);
        painter->restore();
    }
    // The value is placed by its top edge, so the difference in ascent moves it down. With a key
    // ascent of 12 and a value ascent of 10 the baseline is 12 and the value starts 2 lower; with
    // the larger ascent on the value's side it starts at the top.
    const QPoint valueAt(topLeft.x() + keyWidth + 6, topLeft.y() + baseline - valueMetrics.ascent());
    const QColor primary = Kit::color(ColorRole::primary, widget);
    const int valueWidth = width - keyWidth - 6;
    // Passing a null painter still returns the height, so a row whose value is left out takes the
    // same space.
    const int height = textBlock(paintValue ? painter : nullptr, valueAt, valueWidth, row.value, monoCaption(), primary, 0);
    if (valueText)
        *valueText = SelectableText{QRect(valueAt, QSize(valueWidth, height)), row.value, false, monoCaption(), primary};
    // Adds back the shift that brought the value down to the baseline; the key's height is the
    // floor for a value that is shorter.
    return std::max(height + (baseline - valueMetrics.ascent()), keyMetrics.height());
}

// The start of the body that a message card shows. sizeHint hashes the same length and showAllLink
// compares against it, so all of them must take the cut from MarkdownLayout::shownLength.
QString TranscriptRowDelegate::shownBody(const QString &body)
{
    return body.first(MarkdownLayout::shownLength(body));
}

// Finds where messageCard painted its link, or nothing if the body is shown whole or the row is
// not a message card. The cheap length test comes first, so that short messages skip the text
// layout.
std::optional<QRect> TranscriptRowDelegate::showAllLink(const QRect &rowRect, const TranscriptItem &item,
                                                        const QWidget *widget) const
{
    if (MarkdownLayout::shownLength(item.body) == item.body.size())
        return std::nullopt;
    const bool streaming = m_model && m_model->isStreamingAssistantItem(item.id);
    if (SessionPane::rowView(item, streaming) != RowView::messageCard)
        return std::nullopt;
    const std::optional<SelectableText> text = selectableText(rowRect, item, widget);
    if (!text)
        return std::nullopt;
    const QFontMetrics metrics(WholeTextWindow::linkFont());
    // QRect::bottom() is the last line inside the rectangle, hence the + 1. Text at top 100 and 40
    // high has its bottom at 139, so the link starts at 148, which is where messageCard arrives by
    // adding 40 and then 8. The width is the label's own, so a click to the right of the words
    // does not count.
    const QRect link(text->rect.left(), text->rect.bottom() + 1 + cardSpacing,
                     metrics.horizontalAdvance(WholeTextWindow::linkLabel(item.body)), metrics.height());
    return link;
}

// messageCard and selectableText both come through here with the same inner width, so the height
// used for painting and the one used for selection come from the same layout request.
std::shared_ptr<MarkdownLayout> TranscriptRowDelegate::markdown(const TranscriptItem &item, int width,
                                                               const QWidget *widget) const
{
    return m_markdown.layout(item.id, item.body, width, Kit::font(Kit::TextStyle::body), Kit::schemeOf(widget));
}

// One source for the size line: attachmentTileRects measures it to choose the column width and
// messageCard paints it. If they differed, the tiles could be too narrow for their text.
QString TranscriptRowDelegate::tileSizeText(const Attachment &attachment)
{
    return attachment.isImage() ? u"Image · "_s + attachment.sizeLabel() : attachment.sizeNote();
}

// Returns one rectangle per attachment, in the same order and row by row from the left. Callers
// rely on that to pair tile i with attachment i. An empty list gives no tiles.
QList<QRect> TranscriptRowDelegate::attachmentTileRects(const QPoint &topLeft, int width,
                                                        const QList<Attachment> &attachments)
{
    const QFontMetrics nameMetrics(Kit::font(Kit::TextStyle::caption));
    const QFontMetrics sizeMetrics(Kit::font(Kit::TextStyle::caption2));
    // Adaptive columns of 150 to 260 points, 8 apart; wide enough for every
    // size line (a cut paste's says how much of it was sent), beside the
    // 36-point thumbnail and the paddings.
    int narrowest = 150;
    for (const Attachment &attachment : attachments)
        narrowest = std::max(narrowest, sizeMetrics.horizontalAdvance(tileSizeText(attachment)) + 6 + 36 + 9 + 6 + 2);
    // Caps the demand at the widest tile allowed; a size line that needs more is elided when
    // painted.
    narrowest = std::min(narrowest, 260);
    // The extra 8 on both sides accounts for n columns having n - 1 gaps. A width of 500 with
    // tiles of at least 150 gives 508 / 158 = 3 columns, each (500 - 16) / 3 = 161 wide. A width
    // of 300 gives one column, held to 260. The floor of 1 also keeps the division below from
    // dividing by zero.
    const int columns = std::max(1, (width + 8) / (narrowest + 8));
    const int tileWidth = std::min(260, (width - (columns - 1) * 8) / columns);
    // The taller of the thumbnail and the two text lines with 1 between them, plus 6 above and 6
    // below.
    const int tileHeight = std::max(36, nameMetrics.height() + 1 + sizeMetrics.height()) + 12;
    QList<QRect> tiles;
    for (qsizetype i = 0; i < attachments.size(); ++i) {
        const int column = int(i % columns);
        const int rowIndex = int(i / columns);
        tiles.append(QRect(topLeft.x() + column * (tileWidth + 8), topLeft.y() + rowIndex * (tileHeight + 8),
                           tileWidth, tileHeight));
    }
    return tiles;
}

// The click areas of a user card's attachments; any other row has none. The position is worked out
// from the bottom of the card, so the length of the message and a link below it need no separate
// handling here.
QList<QRect> TranscriptRowDelegate::attachmentTiles(const QRect &rowRect, const TranscriptItem &item,
                                                    const QWidget *widget) const
{
    if (item.kind != TranscriptItem::Kind::user || item.attachments.isEmpty())
        return {};
    if (SessionPane::rowView(item, false) != RowView::messageCard)
        return {};
    const QRect rect = contentRect(rowRect);
    // messageCard is run without a painter to learn the card's height. Counting back from the
    // bottom works because the aside note, the one thing that can follow the tiles, is limited to
    // assistant items.
    const int inner = rect.width() - 2 * cardPadH;
    // The tiles close a user's card: they end where its bottom padding starts.
    const int bottom = rect.top() + messageCard(nullptr, rect, item, widget) - cardPadV;
    // The grid is laid out from y = 0 and then moved as a whole. Its last tile lies in the lowest
    // row, so that tile's bottom + 1 is the height of the grid and the shift brings its end to the
    // padding.
    QList<QRect> tiles = attachmentTileRects(QPoint(rect.left() + cardPadH, 0), inner, item.attachments);
    const int shift = bottom - (tiles.constLast().bottom() + 1);
    for (QRect &tile : tiles)
        tile.translate(0, shift);
    return tiles;
}

// Reads the kept text in the background and then shows it in a window, or shows a warning if the
// read reports a failure. It returns at once, so the caller cannot learn the outcome.
void TranscriptRowDelegate::openPastedText(const Attachment &attachment, const QWidget *anchor)
{
    // The widget can vanish during the read. In that case nothing is opened, neither the text nor
    // the warning.
    QPointer<const QWidget> at(anchor);
    const QString title = attachment.name;
    // A kept paste may be megabytes: it is read off the GUI thread.
    Settings::runOffThread(
        this, [attachment] { return SessionSupport::readPastedText(attachment); },
        [at, title](SessionSupport::PastedTextRead read) {
            if (!at)
                return;
            if (read.failure) {
                auto *box = new QMessageBox(QMessageBox::Warning, u"Pasted text"_s, *read.failure, QMessageBox::Ok,
                                            at->window());
                // open() returns immediately, so the box outlives this call and must free itself
                // when closed.
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->setWindowModality(Qt::WindowModal);
                box->open();
                return;
            }
            WholeTextWindow::open(title, read.text, at);
        });
}

// Works in two phases. The first walks y down through the header, body, link, attachments and
// note, and queues a drawing step for each; the second paints the ground and then runs the steps.
// The ground has to come first on screen, yet its height is known last. Without a painter nothing
// is queued and the walk just yields the height.
int TranscriptRowDelegate::messageCard(QPainter *painter, const QRect &rect, const TranscriptItem &item,
                                       const QWidget *widget) const
{
    const RoleStyle style = SessionPane::roleStyle(item);
    const int inner = rect.width() - 2 * cardPadH;
    const int left = rect.left() + cardPadH;
    int y = rect.top() + cardPadV;
    QList<std::function<void(QPainter &)>> later;

    // Header: badge and name.
    const int badge = int(SessionPane::messageBadgeSize);
    const QFont nameFont = Kit::font(Kit::TextStyle::caption, QFont::Bold);
    if (painter) {
        // The steps run after y has moved on, so they must capture by value: each keeps the y of
        // its own part. A capture by reference would draw them all at the bottom of the card.
        later.append([=](QPainter &p) {
            paintBadge(p, QPointF(left, y), style, badge, widget);
            p.setFont(nameFont);
            p.setPen(Kit::color(style.color, widget));
            p.drawText(QRect(left + badge + 6, y, inner - badge - 6, badge), Qt::AlignVCenter | Qt::AlignLeft,
                       style.name);
        });
    }
    y += badge;

    // What the row left out opens whole from a link below what it shows.
    const auto showAll = [&] {
        y += cardSpacing;
        // The whole inner width is kept for the label here, while showAllLink narrows the
        // clickable part to the words. The vertical place has to be the same in both.
        const QRect link(left, y, inner, QFontMetrics(WholeTextWindow::linkFont()).height());
        if (painter) {
            const QString label = WholeTextWindow::linkLabel(item.body);
            later.append([=](QPainter &p) {
                p.setFont(WholeTextWindow::linkFont());
                p.setPen(Kit::color(ColorRole::accent, widget));
                p.drawText(link, Qt::AlignLeft | Qt::AlignVCenter, label);
            });
        }
        y += link.height();
    };
    if (!item.body.isEmpty()) {
        y += cardSpacing;
        if (item.kind == TranscriptItem::Kind::assistant) {
            const std::shared_ptr<MarkdownLayout> layout = markdown(item, inner, widget);
            // The item named by m_lentText has its text left out, but the height below is added
            // all the same, so the card keeps its size and the parts under the text stay where
            // they are.
            if (painter && item.id != m_lentText) {
                const int top = y;
                later.append([layout, left, top](QPainter &p) {
                    layout->paint(&p, QPointF(left, top), QRectF(0, 0, layout->width(), layout->height()));
                });
            }
            // The layout's height is fractional. Rounding up keeps the last line from being cut,
            // and selectableText rounds the same way so that the link below is found at the right
            // place.
            y += int(std::ceil(layout->height()));
            if (layout->isElided())
                showAll();
        } else {
            const QFont font = Kit::font(item.kind == TranscriptItem::Kind::user ? Kit::TextStyle::body
                                                                                 : Kit::TextStyle::callout);
            const QColor color = Kit::color(item.isError ? ColorRole::red : ColorRole::primary, widget);
            const int top = y;
            const QString shown = shownBody(item.body);
            // Measured now and painted later with the same width, font and text. selectableText
            // repeats the choice of font, so a change here has to be made there too.
            y += textBlock(nullptr, {}, inner, shown, font, color);
            if (painter && item.id != m_lentText)
                later.append([=](QPainter &p) { textBlock(&p, QPoint(left, top), inner, shown, font, color); });
            if (shown.size() < item.body.size())
                showAll();
        }
    }

    if (!item.attachments.isEmpty()) {
        y += cardSpacing + 2;
        const QFontMetrics nameMetrics(Kit::font(Kit::TextStyle::caption));
        const QFontMetrics sizeMetrics(Kit::font(Kit::TextStyle::caption2));
        const QList<QRect> tiles = attachmentTileRects(QPoint(left, y), inner, item.attachments);
        // The painter in the condition skips the loop in a measuring pass. Besides queuing
        // nothing, this means that measuring a row does not start decoding its thumbnails.
        for (qsizetype i = 0; painter && i < item.attachments.size(); ++i) {
            const QRect tile = tiles.at(i);
            const Attachment attachment = item.attachments[i];
            const QImage decoded = thumbnail(attachment, widget);
            later.append([=](QPainter &p) {
                roundedFill(&p, tile, Kit::color(ColorRole::secondary, widget, 0.10), 8,
                            Kit::color(ColorRole::secondary, widget, 0.15));
                const QRect thumb(tile.left() + 6, tile.top() + 6, 36, 36);
                paintAttachmentThumb(p, QRectF(thumb), attachment, decoded, widget);
                const int textLeft = thumb.right() + 9;
                // For a tile of width w this leaves w - 57. attachmentTileRects reserves 59 around
                // the size line, so a change to these offsets belongs there as well.
                const int textWidth = tile.right() - 6 - textLeft;
                p.setFont(Kit::font(Kit::TextStyle::caption));
                p.setPen(Kit::color(ColorRole::primary, widget));
                p.drawText(QRect(textLeft, tile.top() + 6, textWidth, nameMetrics.height()), Qt::AlignLeft,
                           nameMetrics.elidedText(attachment.name, Qt::ElideMiddle, textWidth));
                p.setFont(Kit::font(Kit::TextStyle::caption2));
                p.setPen(Kit::color(ColorRole::secondary, widget));
                // The 7 is the top padding of 6 and the 1 between the lines that the tile's height
                // allows for.
                p.drawText(QRect(textLeft, tile.top() + 7 + nameMetrics.height(), textWidth, sizeMetrics.height()),
                           Qt::AlignLeft, sizeMetrics.elidedText(tileSizeText(attachment), Qt::ElideRight, textWidth));
            });
        }
        // The last tile is in the lowest row, so its bottom + 1 is the first free line below the
        // grid. The y comes from the rectangles and is therefore the same with and without a
        // painter.
        y = tiles.constLast().bottom() + 1;
    }

    // The note stands below everything else in the card. attachmentTiles counts on a user card not
    // having it.
    if (item.isAside && item.kind == TranscriptItem::Kind::assistant) {
        y += cardSpacing;
        const QFont font = Kit::font(Kit::TextStyle::caption2);
        const QFontMetrics metrics(font);
        if (painter) {
            const int top = y;
            later.append([=](QPainter &p) {
                const QColor indigo = Kit::color(ColorRole::indigo, widget, 0.8);
                const int side = metrics.height();
                p.drawPixmap(left, top, Kit::icon(u"bolt.horizontal.fill"_s, indigo, side, p.device()->devicePixelRatioF()));
                p.setFont(font);
                p.setPen(indigo);
                p.drawText(QRect(left + side + 4, top, inner - side - 4, side), Qt::AlignVCenter | Qt::AlignLeft,
                           SessionPane::asideNote.toString());
            });
        }
        y += metrics.height();
    }
    y += cardPadV;
    const int height = y - rect.top();
    if (painter) {
        // The height is final here, so the ground can be filled; the queued steps then draw over
        // it in the order they were added.
        roundedFill(painter, QRectF(rect.left(), rect.top(), rect.width(), height), Kit::color(style.color, widget, 0.06),
                    10);
        for (const auto &step : later)
            step(*painter);
    }
    return height;
}

namespace {

// The measures of an expanded system line.
struct SystemRowMetrics {
    // Shared by expandedSystemRow, which paints the line, and expandedSystemRowBody, which reports
    // where its text lies, so both move together when a value changes.
    static constexpr int padV = 7;
    static constexpr int padH = 11;
    static constexpr int gap = 8;
    static constexpr int badge = 18;
};

} // namespace

// The rectangle of the body text, for selection. It follows expandedSystemRow: in a row at 0 and
// 400 wide with a name 50 wide, the text starts at 11 + 18 + 8 + 50 + 8 = 95 and is 399 - 11 - 95
// = 293 wide.
QRect TranscriptRowDelegate::expandedSystemRowBody(const QRect &rect, const TranscriptItem &item, const RoleStyle &style,
                                                   const QWidget *)
{
    using M = SystemRowMetrics;
    const QFont bodyFont = Kit::font(Kit::TextStyle::callout);
    const int nameWidth = QFontMetrics(Kit::font(Kit::TextStyle::caption, QFont::Bold)).horizontalAdvance(style.name);
    const int left = rect.left() + M::padH + M::badge + M::gap + nameWidth + M::gap;
    const int width = rect.right() - M::padH - left;
    const int firstLine = QFontMetrics(bodyFont).height();
    const int top = rect.top() + M::padV + std::max(0, (M::badge - firstLine) / 2);
    return {left, top, width, textBlock(nullptr, {}, width, item.body, bodyFont, {})};
}

// Badge, name and body side by side, with the body wrapping in its own column. paintBody false
// leaves out the body text while the height still counts it.
int TranscriptRowDelegate::expandedSystemRow(QPainter *painter, const QRect &rect, const TranscriptItem &item,
                                             const RoleStyle &style, const QWidget *widget, bool paintBody)
{
    constexpr int padV = SystemRowMetrics::padV;
    constexpr int padH = SystemRowMetrics::padH;
    constexpr int gap = SystemRowMetrics::gap;
    constexpr int badge = SystemRowMetrics::badge;
    const QFont nameFont = Kit::font(Kit::TextStyle::caption, QFont::Bold);
    const QFont bodyFont = Kit::font(Kit::TextStyle::callout);
    const QFontMetrics nameMetrics(nameFont);
    const int nameWidth = nameMetrics.horizontalAdvance(style.name);
    const int left = rect.left() + padH;
    const int bodyLeft = left + badge + gap + nameWidth + gap;
    const int bodyWidth = rect.right() - padH - bodyLeft;
    const QColor bodyColor = Kit::color(item.isError ? ColorRole::red : ColorRole::primary, widget);
    const int bodyHeight = item.body.isEmpty() ? 0 : textBlock(nullptr, {}, bodyWidth, item.body, bodyFont, bodyColor);
    // The row is as tall as its tallest part. A body of 60 gives 74 with both paddings; an empty
    // body leaves the badge or the name to decide.
    const int height = padV + std::max({badge, nameMetrics.height(), bodyHeight}) + padV;
    if (!painter)
        return height;
    roundedFill(painter, QRectF(rect.left(), rect.top(), rect.width(), height), Kit::color(style.color, widget, 0.06), 10);
    const int top = rect.top() + padV;
    paintBadge(*painter, QPointF(left, top), style, badge, widget);
    // Aligned at the top: the name on the body's first line.
    const int firstLine = item.body.isEmpty() ? badge : QFontMetrics(bodyFont).height();
    painter->setFont(nameFont);
    painter->setPen(Kit::color(style.color, widget));
    painter->drawText(QRect(left + badge + gap, top, nameWidth, std::max(badge, firstLine)),
                      Qt::AlignVCenter | Qt::AlignLeft, style.name);
    if (paintBody)
        textBlock(painter, QPoint(bodyLeft, top + std::max(0, (badge - firstLine) / 2)), bodyWidth, item.body, bodyFont,
                  bodyColor);
    return height;
}

namespace {

// A folding header: a 4 % ground, padded, with a chevron at its end.
void paintChevron(QPainter *painter, const QRect &header, int padH, bool expanded, const QWidget *widget)
{
    // Slightly smaller than the caption line. collapsedSystemRow and metaCard compute the same
    // side to know where their one-line text has to end, so the three must agree or the text would
    // run under the chevron.
    const int side = QFontMetrics(Kit::font(Kit::TextStyle::caption2)).height() - 2;
    painter->drawPixmap(header.right() - padH - side, header.center().y() - side / 2,
                        Kit::icon(expanded ? u"chevron.down"_s : u"chevron.right"_s,
                                  Kit::color(ColorRole::tertiary, widget), side, painter->device()->devicePixelRatioF()));
}

} // namespace

// The header's height comes from here for painting, for the body's position and for the click area
// in foldingHeader. The 16 is the badge's side: with a caption line of 13 the header is 3 + 16 + 3
// = 22 high.
int TranscriptRowDelegate::collapsedSystemRowHeader(const RoleStyle &)
{
    return 3 + std::max(16, QFontMetrics(Kit::font(Kit::TextStyle::caption2)).height()) + 3;
}

// The unfolded body's rectangle, for selection. The constants repeat those in collapsedSystemRow
// and must match them: in a row at 0 and 400 wide the text starts at 4 + 10 + 16 + 6 = 36 and is
// 399 - 10 - 36 = 353 wide. It assumes an unfolded row; selectableText checks that beforehand.
QRect TranscriptRowDelegate::collapsedSystemRowBody(const QRect &rect, const TranscriptItem &item, const RoleStyle &style)
{
    constexpr int padH = 10;
    constexpr int badge = 16;
    constexpr int indent = 4;
    constexpr int bodyPadV = 5;
    const int top = rect.top() + collapsedSystemRowHeader(style) + 2 + bodyPadV;
    const int left = rect.left() + indent + padH + badge + 6;
    const int width = rect.right() - padH - left;
    return {left, top, width, textBlock(nullptr, {}, width, item.body, Kit::font(Kit::TextStyle::caption), {})};
}

// One header line that carries a cut preview while folded, and a second box with the whole body
// under it once unfolded. Returns the height for the given state. The header's height is the same
// in both states, so the click area does not move.
int TranscriptRowDelegate::collapsedSystemRow(QPainter *painter, const QRect &rect, const TranscriptItem &item,
                                              const RoleStyle &style, bool expanded, const QWidget *widget,
                                              bool paintBody)
{
    constexpr int padH = 10;
    constexpr int badge = 16;
    const QFont captionTwo = Kit::font(Kit::TextStyle::caption2);
    const QFontMetrics captionMetrics(captionTwo);
    const int headerHeight = collapsedSystemRowHeader(style);
    int height = headerHeight;
    // Unfolded: the whole body below, the badge repeated, 4 in on the leading side.
    constexpr int indent = 4;
    constexpr int bodyPadV = 5;
    const QFont bodyFont = Kit::font(Kit::TextStyle::caption);
    // Its height stays 0 until the body is measured; up to then just its edges are used. It starts
    // 2 below the header.
    const QRect bodyBox(rect.left() + indent, rect.top() + headerHeight + 2, rect.width() - indent, 0);
    const int bodyLeft = bodyBox.left() + padH + badge + 6;
    const int bodyWidth = bodyBox.right() - padH - bodyLeft;
    int bodyHeight = 0;
    if (expanded) {
        // The badge is repeated beside the body, so the box is at least as tall as the badge even
        // when the text is a single line or empty.
        bodyHeight = bodyPadV + std::max(badge, textBlock(nullptr, {}, bodyWidth, item.body, bodyFont, {})) + bodyPadV;
        height += 2 + bodyHeight;
    }
    if (!painter)
        return height;
    const QRect header(rect.left(), rect.top(), rect.width(), headerHeight);
    roundedFill(painter, header, Kit::color(style.color, widget, 0.04), 7);
    int x = header.left() + padH;
    paintBadge(*painter, QPointF(x, header.center().y() - badge / 2.0), style, badge, widget);
    x += badge + 5;
    painter->setFont(captionTwo);
    painter->setPen(Kit::color(ColorRole::secondary, widget));
    const int nameWidth = captionMetrics.horizontalAdvance(style.name);
    painter->drawText(QRect(x, header.top(), nameWidth, headerHeight), Qt::AlignVCenter | Qt::AlignLeft, style.name);
    x += nameWidth + 5;
    const int chevron = captionMetrics.height() - 2;
    if (!expanded && !item.body.isEmpty()) {
        // The body on one line, cut at the end.
        const int width = header.right() - padH - chevron - 5 - x;
        // Works on a copy, since the item itself must keep its line breaks. Without the
        // replacement a body of several lines would not stay on the header's one line.
        QString line = item.body;
        line.replace(u'\n', u' ');
        painter->setPen(Kit::color(ColorRole::tertiary, widget));
        // In a very narrow row the space left can come out negative; it is held at 0, so the
        // preview disappears rather than being laid out backwards.
        painter->drawText(QRect(x, header.top(), std::max(0, width), headerHeight), Qt::AlignVCenter | Qt::AlignLeft,
                          captionMetrics.elidedText(line, Qt::ElideRight, std::max(0, width)));
    }
    paintChevron(painter, header, padH, expanded, widget);
    if (expanded) {
        const QRect box(bodyBox.left(), bodyBox.top(), bodyBox.width(), bodyHeight);
        roundedFill(painter, box, Kit::color(style.color, widget, 0.04), 7);
        paintBadge(*painter, QPointF(box.left() + padH, box.top() + bodyPadV), style, badge, widget);
        // The box and its badge are drawn either way; a row whose text is left out differs in the
        // text alone.
        if (paintBody)
            textBlock(painter, QPoint(bodyLeft, box.top() + bodyPadV), bodyWidth, item.body, bodyFont,
                      Kit::color(ColorRole::secondary, widget));
    }
    return height;
}

// The taller of the bold title and the smaller summary, with 5 above and below. metaCard paints
// with it, metaCardBodies starts its lines under it and foldingHeader uses it as the click area.
int TranscriptRowDelegate::metaCardHeader()
{
    return 5 + std::max(QFontMetrics(Kit::font(Kit::TextStyle::caption, QFont::Bold)).height(),
                        QFontMetrics(Kit::font(Kit::TextStyle::caption2)).height()) + 5;
}

// Lists the selectable bodies of an unfolded card, each tagged with the id of its own item because
// a single row holds several of them. The walk has to advance exactly as metaCard does, or the
// rectangles drift further from the text with every line.
QList<TranscriptRowDelegate::SelectableText>
TranscriptRowDelegate::metaCardBodies(const QRect &rect, const QList<const TranscriptItem *> &items, const QWidget *widget)
{
    // As metaCard lays the unfolded lines out.
    constexpr int padH = 10;
    constexpr int indent = 4;
    constexpr int linesPadV = 6;
    constexpr int lineGap = 4;
    const QFont captionTwo = Kit::font(Kit::TextStyle::caption2);
    const QFont titleFont = Kit::font(Kit::TextStyle::caption2, QFont::DemiBold);
    const int titleWidth = int(SessionPane::metaTitleWidth);
    const int bodyLeft = rect.left() + indent + padH + titleWidth + 6;
    const int bodyWidth = rect.right() - padH - bodyLeft;
    const QColor color = Kit::color(ColorRole::secondary, widget);
    QList<SelectableText> bodies;
    int y = rect.top() + metaCardHeader() + linesPadV;
    for (const TranscriptItem *item : items) {
        const int bodyHeight = textBlock(nullptr, {}, bodyWidth, item->body, captionTwo, {}, 0);
        // A line is as tall as the tallest of one caption line, the wrapped title and the body. A
        // title of 13 beside a body of 39 moves the next line down by 39 + 4 = 43.
        const int line = std::max({QFontMetrics(captionTwo).height(),
                                   textBlock(nullptr, {}, titleWidth, item->title, titleFont, {}, 0), bodyHeight});
        // An empty body yields no entry, but y still advances past its title.
        if (!item->body.isEmpty())
            bodies.append(SelectableText{QRect(bodyLeft, y, bodyWidth, bodyHeight), item->body, false, captionTwo, color,
                                         {}, item->id});
        y += line + lineGap;
    }
    return bodies;
}

// Draws a run of setup items as one card. open says how far it is unfolded, from 0 to 1, and wins
// over expanded when given; expanded then decides just the direction of the chevron. lentBody
// names an item whose body is left out while its title and space remain.
int TranscriptRowDelegate::metaCard(QPainter *painter, const QRect &rect, const QList<const TranscriptItem *> &items,
                                    bool expanded, const QWidget *widget, std::optional<qreal> open,
                                    const QUuid &lentBody)
{
    // Without open the card is fully folded or fully unfolded. The clamp keeps a fraction outside
    // the range from producing a wrong height or opacity.
    const qreal shown = std::clamp(open.value_or(expanded ? 1.0 : 0.0), 0.0, 1.0);
    constexpr int padH = 10;
    const QFont captionTwo = Kit::font(Kit::TextStyle::caption2);
    const QFont titleFont = Kit::font(Kit::TextStyle::caption2, QFont::DemiBold);
    const QFont setupFont = Kit::font(Kit::TextStyle::caption, QFont::Bold);
    const QFontMetrics captionMetrics(captionTwo);
    const int headerHeight = metaCardHeader();
    int height = headerHeight;
    // Unfolded: one line per item, titles in a column 100 wide.
    constexpr int indent = 4;
    constexpr int linesPadV = 6;
    constexpr int lineGap = 4;
    const int titleWidth = int(SessionPane::metaTitleWidth);
    const int linesLeft = rect.left() + indent + padH;
    const int bodyLeft = linesLeft + titleWidth + 6;
    const int bodyWidth = rect.right() - padH - bodyLeft;
    // Filled when any part of the lines shows. The painting loop further down indexes it by item
    // and runs under the same condition, so the two tests must stay alike.
    QList<int> lineHeights;
    int linesHeight = 0;
    if (shown > 0) {
        int lines = 0;
        for (const TranscriptItem *item : items) {
            const int line = std::max({captionMetrics.height(),
                                       textBlock(nullptr, {}, titleWidth, item->title, titleFont, {}, 0),
                                       textBlock(nullptr, {}, bodyWidth, item->body, captionTwo, {}, 0)});
            lineHeights.append(line);
            lines += line;
        }
        // Gaps lie between the lines, one fewer than the items; the floor of 0 covers an empty
        // list, which would otherwise subtract a gap.
        lines += lineGap * std::max<qsizetype>(0, items.size() - 1);
        // Three lines of 13 take 39 + 8 = 47, and 59 with the paddings. Half unfolded,
        // qRound(29.5) adds 30 to the header's height.
        linesHeight = linesPadV + lines + linesPadV;
        // While it unfolds or folds, the card's height follows the lines coming in.
        height += qRound(linesHeight * shown);
    }
    if (!painter)
        return height;
    const QColor orange = Kit::color(ColorRole::orange, widget);
    roundedFill(painter, QRectF(rect.left(), rect.top(), rect.width(), height), Kit::color(ColorRole::orange, widget, 0.04),
                7);
    const QRect header(rect.left(), rect.top(), rect.width(), headerHeight);
    int x = header.left() + padH;
    const int side = captionMetrics.height() - 2;
    painter->drawPixmap(x, header.center().y() - side / 2,
                        Kit::icon(u"gearshape.2.fill"_s, orange, side, painter->device()->devicePixelRatioF()));
    x += side + 6;
    const QString setup = SessionPane::metaCardTitle.toString();
    const int setupWidth = QFontMetrics(setupFont).horizontalAdvance(setup);
    painter->setFont(setupFont);
    painter->setPen(orange);
    painter->drawText(QRect(x, header.top(), setupWidth, headerHeight), Qt::AlignVCenter | Qt::AlignLeft, setup);
    x += setupWidth + 6;
    // The summary shows while folded: it fades out as the lines come in, and back as they go.
    if (shown < 1) {
        // Leaves room for the chevron, which has the same side as the gear symbol, and a gap of 6
        // before it.
        const int width = std::max(0, header.right() - padH - side - 6 - x);
        QString summary = SessionPane::metaCardSummary(items);
        summary.replace(u'\n', u' ');
        painter->save();
        // Multiplies the painter's current opacity instead of replacing it, so a fade already set
        // by the caller stays in effect. At 0.25 unfolded the summary keeps three quarters of it.
        painter->setOpacity(painter->opacity() * (1 - shown));
        painter->setFont(captionTwo);
        painter->setPen(Kit::color(ColorRole::tertiary, widget));
        painter->drawText(QRect(x, header.top(), width, headerHeight), Qt::AlignVCenter | Qt::AlignLeft,
                          captionMetrics.elidedText(summary, Qt::ElideRight, width));
        painter->restore();
    }
    paintChevron(painter, header, padH, expanded, widget);
    if (shown > 0) {
        const QRect box(rect.left() + indent, rect.top() + headerHeight, rect.width() - indent,
                        height - headerHeight);
        painter->save();
        // The lines are laid out at full size and cut by a box that grows with the card, so
        // unfolding reveals them from the top instead of squeezing them. Intersecting keeps any
        // clip the painter already has.
        painter->setClipRect(box, Qt::IntersectClip);
        painter->setOpacity(painter->opacity() * shown);
        // The ground has the full height of the lines even while less of it shows, so its lower
        // round corners come into view at the end of the unfolding.
        roundedFill(painter, QRect(box.topLeft(), QSize(box.width(), linesHeight)),
                    Kit::color(ColorRole::orange, widget, 0.04), 7);
        int y = box.top() + linesPadV;
        for (qsizetype i = 0; i < items.size(); ++i) {
            textBlock(painter, QPoint(linesLeft, y), titleWidth, items[i]->title, titleFont, orange, 0);
            // A null lentBody means that no body is left out.
            if (lentBody.isNull() || items[i]->id != lentBody)
                textBlock(painter, QPoint(bodyLeft, y), bodyWidth, items[i]->body, captionTwo,
                          Kit::color(ColorRole::secondary, widget), 0);
            y += lineHeights[i] + lineGap;
        }
        painter->restore();
    }
    return height;
}

int TranscriptRowDelegate::frame(QPainter *painter, const QRect &rect, int height, const QWidget *widget) const
{
    // The live view goes here once visible rows are lent one; until then an
    // empty frame holds its place, at its height.
    if (painter)
        roundedFill(painter, QRectF(rect.left(), rect.top(), rect.width(), height),
                    Kit::color(ColorRole::secondary, widget, 0.06), 8, Kit::color(ColorRole::secondary, widget, 0.12));
    return height;
}

// Header on top and the changed rows below, held to a maximum height. Until the diff is computed a
// placeholder fills that area; sizeHint has the presence of cachedDiff in its key, so the row is
// measured again when the diff arrives. Painting requires item.preview to be set.
int TranscriptRowDelegate::diffView(QPainter *painter, const QRect &rect, const TranscriptItem &item,
                                    const QWidget *widget) const
{
    const DiffPainter::Metrics m = DiffPainter::Metrics::current();
    const int maxHeight = int(SessionPane::diffMaxHeight);
    const int rows = item.cachedDiff ? DiffPainter::rowsHeight(m, *item.cachedDiff, rect.width(), maxHeight)
                                     : DiffPainter::placeholderHeight(maxHeight);
    const int height = m.headerHeight + rows;
    if (!painter)
        return height;
    const ColorScheme scheme = Kit::schemeOf(widget);
    const QRect box(rect.left(), rect.top(), rect.width(), height);
    DiffPainter::paintBox(*painter, box, scheme);
    DiffPainter::paintHeader(*painter, QRect(box.left(), box.top(), box.width(), m.headerHeight), m, *item.preview,
                             item.cachedDiff ? &*item.cachedDiff : nullptr, scheme);
    const QRect area(box.left(), box.top() + m.headerHeight, box.width(), rows);
    painter->save();
    // The last row to fit may be cut off by the height limit; the clip keeps it from running over
    // the box's lower edge.
    painter->setClipRect(area);
    if (!item.cachedDiff) {
        DiffPainter::paintPlaceholder(*painter, area, scheme);
    } else {
        int y = area.top();
        for (const LineDiff::DisplayRow &row : item.cachedDiff->collapsed) {
            // Stops at the first row that starts beyond the visible area, so the cost of painting
            // follows what shows and not the length of the diff.
            if (y >= area.bottom())
                break;
            const int h = DiffPainter::rowHeight(m, row, area.width());
            DiffPainter::paintRow(*painter, QRect(area.left(), y, area.width(), h), m, row, scheme);
            y += h;
        }
    }
    painter->restore();
    return height;
}

// The part of sizeHint's key that belongs to the two kinds of card drawn from structured data. A
// new field that changes the height of either has to be added here, or the row keeps its old
// cached height.
size_t TranscriptRowDelegate::cardKey(const TranscriptItem &item) const
{
    // What the statistics and sub-agents cards' heights depend on beyond the text.
    size_t key = qHashMulti(0, item.contextStats.has_value(), item.usageStats.has_value(),
                            m_expandedLanes.value(item.id).size());
    if (item.usageStats)
        key = qHashMulti(key, item.usageStats->accountBalance.has_value(), item.usageStats->accountBalance.value_or(0),
                         item.usageStats->isFreeTier, item.usageStats->manageURL);
    // value() returns a copy of the set, empty for an unknown item, so looking up the lanes here
    // adds no entries to m_expandedLanes.
    for (const SubagentLane &lane : item.subagents)
        key = qHashMulti(key, int(lane.phase), lane.summary, lane.task, lane.trace.size(),
                         m_expandedLanes.value(item.id).contains(lane.id));
    return key;
}

// Handles a release on a usage card's link or on a sub-agent's lane, and returns whether it did.
// editorEvent asks it first and goes on to the other targets if the answer is false.
bool TranscriptRowDelegate::cardClick(QEvent *event, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const auto *item = index.data(TranscriptModel::ItemRole).value<const TranscriptItem *>();
    if (!item || event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    // Hit tests need the same content rectangle that paint draws in, not the full row.
    const QRect rect = contentRect(option.rect);
    const QPoint at = mouse->position().toPoint();
    if (item->kind == TranscriptItem::Kind::usage && item->usageStats) {
        if (const auto url = UsageStatsView::linkAt(rect, *item->usageStats, at, option.widget)) {
            QDesktopServices::openUrl(*url);
            return true;
        }
    }
    if (item->kind == TranscriptItem::Kind::subagents && !item->subagents.isEmpty()) {
        // Taken by reference, so the change below lands in the stored set; operator[] creates an
        // empty set for a card seen for the first time.
        QSet<QString> &expanded = m_expandedLanes[item->id];
        if (const auto lane = SubagentsCardView::laneAt(rect, item->subagents, false, expanded, at, option.widget)) {
            // remove returns false when the lane was not in the set, and then it is inserted: one
            // expression toggles it.
            if (!expanded.remove(*lane))
                expanded.insert(*lane);
            // Tells the view to ask for the row's size again. The unfolded lanes are in cardKey,
            // so the cached height no longer matches and the card is measured anew.
            Q_EMIT sizeHintChanged(index);
            return true;
        }
    }
    return false;
}

// Tool tips exist for spots on the context and usage cards. If the pointer is on none of them, or
// the row is of another kind, the base class handles the event.
bool TranscriptRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                      const QModelIndex &index)
{
    const auto *item = index.data(TranscriptModel::ItemRole).value<const TranscriptItem *>();
    if (item && event->type() == QEvent::ToolTip) {
        const QRect rect = contentRect(option.rect);
        std::optional<QString> help;
        if (item->kind == TranscriptItem::Kind::context && item->contextStats)
            help = ContextStatsView::helpAt(rect, *item->contextStats, event->pos(), option.widget);
        else if (item->kind == TranscriptItem::Kind::usage && item->usageStats)
            help = UsageStatsView::helpAt(rect, *item->usageStats, event->pos(), option.widget);
        if (help) {
            QToolTip::showText(event->globalPos(), *help, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// Chooses the routine for a single item's row and returns its height; a null painter just
// measures. Kinds with nothing to show give 0, which sizeHint turns into a row without spacing.
// Runs of setup items are handled earlier, in drawRow.
int TranscriptRowDelegate::draw(QPainter *painter, const QRect &rect, const TranscriptItem &item,
                                const QWidget *widget) const
{
    const bool streaming = m_model && m_model->isStreamingAssistantItem(item.id);
    switch (SessionPane::rowView(item, streaming)) {
    case RowView::none:
        return 0;
    case RowView::messageCard:
        return messageCard(painter, rect, item, widget);
    case RowView::collapsedSystemRow:
        return collapsedSystemRow(painter, rect, item, SessionPane::roleStyle(item), m_expanded.contains(item.id), widget,
                                  item.id != m_lentText);
    case RowView::expandedSystemRow:
        return expandedSystemRow(painter, rect, item, SessionPane::roleStyle(item), widget, item.id != m_lentText);
    case RowView::richOutputs:
        return frame(painter, rect, int(SessionPane::richOutputsHeight(SessionPane::keptOutputs(item.outputs))),
                     widget);
    case RowView::diffView:
        return diffView(painter, rect, item, widget);
    case RowView::diffBody: {
        constexpr int pad = 8;
        const QColor color = Kit::color(ColorRole::secondary, widget);
        // Measured before the fill, since the ground must be painted under the text and needs its
        // height.
        const int height = textBlock(nullptr, {}, rect.width() - 2 * pad, item.body, monoCaption(), color, 0) + 2 * pad;
        roundedFill(painter, QRectF(rect.left(), rect.top(), rect.width(), height),
                    Kit::color(ColorRole::secondary, widget, 0.06), 8);
        textBlock(painter, rect.topLeft() + QPoint(pad, pad), rect.width() - 2 * pad, item.body, monoCaption(), color, 0);
        return height;
    }
    case RowView::contextStats:
        return item.contextStats ? ContextStatsView::paint(painter, rect, *item.contextStats, widget) : 0;
    case RowView::usageStats:
        return item.usageStats ? UsageStatsView::paint(painter, rect, *item.usageStats, widget) : 0;
    case RowView::subagentsCard:
        return SubagentsCardView::paint(painter, rect, item.subagents, false, m_expandedLanes.value(item.id), widget,
                                        &m_motion, item.id.toString());
    }
    return 0;
}

// Has three outcomes that callers must keep apart. No value means an ordinary row, an empty list
// means an item drawn by another row's card, and two or more items mean that this row draws the
// card. With setup items in rows 3, 4 and 5, row 3 returns all three while 4 and 5 return empty
// lists; a lone setup item has no value and is drawn by itself.
std::optional<QList<const TranscriptItem *>> TranscriptRowDelegate::metaGroup(const QModelIndex &index)
{
    // The transcript's groups model has folded the run into one row already.
    const QVariant grouped = index.data(TranscriptGroupsModel::GroupItemsRole);
    if (grouped.isValid()) {
        auto group = grouped.value<QList<const TranscriptItem *>>();
        // A group of fewer than two is treated as an ordinary row, the same rule that the search
        // below applies.
        return group.size() >= 2 ? std::optional(group) : std::nullopt;
    }
    const auto itemAt = [&index](int row) {
        return index.siblingAtRow(row).data(TranscriptModel::ItemRole).value<const TranscriptItem *>();
    };
    const auto isMeta = [](const TranscriptItem *item) { return item && item->kind == TranscriptItem::Kind::meta; };
    const TranscriptItem *item = itemAt(index.row());
    if (!isMeta(item))
        return std::nullopt;
    // Inside a run: the card at the run's first row draws this item.
    if (index.row() > 0 && isMeta(itemAt(index.row() - 1)))
        return QList<const TranscriptItem *>();
    // This row starts the run, as the row before it is not a setup item. The run is collected
    // forwards until another kind of item or the last row.
    QList<const TranscriptItem *> run{item};
    const int rows = index.model() ? index.model()->rowCount(index.parent()) : 0;
    for (int row = index.row() + 1; row < rows && isMeta(itemAt(row)); ++row)
        run.append(itemAt(row));
    if (run.size() < 2)
        return std::nullopt;
    return run;
}

// Tries the setup card first and leaves other rows to draw. An empty group gives 0, so the inner
// rows of a run take no space.
int TranscriptRowDelegate::drawRow(QPainter *painter, const QRect &rect, const QModelIndex &index,
                                   const TranscriptItem &item, const QWidget *widget) const
{
    if (const std::optional<QList<const TranscriptItem *>> group = metaGroup(index)) {
        if (group->isEmpty())
            return 0;
        // item is the one at the run's first row, so the whole card folds under that item's id.
        const bool expanded = m_expanded.contains(item.id);
        return metaCard(painter, rect, *group, expanded, widget, m_motion.expansion(metaCardMotionKey(item.id), expanded),
                        m_lentText);
    }
    return draw(painter, rect, item, widget);
}

// Paints the row entirely by itself without calling the base class, so the style's usual item
// background and text don't appear. The save and restore keep pen, font and clip changes from
// reaching the next row.
void TranscriptRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *item = index.data(TranscriptModel::ItemRole).value<const TranscriptItem *>();
    if (!item)
        return;
    const QRect rect = contentRect(option.rect);
    painter->save();
    drawRow(painter, rect, index, *item, option.widget);
    painter->restore();
}

// Returns the cached height if width and key are unchanged, otherwise measures by running drawRow
// without a painter. An index without an item gets an empty size.
QSize TranscriptRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *item = index.data(TranscriptModel::ItemRole).value<const TranscriptItem *>();
    if (!item)
        return {0, 0};
    // Rows are as wide as the list's viewport; their height follows.
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    const int width = view ? view->viewport()->width() : std::max(option.rect.width(), 200);
    const bool streaming = m_model && m_model->isStreamingAssistantItem(item->id);
    // What the height depends on; a change of any of it measures again. A
    // message card shows at most the start of its text: only that counts,
    // so that a row of megabytes is not read through at each measure.
    QStringView heightText = item->body;
    if (SessionPane::rowView(*item, streaming) == RowView::messageCard)
        heightText = heightText.first(MarkdownLayout::shownLength(item->body));
    // Whether the body is longer than the shown part counts separately, because the link under the
    // text adds height even though the hidden text itself is not hashed.
    size_t key = qHashMulti(0, heightText, item->body.size() > heightText.size(), int(item->kind), item->isCollapsed, item->isError, item->isAside,
                            item->attachments.size(), item->outputs.size(), item->preview.has_value(),
                            item->cachedDiff.has_value(), streaming, Kit::schemeOf(option.widget) == ColorScheme::dark,
                            m_expanded.contains(item->id), cardKey(*item));
    const std::optional<QList<const TranscriptItem *>> group = metaGroup(index);
    if (group) {
        // The key so far covers the first item's text; the card's height depends on the titles and
        // bodies of all its members. A group's size also sets an inner row apart from an ordinary
        // one.
        key = qHashMulti(key, group->size());
        for (const TranscriptItem *member : *group)
            key = qHashMulti(key, member->title, member->body);
    }
    // A sub-agents card whose trace list opens or closes is measured afresh until it has.
    // So is a setup card while it unfolds or folds.
    const bool resizing = (item->kind == TranscriptItem::Kind::subagents || group)
        && m_motion.resizing(item->id.toString());
    // Being part of the key, the flag changes when the movement ends. The last height measured on
    // the way then no longer matches, and the row is measured once more at rest.
    key = qHashMulti(key, resizing);
    Measured &measured = m_heights[item->id];
    if (measured.width != width || measured.key != key || resizing) {
        const int inner = width - 2 * sideMargin;
        // The rectangle has no height because the routines derive heights from the width alone.
        // That width must equal the one paint uses, or text would wrap differently from how it was
        // measured.
        const int height = drawRow(nullptr, QRect(0, 0, inner, 0), index, *item, option.widget);
        // The spacing is added just to rows that show something. A height of 0 stays 0, otherwise
        // hidden rows would leave gaps in the list.
        measured = {width, key, height > 0 ? height + rowSpacing : 0};
    }
    return {width, measured.height};
}

// Tries the targets of a released button in order: links and lanes, paste tiles, the link to the
// whole text, and last the folding header. The first hit ends the search and returns true. Other
// events go to the base class.
bool TranscriptRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                        const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    if (cardClick(event, option, index))
        return true;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const auto *item = index.data(TranscriptModel::ItemRole).value<const TranscriptItem *>();
    if (!item || mouse->button() != Qt::LeftButton)
        return false;
    // A paste's tile opens the whole of what was pasted.
    const QList<QRect> tiles = attachmentTiles(option.rect, *item, option.widget);
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        // Tiles and attachments share their index. Attachments that were not pasted have a tile
        // too, but a click on it does nothing here.
        if (item->attachments.at(i).pasted && tiles.at(i).contains(mouse->position().toPoint())) {
            openPastedText(item->attachments.at(i), option.widget);
            return true;
        }
    }
    if (const std::optional<QRect> link = showAllLink(option.rect, *item, option.widget);
        link && link->contains(mouse->position().toPoint())) {
        WholeTextWindow::open(item->kind == TranscriptItem::Kind::assistant ? u"Whole reply"_s : u"Whole message"_s,
                              item->body, option.widget);
        return true;
    }
    // A click on a folding header flips that row; nothing is written back.
    const int header = foldingHeader(index, *item);
    if (header == 0)
        return false;
    const QRect rect = contentRect(option.rect);
    // Just the header strip reacts, so clicking or selecting in an unfolded body does not fold the
    // row.
    if (!QRect(rect.topLeft(), QSize(rect.width(), header)).contains(mouse->position().toPoint()))
        return false;
    flipHeader(*item, index, option.widget);
    Q_EMIT sizeHintChanged(index);
    return true;
}

// Toggles the row and, for a setup card, starts its movement or puts it straight into the end
// state. It does not announce the new height: both callers emit sizeHintChanged afterwards.
void TranscriptRowDelegate::flipHeader(const TranscriptItem &item, const QModelIndex &index, const QWidget *widget)
{
    // remove returns true if the row was unfolded, so its negation is the new state.
    const bool expanded = !m_expanded.remove(item.id);
    if (expanded)
        m_expanded.insert(item.id);
    const std::optional<QList<const TranscriptItem *>> group = metaGroup(index);
    if (!group || group->isEmpty())
        return;
    const QString key = metaCardMotionKey(item.id);
    // With animations off, or no visible widget to show them in, the card goes to its final state
    // at once, so that no half-open height is left behind.
    if (Kit::animationsEnabled() && widget && widget->isVisible())
        m_motion.expansion(key, expanded);
    else
        m_motion.settle(key, expanded);
}

// The height of the strip that folds the row, or 0 if it cannot fold. A setup card is tested
// first; the inner rows of its run have no header of their own.
int TranscriptRowDelegate::foldingHeader(const QModelIndex &index, const TranscriptItem &item)
{
    const std::optional<QList<const TranscriptItem *>> group = metaGroup(index);
    if (group)
        return group->isEmpty() ? 0 : metaCardHeader();
    return SessionPane::rowView(item, false) == RowView::collapsedSystemRow
               ? collapsedSystemRowHeader(SessionPane::roleStyle(item))
               : 0;
}

// Lists the row's operable places with a key for each: the header, pasted attachments, links and
// running lanes. activate takes these keys apart again, so a prefix changed here has to be changed
// there.
QList<TranscriptRowDelegate::RowControl> TranscriptRowDelegate::controls(const QStyleOptionViewItem &option,
                                                                         const QModelIndex &index) const
{
    const auto *item = index.data(TranscriptModel::ItemRole).value<const TranscriptItem *>();
    if (!item)
        return {};
    const QRect rect = contentRect(option.rect);
    QList<RowControl> found;
    if (const int header = foldingHeader(index, *item); header > 0)
        found.append({u"header"_s, QRect(rect.topLeft(), QSize(rect.width(), header))});
    const QList<QRect> tiles = attachmentTiles(option.rect, *item, option.widget);
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        if (item->attachments.at(i).pasted)
            found.append({u"paste:"_s + QString::number(i), tiles.at(i)});
    }
    if (item->kind == TranscriptItem::Kind::usage && item->usageStats) {
        for (const auto &[at, url] : UsageStatsView::links(rect, *item->usageStats, option.widget))
            found.append({u"link:"_s + url.toString(), at});
    }
    if (item->kind == TranscriptItem::Kind::subagents && !item->subagents.isEmpty()) {
        for (const auto &[id, at] :
             SubagentsCardView::runningLanes(rect, item->subagents, false, m_expandedLanes.value(item->id), option.widget))
            found.append({u"lane:"_s + id, at});
    }
    return found;
}

// Does for a key from controls what a click on that place does. Returns false if the row is gone
// or no longer offers the key.
bool TranscriptRowDelegate::activate(const QString &key, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const auto *item = index.data(TranscriptModel::ItemRole).value<const TranscriptItem *>();
    if (!item)
        return false;
    const QList<RowControl> shown = controls(option, index);
    // Checking against the current list rejects keys that have gone stale. It also makes the index
    // in a paste key valid for the attachments: "paste:2" is listed just while attachment 2 exists
    // and is a paste.
    if (std::none_of(shown.cbegin(), shown.cend(), [&key](const RowControl &control) { return control.key == key; }))
        return false;
    if (key == u"header"_s) {
        flipHeader(*item, index, option.widget);
    } else if (key.startsWith(u"link:"_s)) {
        // The prefix has five characters, as has the one for lanes; the one for pastes has six.
        // Links and pastes return early, since opening something leaves the row's height as it
        // was.
        QDesktopServices::openUrl(QUrl(key.mid(5)));
        return true;
    } else if (key.startsWith(u"paste:"_s)) {
        openPastedText(item->attachments.at(key.mid(6).toInt()), option.widget);
        return true;
    } else if (key.startsWith(u"lane:"_s)) {
        QSet<QString> &expanded = m_expandedLanes[item->id];
        if (const QString lane = key.mid(5); !expanded.remove(lane))
            expanded.insert(lane);
    }
    // Reached after a header or a lane was toggled, both of which change the height.
    Q_EMIT sizeHintChanged(index);
    return true;
}

// Covers folding system rows and setup cards, the latter under the id of the run's first item.
// Unfolded lanes are kept separately.
bool TranscriptRowDelegate::isExpanded(const QUuid &id) const
{
    return m_expanded.contains(id);
}

// Describes the row's main text as painted: place, wording, font and colour. It rebuilds the
// positions instead of painting, so each case has to follow its drawing routine. There is none for
// an empty body, a folded row or the other kinds of row.
std::optional<TranscriptRowDelegate::SelectableText>
TranscriptRowDelegate::selectableText(const QRect &rowRect, const TranscriptItem &item, const QWidget *widget) const
{
    if (item.body.isEmpty())
        return std::nullopt;
    const QRect rect = contentRect(rowRect);
    const bool streaming = m_model && m_model->isStreamingAssistantItem(item.id);
    const QColor color = Kit::color(item.isError ? ColorRole::red : ColorRole::primary, widget);
    switch (SessionPane::rowView(item, streaming)) {
    case RowView::messageCard: {
        const int inner = rect.width() - 2 * cardPadH;
        // The same steps as in messageCard: top padding, badge, then the gap before the body.
        const int top = rect.top() + cardPadV + int(SessionPane::messageBadgeSize) + cardSpacing;
        if (item.kind == TranscriptItem::Kind::assistant) {
            const QFont font = Kit::font(Kit::TextStyle::body);
            const int height = int(std::ceil(markdown(item, inner, widget)->height()));
            // The body is passed as Markdown source, marked by the true, while the rectangle has
            // the height of the laid-out text.
            return SelectableText{QRect(rect.left() + cardPadH, top, inner, height), item.body, true, font, color};
        }
        const QFont font =
            Kit::font(item.kind == TranscriptItem::Kind::user ? Kit::TextStyle::body : Kit::TextStyle::callout);
        const QString shown = shownBody(item.body);
        const int height = textBlock(nullptr, {}, inner, shown, font, color);
        // The text shown may be just the start of the message, so the whole body goes along as a
        // separate field.
        return SelectableText{QRect(rect.left() + cardPadH, top, inner, height), shown, false, font, color, item.body};
    }
    case RowView::expandedSystemRow:
        return SelectableText{expandedSystemRowBody(rect, item, SessionPane::roleStyle(item), widget), item.body, false,
                              Kit::font(Kit::TextStyle::callout), color, {}, item.id};
    case RowView::collapsedSystemRow:
        // Only the whole body below an unfolded header; the folded preview is a cut line.
        if (!m_expanded.contains(item.id))
            return std::nullopt;
        return SelectableText{collapsedSystemRowBody(rect, item, SessionPane::roleStyle(item)), item.body, false,
                              Kit::font(Kit::TextStyle::caption), Kit::color(ColorRole::secondary, widget), {}, item.id};
    default:
        return std::nullopt;
    }
}

// The selectable texts of a row by index, including rows that hold several. An unfolded setup card
// gives one per non-empty body; a folded one, or an inner row of a run, gives none. Other rows
// have at most one.
QList<TranscriptRowDelegate::SelectableText>
TranscriptRowDelegate::selectableTexts(const QRect &rowRect, const QModelIndex &index, const QWidget *widget) const
{
    const auto *item = index.data(TranscriptModel::ItemRole).value<const TranscriptItem *>();
    if (!item)
        return {};
    if (const std::optional<QList<const TranscriptItem *>> group = metaGroup(index)) {
        if (group->isEmpty() || !m_expanded.contains(item->id))
            return {};
        return metaCardBodies(contentRect(rowRect), *group, widget);
    }
    std::optional<SelectableText> text = selectableText(rowRect, *item, widget);
    if (!text)
        return {};
    // The message card cases in selectableText leave the id unset, so it is filled in here for
    // every kind.
    text->item = item->id;
    return {*text};
}

} // namespace pellox
