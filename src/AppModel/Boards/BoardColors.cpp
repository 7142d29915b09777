#include "AppModel/Boards/BoardColors.h"

#include <QTextBoundaryFinder>
#include <array>
#include <cstdint>

namespace pellox {

namespace {

constexpr std::array<ColorRole, 8> labelPalette{
    ColorRole::indigo, ColorRole::teal, ColorRole::orange, ColorRole::pink,
    ColorRole::green,  ColorRole::purple, ColorRole::blue, ColorRole::red,
};

qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// Space separators and tabs, never line breaks.
bool isBlankNotBreak(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

ColorRole tagColor(const QString &name)
{
    if (name.isEmpty())
        return ColorRole::indigo;
    // Unsigned arithmetic wraps as two's complement does, without the
    // undefined behaviour of signed overflow.
    std::uint64_t hash = 0;
    for (const char32_t scalar : name.toUcs4())
        hash = hash * 31u + scalar;
    const auto signedHash = static_cast<std::int64_t>(hash);
    // The remainder truncates towards zero, so its magnitude is the index;
    // INT64_MIN % 8 is 0, which also needs no magnitude of its own.
    const std::int64_t remainder = signedHash % 8;
    return labelPalette[static_cast<std::size_t>(remainder < 0 ? -remainder : remainder)];
}

std::optional<QColor> colorFromBoardHex(const QString &hex)
{
    qsizetype begin = 0;
    qsizetype end = hex.size();
    while (begin < end && isBlankNotBreak(hex.at(begin)))
        ++begin;
    while (end > begin && isBlankNotBreak(hex.at(end - 1)))
        --end;
    QString digits = hex.mid(begin, end - begin);
    if (digits.startsWith(u'#'))
        digits.remove(0, 1);
    if (graphemeCount(digits) != 6)
        return std::nullopt;
    // The standard unsigned parser's forms: one leading "+", and "-" only for zero.
    QString body = digits;
    bool negative = false;
    if (body.startsWith(u'+')) {
        body.remove(0, 1);
    } else if (body.startsWith(u'-')) {
        body.remove(0, 1);
        negative = true;
    }
    if (body.isEmpty())
        return std::nullopt;
    for (const QChar c : body)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    const uint value = body.toUInt(nullptr, 16);
    if (negative && value != 0)
        return std::nullopt;
    return QColor::fromRgb((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
}

} // namespace pellox
