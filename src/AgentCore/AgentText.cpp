#include "AgentCore/AgentText.h"

#include <QCollator>
#include <QLocale>

namespace pellox::AgentText {

bool isWhitespace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isWhitespaceOrLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || isWhitespace(c);
}

namespace {

template<typename Predicate>
QString trimmedBy(QStringView text, Predicate isTrimmed)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toString();
}

} // namespace

QString trimmed(QStringView text)
{
    return trimmedBy(text, isWhitespace);
}

QString trimmedWithLineBreaks(QStringView text)
{
    return trimmedBy(text, isWhitespaceOrLineBreak);
}

bool isBlank(QStringView text)
{
    for (QChar c : text) {
        if (!isWhitespaceOrLineBreak(c))
            return false;
    }
    return true;
}

bool localizedCaseInsensitiveLess(const QString &a, const QString &b)
{
    // QCollator is not thread-safe to share; one per thread keeps sorting cheap.
    thread_local QCollator collator = [] {
        QCollator c(QLocale::system());
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a, b) < 0;
}

namespace {

// The length of `bytes` without a multi-byte character that starts within its
// last three bytes and does not end there.
qsizetype withoutCutCharacter(QByteArrayView bytes)
{
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for the lead
        const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? bytes.size() - back : bytes.size();
    }
    return bytes.size();
}

} // namespace

std::optional<QString> decodeUtf8(const QByteArray &bytes, Ending ending)
{
    QByteArrayView checked = bytes;
    if (ending == Ending::cutAtEnd)
        checked = checked.first(withoutCutCharacter(checked));
    if (!checked.isValidUtf8())
        return std::nullopt;
    QByteArrayView text = bytes;
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    return QString::fromUtf8(text);
}

} // namespace pellox::AgentText
