/*
 * Shows a card's attachments as a flowing row of chips and takes new files from a picker or a
 * drop. Both ways in end in attach, which hands the files to the boards view model; the chips
 * themselves change only in refresh, which compares the card's attachment ids with those shown and
 * reuses the chips that remain. A chip paints its preview and texts itself from one cached set of
 * rectangles, with the remove button as its child widget. Its thumbnail is made on a worker thread
 * and replaces a symbol once it is ready.
 */
#include "AppUI/CardDetail/CardAttachmentsSection.h"

#include "AppModel/CardDetail/AttachmentLocation.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Shell/RevealInFileManager.h"
#include "AppUI/CardDetail/CardChips.h"
#include "AppUI/Kit/FlowLayout.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Settings/SettingsForm.h"

#include <QContextMenuEvent>
#include <QCoroFuture>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QHelpEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolTip>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

constexpr int kPreview = 28;
// Twice the preview's points, for sharp thumbnails on scaled screens.
constexpr int kThumbnailPixels = 56;

// Crops an image to a square with rounded corners, for display at half its pixel size. It makes a
// QPixmap, so it belongs on the GUI thread.
QPixmap rounded(const QImage &image)
{
    QPixmap out(kThumbnailPixels, kThumbnailPixels);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(out.rect()), 10, 10);
    painter.setClipPath(clip);
    // Fills the square: the aspect kept, the overflow cropped.
    const QImage filled = image.scaled(out.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // The offsets centre the picture, so the overflow is cut equally on both sides: a 200 by 100
    // image is scaled to 112 by 56 and drawn at x = (56 - 112) / 2 = -28.
    painter.drawImage(QPoint((out.width() - filled.width()) / 2, (out.height() - filled.height()) / 2), filled);
    painter.end();
    // From here the 56 pixels count as 28 points, the preview's size. Set before painting, the
    // ratio would make the painter work in points, while the clip and offsets above are in pixels.
    out.setDevicePixelRatio(2);
    return out;
}

} // namespace

namespace CardDetail {

// Despite its name, `fileURL` is a plain local path, opened with QFile and turned into a URL only
// in open(). Without one the chip offers removal only: no pointing hand, no preview, no opening.
AttachmentChip::AttachmentChip(const CardAttachment &attachment, std::optional<QString> fileURL,
                               std::function<void()> onRemove, QWidget *parent)
    : QWidget(parent), m_attachment(attachment), m_fileURL(std::move(fileURL)), m_onRemove(std::move(onRemove))
{
    setObjectName(u"AttachmentChip"_s);
    if (m_fileURL)
        setCursor(Qt::PointingHandCursor);
    m_nameFont = Kit::font(Kit::TextStyle::caption2, QFont::Medium);
    m_sizeFont = Kit::font(Kit::TextStyle::caption2);
    // One line: a long name is cut with an ellipsis.
    m_shownName = QFontMetrics(m_nameFont).elidedText(attachment.name, Qt::ElideMiddle, 180);
    m_sizeText = attachment.sizeLabel();
    setAccessibleName(attachment.name);
    m_remove = new ChipButton(u"removeAttachment"_s, u"xmark.circle.fill"_s, this);
    m_remove->setToolTip(u"Remove attachment"_s);
    connect(m_remove, &QToolButton::clicked, this, [this] {
        if (m_onRemove)
            m_onRemove();
    });
    // Comes before the thumbnail is asked for, so the chip has a symbol to show while the image
    // loads, and keeps it if loading fails.
    restyle();
    // Only images are read for a preview, and only inside the card's folder.
    if (m_attachment.isImage && m_fileURL)
        loadThumbnail(this, *m_fileURL);
}

// Works out the chip's rectangles on first use and keeps them, so sizeHint, painting, the tooltip
// and the button's place agree. The texts and fonts are set once in the constructor; anything that
// changes a measured size later must reset m_parts, as changeEvent does for a new style.
const AttachmentChip::Parts &AttachmentChip::parts() const
{
    if (m_parts)
        return *m_parts;
    // The row's margins and gaps, the texts one over the other 1 apart,
    // each measured as a label measures its text.
    constexpr int padX = 7;
    constexpr int padY = 4;
    constexpr int gap = 6;
    // The box is far larger than a chip's text, so the result is the text's own size.
    const auto measure = [](const QFont &font, const QString &text) {
        return QFontMetrics(font).boundingRect(0, 0, 2000, 2000, Qt::AlignLeft | Qt::AlignVCenter, text).size();
    };
    const QSize name = measure(m_nameFont, m_shownName);
    const QSize size = measure(m_sizeFont, m_sizeText);
    const QSize remove = m_remove->sizeHint();
    const int textWidth = std::max(name.width(), size.width());
    // The tallest of the three sets the height. With a name of 100 by 13, a size text of 40 by 12
    // and a button of 16 by 16, inner is max(28, 26, 16) = 28, and the whole is 7 + 28 + 6 + 100 +
    // 6 + 16 + 7 = 170 wide and 4 + 28 + 4 = 36 high.
    const int inner = std::max({kPreview, name.height() + 1 + size.height(), remove.height()});
    Parts out;
    out.whole = QSize(padX + kPreview + gap + textWidth + gap + remove.width() + padX, padY + inner + padY);
    out.preview = QRect(padX, padY + (inner - kPreview) / 2, kPreview, kPreview);
    const int textX = padX + kPreview + gap;
    // The column's height is shared evenly between the two texts, as a
    // layout shares room between items that may grow alike.
    const int nameHeight = (inner - 1 + 1) / 2;
    // One unit is the gap between the texts, and an odd unit left over goes to the name: with
    // inner at 28, the remaining 27 split into 14 for the name and 13 for the size.
    out.name = QRect(textX, padY, textWidth, nameHeight);
    out.size = QRect(textX, padY + nameHeight + 1, textWidth, inner - 1 - nameHeight);
    out.remove = QRect(textX + textWidth + gap, padY + (inner - remove.height()) / 2, remove.width(), remove.height());
    m_parts = out;
    return *m_parts;
}

QSize AttachmentChip::sizeHint() const
{
    return parts().whole;
}

bool AttachmentChip::event(QEvent *event)
{
    // The whole name shows over the name, as its label's tip did.
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        if (parts().name.contains(help->pos()))
            QToolTip::showText(help->globalPos(), m_attachment.name, this, parts().name);
        else
            QToolTip::hideText();
        // The event counts as handled even outside the name, so Qt does not look further for a tip
        // to show.
        return true;
    }
    return QWidget::event(event);
}

