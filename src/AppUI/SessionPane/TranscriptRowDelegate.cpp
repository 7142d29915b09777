#include "AppUI/SessionPane/TranscriptRowDelegate.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Session/TranscriptModel.h"
#include "AppUI/Files/DiffPainter.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Notebook/MarkdownLayout.h"

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace pellox {

using SessionPane::RoleStyle;
using SessionPane::RowView;

namespace {

using Kit::textBlock;

QFont monoCaption()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(Kit::font(Kit::TextStyle::caption).pointSizeF());
    return font;
}

void roundedFill(QPainter *painter, const QRectF &rect, const QColor &fill, qreal radius, const QColor &stroke = {})
{
    if (!painter)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(stroke.isValid() ? QPen(stroke, 1) : Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(stroke.isValid() ? rect.adjusted(0.5, 0.5, -0.5, -0.5) : rect, radius, radius);
    painter->restore();
}

constexpr int cardPadV = 11;
constexpr int cardPadH = 12;
constexpr int cardSpacing = 8;

} // namespace

TranscriptRowDelegate::TranscriptRowDelegate(AgentViewModel &model, QObject *parent)
    : QStyledItemDelegate(parent), m_model(&model)
{
}

TranscriptRowDelegate::~TranscriptRowDelegate() = default;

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
    painter.drawPixmap(QPointF(square.center().x() - side / 2.0, square.center().y() - side / 2.0), symbol);
    painter.restore();
}

int TranscriptRowDelegate::codeBlock(QPainter *painter, const QPoint &topLeft, int width, const QString &text,
                                     const std::optional<QColor> &tint, const QWidget *widget)
{
    constexpr int pad = 8;
    const QString shown = SessionPane::codeBlockText(text);
    const QColor color = tint.value_or(Kit::color(ColorRole::primary, widget));
    const int textHeight = textBlock(nullptr, {}, width - 2 * pad, shown, monoCaption(), color, 0);
    const int height = textHeight + 2 * pad;
    roundedFill(painter, QRectF(topLeft, QSizeF(width, height)), Kit::color(ColorRole::secondary, widget, 0.08), 6,
                Kit::color(ColorRole::secondary, widget, 0.12));
    textBlock(painter, topLeft + QPoint(pad, pad), width - 2 * pad, shown, monoCaption(), color, 0);
    return height;
}

int TranscriptRowDelegate::argRow(QPainter *painter, const QPoint &topLeft, int width, const SessionPane::ArgRow &row,
                                  const QWidget *widget)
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
        const int keyHeight = keyMetrics.height() + 2;
        return keyHeight + codeBlock(painter, topLeft + QPoint(0, keyHeight), width, row.value, std::nullopt, widget);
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
    const QPoint valueAt(topLeft.x() + keyWidth + 6, topLeft.y() + baseline - valueMetrics.ascent());
    const int height = textBlock(painter, valueAt, width - keyWidth - 6, row.value, monoCaption(),
                                 Kit::color(ColorRole::primary, widget), 0);
    return std::max(height + (baseline - valueMetrics.ascent()), keyMetrics.height());
}

