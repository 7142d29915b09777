/*
 * Rewrites style text so that rules meant for one colour scheme also answer to a class on the root
 * element, and supplies the script that sets this class inside frames. followable and
 * followableMarkup both work through followQuery, which finds the media blocks by pattern, has
 * closingBrace find their ends and scoped prefix their selectors. This is text search, not a CSS
 * parser; whatever lies outside a rewritten block is copied unchanged.
 */
#include "AppModel/Notebook/PageScheme.h"

#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace pellox::PageScheme {

namespace {

// The end of the block whose opening brace is at `open`, or -1.
qsizetype closingBrace(const QString &css, qsizetype open)
{
    // The brace at open is counted too, so depth returns to 0 at its partner: {a{}b{}} from 0
    // gives 7.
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
        // The prefix goes on each selector, as a comma separates whole selectors: body,p under
        // html.px-dark becomes html.px-dark body,html.px-dark p.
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

// Each `@media (prefers-color-scheme: <scheme>)` block of `css` kept under
// the query for `unlessRoot` and repeated outside it for `whenRoot`.
QString followQuery(const QString &css, const QString &scheme, const QString &unlessRoot, const QString &whenRoot)
{
    const QRegularExpression query(uR"(@media\s*\(\s*prefers-color-scheme\s*:\s*)"_s + scheme + uR"(\s*\)\s*\{)"_s);
    QString out;
    qsizetype at = 0;
    for (;;) {
        const QRegularExpressionMatch match = query.match(css, at);
        if (!match.hasMatch())
            break;
        // The pattern ends with the opening brace, so that brace is the last captured character.
        const qsizetype open = match.capturedEnd() - 1;
        const qsizetype close = closingBrace(css, open);
        // An unclosed block ends the search, and the return below copies it and the rest as they
        // are.
        if (close < 0)
            break;
        const QString rules = css.mid(open + 1, close - open - 1);
        out += css.mid(at, match.capturedStart() - at);
        if (rules.contains(u'@')) {
            // A nested at-rule is more than one level of rules: left as it is.
            out += css.mid(match.capturedStart(), close + 1 - match.capturedStart());
        } else {
            // Both copies stay where the block stood, which keeps their order against the rules
            // around it.
            out += u"@media (prefers-color-scheme: "_s + scheme + u"){\n"_s + scoped(rules, unlessRoot) + u"}\n"_s;
            out += scoped(rules, whenRoot);
        }
        at = close + 1;
    }
    return out + css.mid(at);
}

} // namespace

QString followable(const QString &css)
{
    return followQuery(css, u"dark"_s, u"html:not(.px-light)"_s, u"html.px-dark"_s);
}

QString followableMarkup(const QString &html)
{
    static const QRegularExpression style(uR"((<style\b[^>]*>)(.*?)(</style\s*>))"_s,
                                          QRegularExpression::CaseInsensitiveOption
                                              | QRegularExpression::DotMatchesEverythingOption);
    QString out;
    qsizetype at = 0;
    for (QRegularExpressionMatchIterator it = style.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString dark = followable(match.captured(2));
        // The light pass runs on the result of the dark one; the blocks it meets there still name
        // dark, so it leaves them alone.
        out += html.mid(at, match.capturedStart() - at) + match.captured(1)
            + followQuery(dark, u"light"_s, u"html:not(.px-dark)"_s, u"html.px-light"_s) + match.captured(3);
        at = match.capturedEnd();
    }
    return out + html.mid(at);
}

// Messages from any window but the parent, or with another value, are ignored. Each toggle gets a
// boolean, so setting one class clears the other.
const QString &frameListener()
{
    static const QString text = uR"js(<script>(function(){
function apply(s){var c=document.documentElement.classList;c.toggle('px-dark',s==='dark');c.toggle('px-light',s==='light');}
window.addEventListener('message',function(e){var d=e.data;
if(e.source!==window.parent||!d||typeof d!=='object'||(d.pxScheme!=='dark'&&d.pxScheme!=='light'))return;apply(d.pxScheme);});
})();</script>)js"_s;
    return text;
}

} // namespace pellox::PageScheme
