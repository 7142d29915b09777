#include "ModelKit/DSMLToolCallParser.h"

#include "ModelKit/GLMToolCallParser.h"
#include "Support/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <charconv>
#include <cmath>

using namespace Qt::StringLiterals;

namespace pellox::DSMLToolCallParser {

namespace {

// White space as a regular expression's \s reads it.
bool isPatternSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

// The next occurrence of a needle at or after a position, remembered between
// calls. Positions asked for only grow during one scan, so each stretch of text
// is searched about once: an input with many openings and no closing stays
// linear instead of searching to the end once per opening.
class ForwardFinder {
public:
    ForwardFinder(QStringView text, QStringView needle)
        : m_text(text)
        , m_needle(needle)
    {
    }

    // -1 when the needle does not occur at or after `position`.
    qsizetype from(qsizetype position)
    {
        if (m_searchedFrom >= 0 && position >= m_searchedFrom && (m_found < 0 || m_found >= position))
            return m_found;
        m_searchedFrom = position;
        m_found = m_text.indexOf(m_needle, position);
        return m_found;
    }

private:
    QStringView m_text;
    QStringView m_needle;
    qsizetype m_searchedFrom = -1;
    qsizetype m_found = -1;
};

qsizetype skipPatternSpace(QStringView text, qsizetype position)
{
    while (position < text.size() && isPatternSpace(text.at(position)))
        ++position;
    return position;
}

// One element of the form
//   marker + kind, white space, name="NAME", HEADER-TAIL ">", BODY, "</" + marker + kind + ">"
// where the body is the shortest text up to the closing tag. The header tail is
// white space for invoke elements and the attribute text for parameters.
struct Element {
    QStringView name;
    QStringView attributes;
    QStringView body;
};

enum class HeaderTail {
    whiteSpace,
    attributes,
};

// Calls `take` for every element in `text`, left to right without overlap.
template<typename Take>
void forEachElement(QStringView text, QStringView kind, HeaderTail tail, Take take)
{
    const QString opening = marker.toString().append(kind);
    const QString closing = u"</"_s.append(marker).append(kind).append(u'>');
    static constexpr QStringView nameIntro = u"name=\"";

    ForwardFinder openings(text, opening);
    ForwardFinder closings(text, closing);
    ForwardFinder quotes(text, u"\"");
    ForwardFinder headerEnds(text, u">");

    qsizetype position = 0;
    for (;;) {
        const qsizetype start = openings.from(position);
        if (start < 0)
            return;
        position = start + 1;

        const qsizetype afterKind = start + opening.size();
        const qsizetype nameIntroAt = skipPatternSpace(text, afterKind);
        if (nameIntroAt == afterKind || !text.mid(nameIntroAt).startsWith(nameIntro))
            continue;
        const qsizetype nameStart = nameIntroAt + nameIntro.size();
        const qsizetype nameEnd = quotes.from(nameStart);
        if (nameEnd < 0)
            return; // no later opening can find its closing quote either
        if (nameEnd == nameStart)
            continue;

        qsizetype headerEnd = -1;
        QStringView attributes;
        if (tail == HeaderTail::whiteSpace) {
            headerEnd = skipPatternSpace(text, nameEnd + 1);
            if (headerEnd >= text.size() || text.at(headerEnd) != u'>')
                continue;
        } else {
            headerEnd = headerEnds.from(nameEnd + 1);
            if (headerEnd < 0)
                return;
            attributes = text.mid(nameEnd + 1, headerEnd - nameEnd - 1);
        }

        const qsizetype bodyStart = headerEnd + 1;
        const qsizetype close = closings.from(bodyStart);
        if (close < 0)
            return; // an unterminated element, and every later one with it
        take(Element{
            .name = text.mid(nameStart, nameEnd - nameStart),
            .attributes = attributes,
            .body = text.mid(bodyStart, close - bodyStart),
        });
        position = close + closing.size();
    }
}

std::optional<double> parseFiniteDouble(const QString &text)
{
    const auto value = Text::parseCDouble(text);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

std::optional<qint64> parseInteger(const QString &text)
{
    QStringView digits = text;
    bool negative = false;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const QByteArray ascii = (negative ? u"-"_s : QString()).append(digits).toLatin1();
    qint64 value = 0;
    const auto [end, error] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    if (error != std::errc{} || end != ascii.constData() + ascii.size())
        return std::nullopt;
    return value;
}

} // namespace

bool containsBlock(const QString &text)
{
    return text.contains(marker);
}

QString unescape(const QString &text)
{
    if (!text.contains(u'&'))
        return text;
    QString result = text;
    result.replace(u"&lt;"_s, u"<"_s);
    result.replace(u"&gt;"_s, u">"_s);
    result.replace(u"&quot;"_s, u"\""_s);
    result.replace(u"&#39;"_s, u"'"_s);
    result.replace(u"&apos;"_s, u"'"_s);
    result.replace(u"&amp;"_s, u"&"_s);
    return result;
}

std::optional<QJsonValue> parseLiteral(const QString &text)
{
    if (text == u"true"_s)
        return QJsonValue(true);
    if (text == u"false"_s)
        return QJsonValue(false);
    if (text == u"null"_s)
        return QJsonValue(QJsonValue::Null);
    if (const auto integer = parseInteger(text))
        return QJsonValue(*integer);
    if (const auto number = parseFiniteDouble(text))
        return QJsonValue(*number);
    if ((text.startsWith(u'{') && text.endsWith(u'}')) || (text.startsWith(u'[') && text.endsWith(u']'))) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError) {
            if (document.isObject())
                return QJsonValue(document.object());
            if (document.isArray())
                return QJsonValue(document.array());
        }
    }
    return std::nullopt;
}

QJsonValue coerceValue(const QString &raw, const QString &attributes)
{
    const QString value = unescape(raw);
    if (attributes.contains(u"string=\"true\""_s))
        return value;
    if (auto literal = parseLiteral(value.trimmed()))
        return *literal;
    return value;
}

QList<ToolCallRequest> parse(const QString &text, const QSet<QString> &available)
{
    if (available.isEmpty() || !containsBlock(text))
        return {};

    QList<ToolCallRequest> calls;
    forEachElement(text, u"invoke", HeaderTail::whiteSpace, [&](const Element &invoke) {
        QJsonObject args;
        forEachElement(invoke.body, u"parameter", HeaderTail::attributes, [&](const Element &parameter) {
            args.insert(parameter.name.toString(), coerceValue(parameter.body.toString(), parameter.attributes.toString()));
        });
        if (auto call = GLMToolCallParser::sanitized(invoke.name.toString(), args, available))
            calls.append(std::move(*call));
    });
    return calls;
}

} // namespace pellox::DSMLToolCallParser