MarkdownLayout &TranscriptRowDelegate::markdown(const TranscriptItem &item, int width, const QWidget *widget) const
{
    std::shared_ptr<MarkdownLayout> &layout = m_markdown[item.id];
    if (!layout)
        layout = std::make_shared<MarkdownLayout>();
    layout->setStyle(Kit::font(Kit::TextStyle::body), Kit::schemeOf(widget));
    if (layout->markdown() != item.body)
        layout->setMarkdown(item.body);
    if (layout->width() != width)
        layout->setWidth(width);
    return *layout;
}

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
        later.append([=](QPainter &p) {
            paintBadge(p, QPointF(left, y), style, badge, widget);
            p.setFont(nameFont);
            p.setPen(Kit::color(style.color, widget));
            p.drawText(QRect(left + badge + 6, y, inner - badge - 6, badge), Qt::AlignVCenter | Qt::AlignLeft,
                       style.name);
        });
    }
    y += badge;

    if (!item.body.isEmpty()) {
        y += cardSpacing;
        if (item.kind == TranscriptItem::Kind::assistant) {
            MarkdownLayout &layout = markdown(item, inner, widget);
            if (painter) {
                const int top = y;
                later.append([&layout, left, top](QPainter &p) {
                    layout.paint(&p, QPointF(left, top), QRectF(0, 0, layout.width(), layout.height()));
                });
            }
            y += int(std::ceil(layout.height()));
        } else {
            const QFont font = Kit::font(item.kind == TranscriptItem::Kind::user ? Kit::TextStyle::body
                                                                                 : Kit::TextStyle::callout);
            const QColor color = Kit::color(item.isError ? ColorRole::red : ColorRole::primary, widget);
            const int top = y;
            y += textBlock(nullptr, {}, inner, item.body, font, color);
            if (painter)
                later.append([=](QPainter &p) { textBlock(&p, QPoint(left, top), inner, item.body, font, color); });
        }
    }

    if (!item.attachments.isEmpty()) {
        y += cardSpacing + 2;
        // Adaptive columns of 150 to 260 points, 8 apart.
        const int columns = std::max(1, (inner + 8) / (150 + 8));
        const int tileWidth = std::min(260, (inner - (columns - 1) * 8) / columns);
        const QFontMetrics nameMetrics(Kit::font(Kit::TextStyle::caption));
        const QFontMetrics sizeMetrics(Kit::font(Kit::TextStyle::caption2));
        const int tileHeight = std::max(36, nameMetrics.height() + 1 + sizeMetrics.height()) + 12;
        for (qsizetype i = 0; i < item.attachments.size(); ++i) {
            const int column = int(i % columns);
            const int rowIndex = int(i / columns);
            const QRect tile(left + column * (tileWidth + 8), y + rowIndex * (tileHeight + 8), tileWidth, tileHeight);
            if (!painter)
                continue;
            const Attachment attachment = item.attachments[i];
            later.append([=](QPainter &p) {
                roundedFill(&p, tile, Kit::color(ColorRole::secondary, widget, 0.10), 8,
                            Kit::color(ColorRole::secondary, widget, 0.15));
                const QRect thumb(tile.left() + 6, tile.top() + 6, 36, 36);
                roundedFill(&p, thumb, Kit::color(ColorRole::secondary, widget, 0.15), 6);
                const QPixmap symbol = Kit::icon(attachment.isImage() ? u"photo"_s : u"doc.text"_s,
                                                 Kit::color(ColorRole::secondary, widget), 18, p.device()->devicePixelRatioF());
                p.drawPixmap(thumb.center() - QPoint(9, 9), symbol);
                const int textLeft = thumb.right() + 9;
                const int textWidth = tile.right() - 6 - textLeft;
                p.setFont(Kit::font(Kit::TextStyle::caption));
                p.setPen(Kit::color(ColorRole::primary, widget));
                p.drawText(QRect(textLeft, tile.top() + 6, textWidth, nameMetrics.height()), Qt::AlignLeft,
                           nameMetrics.elidedText(attachment.name, Qt::ElideMiddle, textWidth));
                p.setFont(Kit::font(Kit::TextStyle::caption2));
                p.setPen(Kit::color(ColorRole::secondary, widget));
                const QString size = attachment.isImage() ? u"Image · "_s + attachment.sizeLabel() : attachment.sizeLabel();
                p.drawText(QRect(textLeft, tile.top() + 7 + nameMetrics.height(), textWidth, sizeMetrics.height()),
                           Qt::AlignLeft, size);
            });
        }
        const int rows = int((item.attachments.size() + columns - 1) / columns);
        y += rows * tileHeight + (rows - 1) * 8;
    }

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
        roundedFill(painter, QRectF(rect.left(), rect.top(), rect.width(), height), Kit::color(style.color, widget, 0.06),
                    10);
        for (const auto &step : later)
            step(*painter);
    }
    return height;
}

int TranscriptRowDelegate::systemRow(QPainter *painter, const QRect &rect, const TranscriptItem &item, bool collapsed,
                                     const QWidget *widget) const
{
    const RoleStyle style = SessionPane::roleStyle(item);
    const int badge = collapsed ? 16 : 18;
    const int pad = collapsed ? 6 : 8;
    const QFont titleFont = Kit::font(Kit::TextStyle::caption, QFont::DemiBold);
    const QFont bodyFont = Kit::font(Kit::TextStyle::caption);
    const int left = rect.left() + 10;
    const int inner = rect.width() - 20;
    const int textLeft = left + badge + 8;
    int height = pad + badge + pad;
    const QString body = collapsed ? QString() : item.body;
    const int bodyHeight = textBlock(nullptr, {}, inner - badge - 8, body, bodyFont, {});
    if (bodyHeight > 0)
        height += bodyHeight + 4;
    if (!painter)
        return height;
    roundedFill(painter, QRectF(rect.left(), rect.top(), rect.width(), height),
                Kit::color(style.color, widget, collapsed ? 0.04 : 0.06), 8);
    paintBadge(*painter, QPointF(left, rect.top() + pad), style, badge, widget);
    painter->setFont(titleFont);
    painter->setPen(Kit::color(style.color, widget));
    const QString title = collapsed && !item.body.isEmpty()
        ? style.name + u" · "_s + item.body.section(u'\n', 0, 0)
        : style.name;
    painter->drawText(QRect(textLeft, rect.top() + pad, inner - badge - 8, badge), Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, inner - badge - 8));
    textBlock(painter, QPoint(textLeft, rect.top() + pad + badge + 4), inner - badge - 8, body, bodyFont,
              Kit::color(ColorRole::secondary, widget));
    return height;
}

