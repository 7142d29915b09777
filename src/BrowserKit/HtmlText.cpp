/*
 * Cleans up HTML with regular expressions, without building a document tree. plain reduces a
 * fragment to one line of text and relies on decodeEntities for the character references, while
 * denoised keeps the markup and cuts out the parts that carry no content. The patterns are static,
 * so each is built once.
 */
#include "BrowserKit/HtmlText.h"

#include <QHash>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace pellox::HtmlText {

// Works in a single pass and never rescans its output: "&amp;lt;" becomes "&lt;", not "<".
QString decodeEntities(const QString &text)
{
    static const QHash<QString, QString> named{
        {u"amp"_s, u"&"_s},       {u"lt"_s, u"<"_s},        {u"gt"_s, u">"_s},         {u"quot"_s, u"\""_s},
        {u"apos"_s, u"'"_s},      {u"nbsp"_s, u"\u00A0"_s}, {u"ndash"_s, u"\u2013"_s}, {u"mdash"_s, u"\u2014"_s},
        {u"hellip"_s, u"\u2026"_s}, {u"laquo"_s, u"\u00AB"_s}, {u"raquo"_s, u"\u00BB"_s}, {u"copy"_s, u"\u00A9"_s},
        {u"reg"_s, u"\u00AE"_s},  {u"trade"_s, u"\u2122"_s}, {u"middot"_s, u"\u00B7"_s}, {u"rsquo"_s, u"\u2019"_s},
        {u"lsquo"_s, u"\u2018"_s}, {u"rdquo"_s, u"\u201D"_s}, {u"ldquo"_s, u"\u201C"_s}, {u"bull"_s, u"\u2022"_s},
    };
    // The digit limits keep each number well within a uint. The closing semicolon is required, so
    // "&amp" alone is left as it is.
    static const QRegularExpression reference(u"&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z]{2,8});"_s);
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    auto it = reference.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        const QString body = match.captured(1);
        if (body.startsWith(u'#')) {
            bool ok = false;
            const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
            const uint code = hex ? body.mid(2).toUInt(&ok, 16) : body.mid(1).toUInt(&ok, 10);
            // Zero, surrogates and values above the last Unicode code point are no characters and
            // fall through to be copied as written. "&#x41;" passes with code 65 and gives "A".
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                const char32_t scalar = code;
                out += QString::fromUcs4(&scalar, 1);
                continue;
            }
        } else if (const auto found = named.constFind(body); found != named.constEnd()) {
            out += *found;
            continue;
        }
        out += match.captured(0);
    }
    out += QStringView(text).mid(last);
    return out;
}

QString plain(const QString &fragment)
{
    static const QRegularExpression tag(u"<[^>]*>"_s);
    static const QRegularExpression space(u"\\s+"_s);
    QString text = fragment;
    // Tags go before decoding, or the text "&lt;b&gt;" would turn into a tag and vanish. The space
    // put in their place keeps "<td>a</td><td>b</td>" from reading "ab".
    text.replace(tag, u" "_s);
    text = decodeEntities(text);
    // Without the Unicode option \s does not match a no-break space, so it is made a plain one
    // first.
    text.replace(QChar(0x00A0), u' ');
    return text.replace(space, u" "_s).trimmed();
}

QString denoised(const QString &html)
{
    // The \1 ties the closing tag to the name that opened the block, so a style element inside an
    // svg does not end it early.
    static const QRegularExpression blocks(
        u"<(script|style|noscript|template|svg)\\b[^>]*>.*?</\\1\\s*>"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression comments(u"<!--.*?-->"_s, QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression styleAttributes(u"\\s+style=(\"[^\"]*\"|'[^']*')"_s,
                                                    QRegularExpression::CaseInsensitiveOption);
    // Needs at least two line breaks, so the indentation after a single one survives.
    static const QRegularExpression blankLines(u"\\n[ \\t]*(\\n[ \\t]*)+"_s);
    QString text = html;
    // Comments go first, so that a "<script>" inside one cannot start a block that swallows the
    // content after it.
    text.remove(comments);
    text.remove(blocks);
    text.remove(styleAttributes);
    text.replace(blankLines, u"\n"_s);
    return text.trimmed();
}

} // namespace pellox::HtmlText