void AttachmentChip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the chip's inside, so the button has to be placed by hand. It goes where
    // the chip's preferred size puts it, whatever size the chip was given.
    m_remove->setGeometry(parts().remove);
}

// Both parameters are taken by value, because the coroutine runs on after its caller has returned
// and a reference could dangle by then.
QCoro::Task<> AttachmentChip::loadThumbnail(QPointer<AttachmentChip> self, QString path)
{
    // Reading and scaling happen on a pool thread, with only the copied path and no access to the
    // chip. A file that cannot be opened or made into a thumbnail gives a null image.
    QFuture<QImage> made = QtConcurrent::run([path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QImage();
        const std::optional<QByteArray> png = AgentViewModel::thumbnail(file.readAll(), kThumbnailPixels);
        return png ? QImage::fromData(*png, "PNG") : QImage();
    });
    const QImage image = co_await made;
    // The chip may have been deleted while the worker ran; nothing of it may be touched before
    // this check.
    if (!self)
        co_return;
    if (!image.isNull()) {
        self->m_thumbnail = rounded(image);
        self->restyle();
    }
    // Emitted after a failed load as well, so it tells that the attempt is over, not that there is
    // a picture.
    Q_EMIT self->thumbnailLoaded();
}

// The texts of the context menu's entries in order. contextMenuEvent builds its menu separately,
// so a change to one has to be made in the other.
QStringList AttachmentChip::menuEntries() const
{
    if (!m_fileURL)
        return {u"Remove"_s};
    return {u"Open"_s, u"Show in File Manager"_s, u"Remove"_s};
}

void AttachmentChip::open() const
{
    if (m_fileURL)
        QDesktopServices::openUrl(QUrl::fromLocalFile(*m_fileURL));
}

