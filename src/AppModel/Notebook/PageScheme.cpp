#include "AppModel/Notebook/PageScheme.h"

#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace pellox::PageScheme {

namespace {

// The end of the block whose opening brace is at `open`, or -1.
qsizetype closingBrace(const QString &css, qsizetype open)
{
    int depth = 0;
    for (qsizetype i = open; i < css.size(); ++i) {
        if (css.at(i) == u'{')
            ++depth;
        else if (css.at(i) == u'}' && --depth == 0)
            return i;
    }
    return -1;
}

// The rules of a block without nesting, each selector prefixed by `root`.
QString scoped(const QString &rules, const QString &root)
{
    QString out;
    qsizetype at = 0;
    while (at < rules.size()) {
        const qsizetype open = rules.indexOf(u'{', at);
        if (open < 0)
            break;
        const qsizetype close = rules.indexOf(u'}', open);
        if (close < 0)
            break;
        QStringList selectors;
        for (const QString &selector : rules.mid(at, open - at).split(u',')) {
            const QString trimmed = selector.trimmed();
            if (!trimmed.isEmpty())
                selectors.append(root + u' ' + trimmed);
        }
        out += selectors.join(u',') + rules.mid(open, close - open + 1) + u'\n';
        at = close + 1;
    }
    return out;
}

} // namespace

QString followable(const QString &css)
{
    static const QRegularExpression darkQuery(uR"(@media\s*\(\s*prefers-color-scheme\s*:\s*dark\s*\)\s*\{)"_s);
    QString out;
    qsizetype at = 0;
    for (;;) {
        const QRegularExpressionMatch match = darkQuery.match(css, at);
        if (!match.hasMatch())
            break;
        const qsizetype open = match.capturedEnd() - 1;
        const qsizetype close = closingBrace(css, open);
        if (close < 0)
            break;
        const QString rules = css.mid(open + 1, close - open - 1);
        out += css.mid(at, match.capturedStart() - at);
        out += u"@media (prefers-color-scheme: dark){\n"_s + scoped(rules, u"html:not(.px-light)"_s) + u"}\n"_s;
        out += scoped(rules, u"html.px-dark"_s);
        at = close + 1;
    }
    return out + css.mid(at);
}

} // namespace pellox::PageScheme