int TranscriptRowDelegate::frame(QPainter *painter, const QRect &rect, int height, const QString &name,
                                 const QWidget *widget) const
{
    // The live view goes here once visible rows are lent one; until then its
    // place, at its height.
    if (painter) {
        roundedFill(painter, QRectF(rect.left(), rect.top(), rect.width(), height),
                    Kit::color(ColorRole::secondary, widget, 0.06), 8, Kit::color(ColorRole::secondary, widget, 0.12));
        painter->setFont(Kit::font(Kit::TextStyle::caption));
        painter->setPen(Kit::color(ColorRole::tertiary, widget));
        painter->drawText(QRect(rect.left(), rect.top(), rect.width(), height), Qt::AlignCenter, name);
    }
    return height;
}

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
    painter->setClipRect(area);
    if (!item.cachedDiff) {
        DiffPainter::paintPlaceholder(*painter, area, scheme);
    } else {
        int y = area.top();
        for (const LineDiff::DisplayRow &row : item.cachedDiff->collapsed) {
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
        return systemRow(painter, rect, item, true, widget);
    case RowView::expandedSystemRow:
        return systemRow(painter, rect, item, false, widget);
    case RowView::richOutputs:
        return frame(painter, rect, int(SessionPane::richOutputsHeight(SessionPane::keptOutputs(item.outputs))),
                     u"RichOutputsWebView"_s, widget);
    case RowView::diffView:
        return diffView(painter, rect, item, widget);
    case RowView::diffBody: {
        constexpr int pad = 8;
        const QColor color = Kit::color(ColorRole::secondary, widget);
        const int height = textBlock(nullptr, {}, rect.width() - 2 * pad, item.body, monoCaption(), color, 0) + 2 * pad;
        roundedFill(painter, QRectF(rect.left(), rect.top(), rect.width(), height),
                    Kit::color(ColorRole::secondary, widget, 0.06), 8);
        textBlock(painter, rect.topLeft() + QPoint(pad, pad), rect.width() - 2 * pad, item.body, monoCaption(), color, 0);
        return height;
    }
    case RowView::contextStats:
        return frame(painter, rect, 120, u"ContextStatsView"_s, widget);
    case RowView::usageStats:
        return frame(painter, rect, 120, u"UsageStatsView"_s, widget);
    case RowView::subagentsCard:
        return frame(painter, rect, 120, u"SubagentsCardView"_s, widget);
    }
    return 0;
}

void TranscriptRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *item = index.data(TranscriptModel::ItemRole).value<const TranscriptItem *>();
    if (!item)
        return;
    const QRect rect = option.rect.adjusted(sideMargin, rowSpacing / 2, -sideMargin, -rowSpacing / 2);
    painter->save();
    draw(painter, rect, *item, option.widget);
    painter->restore();
}

QSize TranscriptRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *item = index.data(TranscriptModel::ItemRole).value<const TranscriptItem *>();
    if (!item)
        return {0, 0};
    // Rows are as wide as the list's viewport; their height follows.
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    const int width = view ? view->viewport()->width() : std::max(option.rect.width(), 200);
    const bool streaming = m_model && m_model->isStreamingAssistantItem(item->id);
    // What the height depends on; a change of any of it measures again.
    const size_t key = qHashMulti(0, item->body, int(item->kind), item->isCollapsed, item->isError, item->isAside,
                                  item->attachments.size(), item->outputs.size(), item->preview.has_value(),
                                  item->cachedDiff.has_value(), streaming, Kit::schemeOf(option.widget) == ColorScheme::dark);
    Measured &measured = m_heights[item->id];
    if (measured.width != width || measured.key != key) {
        const int inner = width - 2 * sideMargin;
        const int height = draw(nullptr, QRect(0, 0, inner, 0), *item, option.widget);
        measured = {width, key, height > 0 ? height + rowSpacing : 0};
    }
    return {width, measured.height};
}

} // namespace pellox