// The role colours and the text colour are looked up at each paint, so a new palette needs only a
// repaint for them; the preview is a ready pixmap that restyle has to renew.
void AttachmentChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Kit::paintCard(painter, QRectF(rect()), Kit::color(ColorRole::quaternaryFill, this, 0.5), 7);
    const Parts &at = parts();
    // The preview as a label draws its picture, scaled smoothly to the screen's pixels.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    style()->drawItemPixmap(&painter, at.preview, Qt::AlignCenter, m_preview);
    painter.setFont(m_nameFont);
    painter.setPen(palette().color(QPalette::WindowText));
    m_nameLine.set(m_shownName, m_nameFont);
    m_nameLine.draw(painter, at.name);
    painter.setFont(m_sizeFont);
    painter.setPen(Kit::color(ColorRole::tertiary, this));
    m_sizeLine.set(m_sizeText, m_sizeFont);
    m_sizeLine.draw(painter, at.size);
    m_remove->paintAtRest(painter);
}

void AttachmentChip::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    // The release must still be over the chip: pressing and then dragging off it opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        open();
}

void AttachmentChip::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    // Menus and dialogs are windows of their own: they take the sheet's scheme only so.
    menu.setAttribute(Qt::WA_WindowPropagation);
    if (m_fileURL) {
        const QString path = *m_fileURL;
        menu.addAction(u"Open"_s, this, [this] { open(); });
        menu.addAction(u"Show in File Manager"_s, this, [path] { RevealInFileManager::reveal(path); });
    }
    menu.addAction(Kit::symbolIcon(u"trash"_s, Kit::color(ColorRole::red, this)), u"Remove"_s, this, [this] {
        if (m_onRemove)
            m_onRemove();
    });
    menu.exec(event->globalPos());
}

void AttachmentChip::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
    // A new style may size the remove button otherwise.
    if (event->type() == QEvent::StyleChange) {
        // The rectangles include the button's size hint, so they are dropped before updateGeometry
        // makes the layout ask for sizeHint again; the next call to parts() measures afresh.
        m_parts.reset();
        updateGeometry();
    }
}

// Chooses what the preview shows: the thumbnail once there is one, otherwise a symbol. The symbol
// is drawn in a palette colour and so must be made again on a palette change, while the thumbnail
// is reused as it is.
void AttachmentChip::restyle()
{
    if (!m_thumbnail.isNull())
        m_preview = m_thumbnail;
    else
        m_preview = Kit::icon(m_attachment.isImage ? u"photo"_s : u"doc"_s, ColorRole::secondary, this, 18);
    update();
}

} // namespace CardDetail

using CardDetail::AttachmentChip;

CardAttachmentsSection::CardAttachmentsSection(BoardsViewModel &boards, QUuid cardID, QWidget *parent)
    : QWidget(parent), m_boards(boards), m_cardID(cardID)
{
    setObjectName(u"CardAttachmentsSection"_s);
    setAcceptDrops(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *header = new QHBoxLayout;
    auto *title = new RoleLabel(u"Attachments"_s, Kit::TextStyle::caption, ColorRole::secondary, this);
    title->setFont(Kit::font(Kit::TextStyle::caption, QFont::DemiBold));
    header->addWidget(title);
    m_count = new RoleLabel(QString(), Kit::TextStyle::caption2, ColorRole::tertiary, this);
    m_count->setObjectName(u"attachmentCount"_s);
    header->addWidget(m_count);
    header->addStretch(1);
    m_attach = sheetPlainButton(u"attachFiles"_s, u"paperclip"_s, u"Attach\u2026"_s, this);
    m_attach->setFont(Kit::font(Kit::TextStyle::caption));
    m_attach->setToolTip(AttachmentLocation::attachHelp.toString());
    connect(m_attach, &QToolButton::clicked, this, &CardAttachmentsSection::openAttachImporter);
    header->addWidget(m_attach);
    column->addLayout(header);

    m_chipArea = new QWidget(this);
    m_chipArea->setObjectName(u"attachmentChips"_s);
    m_flow = new Kit::FlowLayout(6, 6, m_chipArea);
    column->addWidget(m_chipArea);
    m_hint = new RoleLabel(AttachmentLocation::hint.toString(), Kit::TextStyle::caption2, ColorRole::tertiary, this);
    m_hint->setObjectName(u"attachmentsHint"_s);
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);

    // The first fill needs the count, the flow and the hint, so it comes last. A card that cannot
    // be found is shown as a default, empty place.
    if (const auto place = m_boards.card(m_cardID))
        refresh(*place);
    else
        refresh(BoardsViewModel::CardPlace{});
}

