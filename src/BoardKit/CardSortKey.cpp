/*
 * Decides which of two cards goes first under a given sort key. compare picks the rule: titles go
 * through a per-thread collator, tags through sorted lists of normalised labels, and times through
 * the cards' resolved update time. Tag order falls back on titles when the tags are the same.
 */
#include "BoardKit/CardSortKey.h"

#include "BoardKit/Card.h"
#include "Support/Text.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

namespace pellox::CardSorting {

namespace {

// One collator per thread: QCollator is not safe to share and costly to build.
const QCollator &titleCollator()
{
    // Built at the thread's first title comparison and then kept, so a later change of the default
    // locale does not affect that thread.
    thread_local const QCollator collator = [] {
        // The C locale has no collation rules (Qt compares code units there and
        // ignores numeric mode), so a process without a locale sorts as English.
        const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
        QCollator made{locale};
        made.setCaseSensitivity(Qt::CaseInsensitive);
        made.setNumericMode(true);
        return made;
    }();
    return collator;
}

std::weak_ordering fromInt(int value)
{
    if (value < 0)
        return std::weak_ordering::less;
    if (value > 0)
        return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

// Lower-cased, canonically normalised, in plain code-point order.
QStringList tagList(const Card &card)
{
    // Lower-casing and normalising make "Bug" and "bug", or composed and decomposed accents, the
    // same tag; sorting makes the order in which labels were added irrelevant.
    QStringList tags;
    for (const QString &label : card.resolvedLabels())
        tags.append(Text::nfc(label.toLower()));
    std::sort(tags.begin(), tags.end(),
              [](const QString &a, const QString &b) { return Text::compareCodePoints(a, b) < 0; });
    return tags;
}

std::weak_ordering compareTags(const Card &a, const Card &b)
{
    const QStringList tagsA = tagList(a);
    const QStringList tagsB = tagList(b);
    // Cards without tags go after all tagged ones.
    if (tagsA.isEmpty() != tagsB.isEmpty())
        return tagsA.isEmpty() ? std::weak_ordering::greater : std::weak_ordering::less;
    // The first differing tag decides: a, b goes before a, c. If one list is the start of the
    // other, the shorter goes first, so a goes before a, b.
    const qsizetype shorter = std::min(tagsA.size(), tagsB.size());
    for (qsizetype i = 0; i < shorter; ++i) {
        const std::strong_ordering c = Text::compareCodePoints(tagsA.at(i), tagsB.at(i));
        if (c != 0)
            return c;
    }
    if (tagsA.size() == tagsB.size())
        return compareTitles(a.title, b.title);
    return tagsA.size() < tagsB.size() ? std::weak_ordering::less : std::weak_ordering::greater;
}

std::weak_ordering compareTimes(const QDateTime &a, const QDateTime &b)
{
    if (a == b)
        return std::weak_ordering::equivalent;
    return a < b ? std::weak_ordering::less : std::weak_ordering::greater;
}

} // namespace

std::weak_ordering compareTitles(const QString &a, const QString &b)
{
    // Numeric mode puts "Task 2" before "Task 10".
    return fromInt(titleCollator().compare(a, b));
}

std::weak_ordering compare(CardSortKey key, const Card &a, const Card &b)
{
    switch (key) {
    case CardSortKey::name:
        return compareTitles(a.title, b.title);
    case CardSortKey::tag:
        return compareTags(a, b);
    case CardSortKey::newestFirst:
        // The arguments are swapped here, which turns the ascending comparison into newest first.
        return compareTimes(b.resolvedUpdatedAt(), a.resolvedUpdatedAt());
    case CardSortKey::oldestFirst:
        return compareTimes(a.resolvedUpdatedAt(), b.resolvedUpdatedAt());
    }
    return std::weak_ordering::equivalent;
}

} // namespace pellox::CardSorting
