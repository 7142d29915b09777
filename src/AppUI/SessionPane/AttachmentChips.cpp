/*
 * Builds and paints the chips that stand for attachments, and the strip that holds them. A chip
 * lays out a thumbnail, a name, a size note for a cut paste and a remove button on a painted
 * capsule. The thumbnail starts as a symbol and is repainted once its image is decoded. Removing
 * goes through the callback given to the chip; the strip itself changes only when setChips() hands
 * it a new set.
 */
#include "AppUI/SessionPane/AttachmentChips.h"

#include "AppModel/Settings/OffThread.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

constexpr int thumbSide = 18;

// The small plain button of a chip: a symbol in the caption 2 size.
QToolButton *chipButton(const QString &symbol, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(u"QToolButton { border: none; background: transparent; padding: 0px; }"_s);
    // The icon is as high as a line of caption 2 text and the button 2 pixels larger: a 14 pixel
    // line gives a 14 pixel icon in a 16 pixel button.
    const int side = QFontMetrics(Kit::font(Kit::TextStyle::caption2)).height();
    button->setIcon(Kit::symbolIcon(symbol, Kit::color(ColorRole::secondary, parent)));
    button->setIconSize(QSize(side, side));
    button->setFixedSize(side + 2, side + 2);
    return button;
}

// Draws the thumbnail in a label-sized widget.
class ThumbView : public QWidget
{
public:
    ThumbView(const Attachment &attachment, QWidget *parent) : QWidget(parent), m_attachment(attachment)
    {
        setObjectName(u"attachmentThumb"_s);
        setFixedSize(thumbSide, thumbSide);
        // Without thumbnail data the image stays null, so paintEvent() keeps drawing the symbol,
        // and the "decoded" property is never set.
        if (!attachment.thumbnailData)
            return;
        // Decoding is no work for the GUI thread.
        Settings::runOffThread(
            this, [data = *attachment.thumbnailData] { return QImage::fromData(data); },
            [this](QImage image) {
                // Bytes that are no readable image give a null QImage: "decoded" is then false and
                // the symbol stays.
                m_image = std::move(image);
                setProperty("decoded", !m_image.isNull());
                update();
            });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintAttachmentThumb(painter, QRectF(rect()), m_attachment, m_image, this);
    }

private:
    Attachment m_attachment;
    QImage m_image;
};

// A caption 2 line in the secondary colour of the scheme it is painted in.
class NoteView : public QWidget
{
public:
    NoteView(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
    {
        setObjectName(u"attachmentNote"_s);
        setAccessibleName(text);
        setFont(Kit::font(Kit::TextStyle::caption2));
        const QFontMetrics metrics(font());
        // The size is fixed here once, which is enough because the text cannot change after
        // construction.
        setFixedSize(metrics.horizontalAdvance(text) + 1, metrics.height());
    }
    const QString &text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(Kit::color(ColorRole::secondary, this));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    QString m_text;
};

} // namespace

