/*
 * Renders an emoji to an image once, keeps it in memory and in the user's cache folder, and lays
 * out and paints lines of text that begin with it. emojiImage looks in memory, then on disk, and
 * draws only when both fail. emojiPrefixedLine joins the image's measures with those of the
 * remaining text, and the painting functions and the label work from that result. An empty
 * optional tells the caller to treat the line as ordinary text. The table in memory has no lock,
 * so calls must not overlap on different threads.
 */
#include "AppUI/Kit/EmojiImage.h"

#include "Support/Paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QSaveFile>
#include <QScreen>
#include <QTextLayout>
#include <cmath>
#include <cstring>

#include <fontconfig/fontconfig.h>

using namespace Qt::StringLiterals;

namespace pellox::Kit {

namespace {

// Each colour font that holds every character of the emoji, as its file, size
// and time of change: a font installed, removed or updated draws anew.
QStringList colourFontsHolding(const QString &emoji)
{
    // The pattern keeps its own reference to the character set, so this one can be released right
    // after it is added. The pattern and the object set are needed only until the list is made.
    FcPattern *pattern = FcPatternCreate();
    FcCharSet *characters = FcCharSetCreate();
    for (const char32_t c : emoji.toUcs4())
        if (c != 0xFE0F && c != 0x200D) // presentation selector and joiner
            FcCharSetAddChar(characters, c);
    FcPatternAddCharSet(pattern, FC_CHARSET, characters);
    FcCharSetDestroy(characters);
    FcPatternAddBool(pattern, FC_COLOR, FcTrue);
    FcObjectSet *objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet *fonts = FcFontList(nullptr, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    QStringList found;
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        // Points into the font set, so the path is copied to a QString before the set is
        // destroyed.
        FcChar8 *file = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
            continue;
        const QFileInfo info(QString::fromUtf8(reinterpret_cast<const char *>(file)));
        found.append(info.filePath() + u':' + QString::number(info.size()) + u':' +
                     QString::number(info.lastModified().toMSecsSinceEpoch()));
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    // The list goes into the name of the stored file, which must not depend on the order in which
    // the fonts were returned.
    found.sort();
    return found;
}

// A stored image is a small header and the premultiplied pixels as they are in
// memory: reading it decodes nothing (an image reader would first look through
// every image format plugin installed).
constexpr char storedMagic[8] = {'p', 'x', 'e', 'm', 'o', 'j', 'i', '1'};
// Written and read as raw memory, so the order and types of the fields are the file format: a
// change to them needs a new magic, or older files would be misread. Width and height count device
// pixels; the other measures are in the layout's logical units.
struct StoredHeader {
    char magic[8];
    qint32 width;
    qint32 height;
    double advance;
    double ascent;
    double descent;
};

// A file that cannot be opened or does not fit the format gives nullopt, and the caller draws and
// stores the image again. The ratio is not in the file; it is part of the key that the file's name
// is hashed from.
std::optional<EmojiImage> readStored(const QString &path, qreal ratio)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    StoredHeader header;
    if (bytes.size() < qsizetype(sizeof header))
        return std::nullopt;
    std::memcpy(&header, bytes.constData(), sizeof header);
    // The limits on the sides come before the product, which then stays at or below 4096 * 4096 *
    // 4 bytes. The exact size match keeps the row copies below inside `bytes`: a 20 by 24 image
    // needs the header and 1920 bytes.
    if (std::memcmp(header.magic, storedMagic, sizeof storedMagic) != 0 || header.width <= 0 || header.height <= 0 ||
        header.width > 4096 || header.height > 4096 ||
        bytes.size() != qsizetype(sizeof header) + qsizetype(header.width) * header.height * 4)
        return std::nullopt;
    EmojiImage stored;
    stored.advance = header.advance;
    stored.ascent = header.ascent;
    stored.descent = header.descent;
    stored.image = QImage(header.width, header.height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < header.height; ++y)
        std::memcpy(stored.image.scanLine(y), bytes.constData() + sizeof header + qsizetype(y) * header.width * 4,
                    size_t(header.width) * 4);
    stored.image.setDevicePixelRatio(ratio);
    return stored;
}

EmojiImage draw(const QString &emoji, const QFont &font, qreal ratio)
{
    QTextLayout layout(emoji, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    EmojiImage drawn;
    drawn.advance = line.naturalTextWidth();
    drawn.ascent = line.ascent();
    drawn.descent = line.descent();
    // Rounded up so that a last partial pixel is not lost: an advance of 17.5 at ratio 1.25 is
    // 21.875, so 22 pixels. At least 1 each way, because an image with an empty side is null and
    // cannot be painted on.
    drawn.image = QImage(std::max(1, int(std::ceil(drawn.advance * ratio))),
                         std::max(1, int(std::ceil((drawn.ascent + drawn.descent) * ratio))),
                         QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that it draws in logical units. The fill is needed because
    // a new QImage's pixels are uninitialised.
    drawn.image.setDevicePixelRatio(ratio);
    drawn.image.fill(Qt::transparent);
    QPainter painter(&drawn.image);
    painter.setPen(Qt::black);
    layout.draw(&painter, QPointF(0, 0));
    return drawn;
}

void store(const QString &path, const EmojiImage &drawn)
{
    StoredHeader header;
    std::memcpy(header.magic, storedMagic, sizeof storedMagic);
    header.width = drawn.image.width();
    header.height = drawn.image.height();
    header.advance = drawn.advance;
    header.ascent = drawn.ascent;
    header.descent = drawn.descent;
    QByteArray bytes(reinterpret_cast<const char *>(&header), sizeof header);
    for (int y = 0; y < drawn.image.height(); ++y)
        bytes.append(reinterpret_cast<const char *>(drawn.image.constScanLine(y)), qsizetype(drawn.image.width()) * 4);
    Paths::makeFolders(QFileInfo(path).path());
    // Written whole or not at all: a start reads it while another may write.
    // The temporary file is made the user's alone before it takes the name.
    QSaveFile file(path);
    // If a step fails, commit is not reached and the temporary file is discarded. Nothing is
    // reported: the caller already has its image, and a later run can draw it again.
    if (file.open(QIODevice::WriteOnly) && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && file.write(bytes) == bytes.size())
        file.commit();
}

QHash<QString, std::optional<EmojiImage>> &remembered()
{
    static QHash<QString, std::optional<EmojiImage>> made;
    return made;
}

} // namespace

// Lets a running program notice changed fonts: the keys in memory say nothing of the font files,
// and a finding that no font fits is remembered too. The files on disk stay.
void forgetEmojiImages()
{
    remembered().clear();
}

std::optional<EmojiImage> emojiImage(const QString &emoji, const QFont &font, qreal devicePixelRatio)
{
    QHash<QString, std::optional<EmojiImage>> &made = remembered();
    const qreal dpi = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInchY() : 96;
    // Holds what the pixels depend on besides the font files. The resolution counts because it
    // turns point sizes into pixels, and the Qt version because its text layout may differ.
    const QString key = emoji + u'\n' + font.key() + u'\n' + QString::number(devicePixelRatio) + u'\n' +
                        QString::number(dpi) + u'\n' + QString::fromLatin1(qVersion());
    if (const auto known = made.constFind(key); known != made.cend())
        return *known;
    std::optional<EmojiImage> result;
    const QStringList fonts = colourFontsHolding(emoji);
    if (!fonts.isEmpty()) {
        // The font files join the key only for the name on disk, so a changed font leads to
        // another file and the old image is not read.
        const QByteArray name =
            QCryptographicHash::hash((key + u'\n' + fonts.join(u'\n')).toUtf8(), QCryptographicHash::Sha1).toHex();
        const QString path = Paths::userCacheDir() + u"/emoji/"_s + QString::fromLatin1(name) + u".pixels"_s;
        result = readStored(path, devicePixelRatio);
        if (!result) {
            result = draw(emoji, font, devicePixelRatio);
            store(path, *result);
        }
    }
    // An empty result is kept as well, or each repaint of such an emoji would ask fontconfig
    // again.
    made.insert(key, result);
    return result;
}

std::optional<EmojiPrefixedLine> emojiPrefixedLine(const QString &text, const QString &emoji, const QFont &font,
                                                   qreal devicePixelRatio, int elideWidth)
{
    if (emoji.isEmpty() || !text.startsWith(emoji))
        return std::nullopt;
    std::optional<EmojiImage> image = emojiImage(emoji, font, devicePixelRatio);
    if (!image)
        return std::nullopt;
    EmojiPrefixedLine line;
    line.rest = text.mid(emoji.size());
    const QFontMetricsF metrics(font);
    // A negative width sets no limit. With an emoji 20 wide, a rest 100 wide and a limit of 80,
    // the rest is cut to 60.
    if (elideWidth >= 0 && image->advance + metrics.horizontalAdvance(line.rest) > elideWidth) {
        if (image->advance + metrics.horizontalAdvance(u"\u2026"_s) > elideWidth)
            return std::nullopt; // not even the emoji and the ellipsis: as text
        line.rest = metrics.elidedText(line.rest, Qt::ElideRight, elideWidth - image->advance);
    }
    // A line's height holds the tallest run on it, as Qt lays it out.
    line.ascent = std::max(metrics.ascent(), image->ascent);
    line.descent = std::max(metrics.descent(), image->descent);
    // Measured after the cut, so the width is that of the text really drawn.
    line.width = image->advance + metrics.horizontalAdvance(line.rest);
    // Moved last, since the lines above still read the image's measures.
    line.emoji = std::move(*image);
    return line;
}

void drawEmojiPrefixedLine(QPainter &painter, const QRectF &area, Qt::Alignment alignment,
                           const EmojiPrefixedLine &line, const QFont &font)
{
    const qreal height = line.ascent + line.descent;
    qreal top = area.top();
    // With neither flag the line stays at the top, as it stays at the left below when no
    // horizontal flag matches.
    if (alignment & Qt::AlignVCenter)
        top += (area.height() - height) / 2;
    else if (alignment & Qt::AlignBottom)
        top += area.height() - height;
    const qreal baseline = top + line.ascent;
    qreal left = area.left();
    if (alignment & Qt::AlignHCenter)
        left += (area.width() - line.width) / 2;
    else if (alignment & Qt::AlignRight)
        left += area.width() - line.width;
    // Qt draws a bitmap glyph on the whole pixel nearest its baseline: so was
    // the image, and so it is placed here.
    const qreal ratio = line.emoji.image.devicePixelRatio();
    // Baseline and ascent are rounded separately in device pixels. At ratio 2, a baseline of 10.3
    // gives 21 and an ascent of 8.2 gives 16, so the image starts at pixel 5, which is 2.5 in
    // logical units.
    const QPointF at(std::floor(left * ratio) / ratio,
                     (std::round(baseline * ratio) - std::round(line.emoji.ascent * ratio)) / ratio);
    // Clip and font are changed only between save and restore. The clip is intersected, so one the
    // caller has set still holds.
    painter.save();
    painter.setClipRect(area, Qt::IntersectClip);
    painter.drawImage(at, line.emoji.image);
    painter.setFont(font);
    painter.drawText(QPointF(left + line.emoji.advance, baseline), line.rest);
    painter.restore();
}

qreal advanceWithEmoji(const QString &text, const QString &emoji, const QFont &font, qreal devicePixelRatio)
{
    if (const std::optional<EmojiPrefixedLine> line = emojiPrefixedLine(text, emoji, font, devicePixelRatio))
        return line->width;
    return QFontMetricsF(font).horizontalAdvance(text);
}

void drawTextWithEmoji(QPainter &painter, const QRectF &area, Qt::Alignment alignment, const QString &text,
                       const QString &emoji, int elideWidth)
{
    const QFont font = painter.font();
    // The image is made for the ratio of the device painted on, so that its pixels map one to one;
    // a painter with no device counts as 1.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    if (const std::optional<EmojiPrefixedLine> line = emojiPrefixedLine(text, emoji, font, ratio, elideWidth))
        drawEmojiPrefixedLine(painter, area, alignment, *line, font);
    else
        painter.drawText(area, alignment, QFontMetrics(font).elidedText(text, Qt::ElideRight, qMax(0, elideWidth)));
}

EmojiPrefixedLabel::EmojiPrefixedLabel(const QString &emoji, QWidget *parent)
    : QLabel(parent)
    , m_emoji(emoji)
{
}

const std::optional<EmojiPrefixedLine> &EmojiPrefixedLabel::line() const
{
    const QString shown = text();
    const QString fontKey = font().key();
    const qreal ratio = devicePixelRatioF();
    // Compared at each call, so a change of text, font or screen is found the next time the line
    // is needed. The returned reference shows the new line from then on, so callers should not
    // keep it.
    if (shown != m_lineText || fontKey != m_lineFont || ratio != m_lineRatio) {
        m_lineText = shown;
        m_lineFont = fontKey;
        m_lineRatio = ratio;
        m_line.reset();
        if (textFormat() != Qt::RichText && !wordWrap())
            m_line = emojiPrefixedLine(shown, m_emoji, font(), ratio);
    }
    return m_line;
}

QSize EmojiPrefixedLabel::sizeHint() const
{
    const std::optional<EmojiPrefixedLine> &shown = line();
    if (!shown)
        return QLabel::sizeHint();
    // Rounded outwards, so that a line of 40.2 by 17.5 gets 41 by 18 and is not clipped.
    const QSize text = QRectF(0, 0, shown->width, shown->ascent + shown->descent).toAlignedRect().size();
    const QMargins margins = contentsMargins();
    return QSize(text.width() + 2 * margin() + margins.left() + margins.right(),
                 text.height() + 2 * margin() + margins.top() + margins.bottom())
        .expandedTo(minimumSize());
}

QSize EmojiPrefixedLabel::minimumSizeHint() const
{
    // The emoji line is painted without eliding, so its full size is also its minimum.
    return line() ? sizeHint() : QLabel::minimumSizeHint();
}

void EmojiPrefixedLabel::paintEvent(QPaintEvent *event)
{
    const std::optional<EmojiPrefixedLine> &shown = line();
    if (!shown) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(QPen(palette().brush(foregroundRole()), 1));
    // Takes off the same margins that sizeHint adds, so at the hinted size the line just fits.
    drawEmojiPrefixedLine(painter, contentsRect().adjusted(margin(), margin(), -margin(), -margin()), alignment(),
                          *shown, font());
}

} // namespace pellox::Kit