void CardAttachmentsSection::refresh(const BoardsViewModel::CardPlace &place)
{
    const QList<CardAttachment> attachments = place.card.resolvedAttachments();
    QList<QUuid> ids;
    for (const CardAttachment &attachment : attachments)
        ids << attachment.id;
    m_count->setVisible(!attachments.isEmpty());
    m_count->setText(QString::number(attachments.size()));
    m_chipArea->setVisible(!attachments.isEmpty());
    m_hint->setVisible(attachments.isEmpty());
    // Ids and their order are compared, so a refresh for some other change of the card leaves the
    // chips and their loaded thumbnails alone. The count and the hint are already set by then,
    // which also covers a first refresh without attachments.
    if (ids == m_shownIDs)
        return;
    m_shownIDs = ids;
    // This deletes the layout's items, not the chips, which are then added again in the new order.
    while (m_flow->count() > 0)
        delete m_flow->takeAt(0);
    QHash<QUuid, AttachmentChip *> kept;
    const std::optional<QString> folder = m_boards.attachmentsDirectory(m_cardID);
    for (const CardAttachment &attachment : attachments) {
        // take removes the chip from the old map, so what remains there after the loop is what was
        // removed. Going from A, B, C to C, A, D reuses C and A, creates D and leaves B.
        AttachmentChip *chip = m_chipByID.take(attachment.id);
        if (!chip) {
            const QUuid id = attachment.id;
            chip = new AttachmentChip(attachment, AttachmentLocation::fileOf(folder, attachment),
                                      [this, id] { m_boards.removeAttachment(m_cardID, id); }, m_chipArea);
        }
        m_flow->addWidget(chip);
        chip->show();
        kept.insert(attachment.id, chip);
    }
    // A removed chip may be the one whose button is being clicked: it goes
    // once that click has been handled.
    for (AttachmentChip *gone : std::as_const(m_chipByID)) {
        // Deletion waits for the event loop, and the chip is no longer in the layout; unless
        // hidden now, it would stay visible at its old place until then.
        gone->hide();
        gone->deleteLater();
    }
    m_chipByID = kept;
}

// Walks the id list because the hash keeps no order; the result follows the order on screen.
QList<AttachmentChip *> CardAttachmentsSection::chips() const
{
    QList<AttachmentChip *> out;
    for (const QUuid &id : m_shownIDs)
        out << m_chipByID.value(id);
    return out;
}

QFileDialog *CardAttachmentsSection::openAttachImporter()
{
    // Asking again while a picker is up returns that one, so two are not stacked.
    if (m_importer)
        return m_importer;
    auto *picker = new QFileDialog(window(), u"Attach"_s);
    picker->setObjectName(u"attachImporter"_s);
    Kit::followScheme(*picker);
    picker->setFileMode(QFileDialog::ExistingFiles);
    picker->setWindowModality(Qt::WindowModal);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    // The picker belongs to the window, not to this section; with `this` as the context, the
    // connection ends if the section is destroyed first.
    connect(picker, &QFileDialog::filesSelected, this, [this](const QStringList &files) {
        QList<QUrl> urls;
        for (const QString &file : files)
            urls << QUrl::fromLocalFile(file);
        attach(urls);
    });
    m_importer = picker;
    // open() returns at once, unlike exec(), so the chosen files arrive later through
    // filesSelected, and cancelling attaches nothing.
    picker->open();
    return picker;
}

// Picks the local files out of a drag and drops other URLs, so a mixed drag still attaches its
// files. Null data or data without URLs gives an empty list, which the drag handlers take as a
// refusal.
QList<QUrl> CardAttachmentsSection::localFiles(const QMimeData *mime)
{
    QList<QUrl> out;
    if (!mime || !mime->hasUrls())
        return out;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            out << url;
    }
    return out;
}

void CardAttachmentsSection::dragEnterEvent(QDragEnterEvent *event)
{
    // An ignored enter event is offered to the parent widgets, so a drag without local files can
    // still find a target further up.
    if (localFiles(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

// Qt asks again as the pointer moves, so the answer must follow the same test as on entering.
void CardAttachmentsSection::dragMoveEvent(QDragMoveEvent *event)
{
    if (localFiles(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void CardAttachmentsSection::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = localFiles(event->mimeData());
    if (urls.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    attach(urls);
}

// The chips are not touched here; new ones appear when refresh is next called with the changed
// card.
void CardAttachmentsSection::attach(QList<QUrl> urls)
{
    if (!urls.isEmpty())
        m_boards.attachFiles(m_cardID, std::move(urls));
}

} // namespace pellox