void paintAttachmentThumb(QPainter &painter, const QRectF &rect, const Attachment &attachment, const QImage &image,
                          const QWidget *widget)
{
    // The clip path and render hints set below must not leak into what the caller paints next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath corners;
    corners.addRoundedRect(rect, 6, 6);
    if (!image.isNull()) {
        // Scaled to fill the square; the overflow is cropped.
        const QSizeF scaled = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
        // Centred on the square, so the excess is cut equally on both sides. For a 200 x 100 image
        // in an 18 pixel square the scaled size is 36 x 18 and the target starts at x = 9 - 18 =
        // -9, which crops 9 pixels left and right.
        const QRectF target(rect.center().x() - scaled.width() / 2, rect.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        painter.setClipPath(corners);
        painter.drawImage(target, image);
    } else {
        painter.fillPath(corners, Kit::color(ColorRole::secondary, widget, 0.12));
        // Half the square's width, but at least 4 pixels: a width of 18 gives a symbol of 9, drawn
        // from 4.5.
        const int side = std::max(4, qRound(rect.width() * 0.5));
        // The plain document is for an attachment that has no text content and was not pasted; an
        // empty paste still gets the text symbol.
        const QString symbol = attachment.content.isEmpty() && !attachment.pasted ? u"doc"_s : u"doc.text"_s;
        painter.drawPixmap(QPointF(rect.center().x() - side / 2.0, rect.center().y() - side / 2.0),
                           Kit::icon(symbol, Kit::color(ColorRole::secondary, widget), side,
                                     painter.device()->devicePixelRatioF()));
    }
    painter.restore();
}

AttachmentChip::AttachmentChip(const Attachment &attachment, std::function<void()> onRemove, QWidget *parent)
    : QWidget(parent), m_attachment(attachment)
{
    setObjectName(u"attachmentChip"_s);
    setToolTip(attachment.name + u" · "_s + attachment.sizeNote());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(5);
    row->addWidget(new ThumbView(attachment, this));
    auto *name = new QLabel(attachment.name, this);
    name->setObjectName(u"attachmentName"_s);
    // A file name may look like markup, which a label would otherwise detect and render; this
    // shows it literally.
    name->setTextFormat(Qt::PlainText);
    name->setFont(Kit::font(Kit::TextStyle::caption));
    row->addWidget(name);
    // A paste that is not sent whole says so before it is sent.
    if (attachment.isCut()) {
        row->addWidget(new NoteView(attachment.sizeNote(), this));
    }
    QToolButton *remove = chipButton(u"xmark.circle.fill"_s, u"removeAttachment"_s, this);
    // The callback is called without a check, so it must not be empty. It runs inside the button's
    // own click signal, so it must not delete the chip directly.
    connect(remove, &QToolButton::clicked, this, [onRemove = std::move(onRemove)] { onRemove(); });
    row->addWidget(remove);
    // The chip keeps its size hint, and the strip's stretch takes up the spare width.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AttachmentChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Kit::paintCapsule(painter, QRectF(rect()), Kit::color(ColorRole::secondary, this, 0.14));
}

ChipStrip::ChipStrip(const QString &objectName, QWidget *parent) : QWidget(parent)
{
    setObjectName(objectName);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The policies hide only the bars; a row wider than the strip can still be scrolled.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    // The card shows through: the strip paints no ground of its own.
    QPalette clear = m_scroll->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    m_scroll->setPalette(clear);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_row = new QWidget(m_scroll);
    m_row->setAutoFillBackground(false);
    m_layout = new QHBoxLayout(m_row);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    // The stretch keeps the chips to the left and stays the last item of the layout; setChips()
    // counts on that.
    m_layout->addStretch(1);
    m_scroll->setWidget(m_row);
    column->addWidget(m_scroll);
    // Hidden until setChips() brings a first chip.
    hide();
}

void ChipStrip::setChips(const QList<QWidget *> &chips)
{
    // Stops at one item, the trailing stretch: with three chips the count goes from 4 to 1.
    // Everything before the stretch is a chip, so item->widget() is not null here.
    while (m_layout->count() > 1) {
        QLayoutItem *item = m_layout->takeAt(0);
        // Later: the chip may be the sender of the click that removed it.
        item->widget()->hide();
        item->widget()->deleteLater();
        // takeAt() hands over the layout item but not its widget, so the two are freed separately.
        delete item;
    }
    int height = 0;
    for (QWidget *chip : chips) {
        // The strip takes ownership of the chips. Pass newly made ones: a chip still in the strip
        // has just been scheduled for deletion above.
        chip->setParent(m_row);
        // Inserting just before the stretch keeps the order of the list: the first chip goes to
        // index 0, the second to index 1.
        m_layout->insertWidget(m_layout->count() - 1, chip);
        height = std::max(height, chip->sizeHint().height());
    }
    // The strip is as high as its tallest chip; an empty list gives 0 and hides it.
    m_scroll->setFixedHeight(height);
    setVisible(!chips.isEmpty());
}

} // namespace pellox
