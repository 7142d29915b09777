/*
 * Turns change kinds, line operations and counts into the strings and colour roles of a diff, each
 * function depending on its arguments alone. Sign and tint colours are derived from the line's
 * colour, so all three agree for added and removed lines. The last two functions measure a change
 * to decide where its diff runs.
 */
#include "AppModel/Files/DiffViewTexts.h"

namespace pellox::DiffViewTexts {

using namespace Qt::StringLiterals;

namespace {
constexpr QChar kMinus(0x2212);
constexpr QChar kMidlineEllipsis(0x22EF);
} // namespace

QString kindWord(ChangePreview::Kind kind)
{
    return kind == ChangePreview::Kind::create ? u"Create"_s : u"Edit"_s;
}

QString kindSymbol(ChangePreview::Kind kind)
{
    return kind == ChangePreview::Kind::create ? u"doc.badge.plus"_s : u"pencil.line"_s;
}

QString addsText(qint64 adds)
{
    // Zero and negative counts both give the empty string.
    return adds >= 1 ? u"+"_s + QString::number(adds) : QString();
}

QString removesText(qint64 removes)
{
    return removes >= 1 ? kMinus + QString::number(removes) : QString();
}

QString gapText(qint64 count)
{
    return kMidlineEllipsis + u" "_s + QString::number(count) + (count == 1 ? u" unchanged line"_s : u" unchanged lines"_s);
}

QString lineNumberText(std::optional<qint64> number)
{
    return number ? QString::number(*number) : QString();
}

QString signText(LineDiff::Op op)
{
    switch (op) {
    case LineDiff::Op::add: return u"+"_s;
    case LineDiff::Op::remove: return QString(kMinus);
    case LineDiff::Op::same: break;
    }
    return u" "_s;
}

QString lineText(const QString &text)
{
    return text.isEmpty() ? u" "_s : text;
}

ColorRole lineRole(LineDiff::Op op)
{
    switch (op) {
    case LineDiff::Op::add: return ColorRole::green;
    case LineDiff::Op::remove: return ColorRole::red;
    case LineDiff::Op::same: break;
    }
    return ColorRole::primary;
}

ColorRole signRole(LineDiff::Op op)
{
    return op == LineDiff::Op::same ? ColorRole::secondary : lineRole(op);
}

std::optional<ColorRole> rowTint(LineDiff::Op op)
{
    if (op == LineDiff::Op::same)
        return std::nullopt;
    return lineRole(op);
}

qsizetype pieceCount(const QString &text)
{
    // The empty case needs its own branch, since the formula would give 1. The text "a\nb\n" has
    // two line feeds and counts 3.
    return text.isEmpty() ? 0 : text.count(u'\n') + 1;
}

bool computesOffMain(const ChangePreview &preview)
{
    // The longer side decides: 50 pieces against 3 stay on the calling thread, 51 do not.
    return std::max(pieceCount(preview.before), pieceCount(preview.after)) > kOffMainThreshold;
}

} // namespace pellox::DiffViewTexts
