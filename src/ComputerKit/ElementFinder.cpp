/*
 * Turns an application's accessibility tree into a flat list of controls, then searches that list
 * or renders it as text. A name is resolved to a process by pid(), the process to its
 * accessibility root, and collect() walks the tree from there, passing what it reads through
 * element(), which keeps or drops it. The resulting list feeds matches() and pickTarget() when one
 * control is wanted, and describeScreen() or describeList() when text is wanted. Nothing is cached
 * between calls apart from constant role tables, so positions are as old as the walk that read
 * them.
 */
#include "ComputerKit/ElementFinder.h"

#include "ComputerKit/AtSpi.h"
#include "ComputerKit/ComputerPermissions.h"
#include "ComputerKit/WindowList.h"
#include "Support/Text.h"

#include <QElapsedTimer>
#include <QHash>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace pellox::ElementFinder {

namespace {

// Applied when the record is built, so score() sees the shortened text too: a query that occurs
// only beyond the cap finds nothing.
constexpr qsizetype kTextCap = 80;   // characters of a label or value
constexpr double kRequestTimeout = 1.0; // seconds, each accessibility request

QString quoted(const QString &text)
{
    return u"\u201C"_s + text + u"\u201D"_s;
}

// matches() and pickTarget() both normalise through here, so that the scores pickTarget()
// recomputes equal those the list was sorted by.
QString needleOf(const QString &query)
{
    return query.trimmed().toLower();
}

QString elementLine(const ScreenElement &element)
{
    QString line = u"\u2022 "_s + (element.label.isEmpty() ? u"(unlabeled)"_s : quoted(element.label));
    line += u" \u2014 "_s + element.displayRole();
    if (!element.enabled)
        line += u", disabled"_s;
    line += u" at (%1, %2)"_s.arg(element.x).arg(element.y);
    return line;
}

// Compares exact centre coordinates, with no tolerance for a row: (300, 10) comes before (5, 11).
QList<ScreenElement> inReadingOrder(QList<ScreenElement> elements)
{
    std::stable_sort(elements.begin(), elements.end(), [](const ScreenElement &a, const ScreenElement &b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    return elements;
}

QString renderLines(const QList<ScreenElement> &elements, int limit)
{
    QStringList lines;
    // A negative limit counts as zero, so the loop bound never goes below zero.
    const qsizetype shown = std::min<qsizetype>(elements.size(), std::max(0, limit));
    for (qsizetype i = 0; i < shown; ++i)
        lines.append(elementLine(elements[i]));
    return lines.join(u'\n');
}

// A coordinate the integer geometry can hold, truncated toward zero.
std::optional<int> truncated(double value)
{
    // The range test has to come before the cast, because converting NaN, an infinity or an
    // out-of-range double to int is undefined behaviour.
    if (!std::isfinite(value) || value < double(std::numeric_limits<int>::min())
        || value > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(std::trunc(value));
}

// The lower-cased names that stand for one window's owner: its AT-SPI
// application's name and its WM_CLASS instance and class.
QHash<qint32, QStringList> accessibleNamesByPid()
{
    QHash<qint32, QStringList> names;
    AtSpi::Lock lock(kRequestTimeout);
    // Without a connection the hash stays empty, and pid() then matches on window class names
    // alone.
    if (!lock.connected())
        return names;
    for (const AtSpi::Application &application : AtSpi::applications()) {
        // Appends instead of assigning, since several accessible applications can share one
        // process id.
        if (!application.name.isEmpty())
            names[application.pid].append(application.name.toLower());
    }
    return names;
}

ElementsOutcome inApplication(qint32 pid, const QString &appName, WalkStats *stats);

} // namespace

const QStringList &contentRoles()
{
    static const QStringList roles{u"AXStaticText"_s, u"AXRow"_s, u"AXCell"_s, u"AXImage"_s, u"AXHeading"_s};
    return roles;
}

const QStringList &valueMatchExcludedRoles()
{
    static const QStringList roles{u"AXTextField"_s, u"AXTextArea"_s, u"AXSearchField"_s, u"AXComboBox"_s};
    return roles;
}

// Permission is tested first, so a missing grant is reported as such and not as an application
// without windows. A successful outcome may still hold an empty list.
ElementsOutcome elements(const QString &appName)
{
    if (ComputerPermissions::accessibility() != TCCStatus::granted)
        return ElementError{ComputerPermissions::accessibilityRemedy(u"read app controls"_s)};
    const auto appPid = pid(appName);
    if (!appPid)
        return ElementError{u"%1 has no on-screen windows \u2014 open_app it first (and check the exact app name)."_s.arg(
            quoted(appName))};

    return inApplication(*appPid, appName, nullptr);
}

ElementsOutcome elements(qint32 pid, WalkStats *stats)
{
    return inApplication(pid, QString(), stats);
}

namespace {

ElementsOutcome inApplication(qint32 pid, const QString &appName, WalkStats *stats)
{
    // Held across the lookup and the walk; collect() takes a Lock of its own while this one is
    // alive, so the type has to allow nesting on one thread.
    AtSpi::Lock lock(kRequestTimeout);
    const AtSpi::Accessible application = AtSpi::application(pid, appName);
    if (!application)
        return ElementError{u"%1 does not show its controls to the accessibility bus \u2014 read it from a screenshot and click by x,y."_s
                                .arg(quoted(appName))};
    // `application` keeps ownership during the walk; collect() only borrows the pointer.
    return collect(application.get(), stats);
}

} // namespace

// Compares whole names without regard to case, so part of a name does not match. The bus is asked
// for names only once there is at least one window to match them with.
std::optional<qint32> pid(const QString &appName)
{
    const QString wanted = appName.toLower();
    const QList<WindowList::Window> windows = WindowList::windows();
    if (windows.isEmpty())
        return std::nullopt;
    const QHash<qint32, QStringList> accessibleNames = accessibleNamesByPid();
    // Two passes: a window that is on screen wins over a hidden one, even if the hidden one comes
    // earlier in the list. The second pass accepts either.
    for (const bool onScreenOnly : {true, false}) {
        for (const WindowList::Window &window : windows) {
            if (onScreenOnly && !window.onScreen)
                continue;
            if (!window.pid)
                continue;
            QStringList owners = accessibleNames.value(*window.pid);
            for (const QString &name : window.classNames)
                owners.append(name.toLower());
            if (owners.contains(wanted))
                return window.pid;
        }
    }
    return std::nullopt;
}

// Depth-first walk with an explicit stack, bounded by element count, time, depth and children per
// element. Reaching the count or time bound ends the walk and returns what was gathered so far,
// not an error. Children are pushed in order and popped from the end, so the last child is visited
// first; callers that need reading order sort afterwards.
QList<ScreenElement> collect(AtspiAccessible *application, WalkStats *stats)
{
    QElapsedTimer clock;
    // Started before the lock is taken, so time spent waiting for it counts towards
    // maxWalkSeconds.
    clock.start();
    AtSpi::Lock lock(kRequestTimeout);
    QList<ScreenElement> result;
    if (!application || !lock.connected())
        return result;
    static const QSet<QString> keptRoles = [] {
        QSet<QString> roles(ScreenElement::interactiveRoles().cbegin(), ScreenElement::interactiveRoles().cend());
        for (const QString &role : contentRoles())
            roles.insert(role);
        return roles;
    }();

    struct Pending {
        AtSpi::Accessible element;
        int depth = 0;
    };
    std::vector<Pending> stack;
    // Stack entries own their handles, while the root is only borrowed from the caller, hence
    // retained().
    stack.push_back({AtSpi::retained(application), 0});
    int visited = 0;
    while (!stack.empty()) {
        // Moved into a local before pop_back() destroys the slot; the local keeps the raw
        // `element` pointer valid for the whole iteration.
        const Pending pending = std::move(stack.back());
        stack.pop_back();
        AtspiAccessible *element = pending.element.get();
        // Checked between elements, so a slow request can overrun the time limit before it is
        // noticed. The element that exceeds the count is dropped before the statistics are
        // updated, which keeps stats->visited within maxVisitedElements.
        if (++visited > maxVisitedElements || clock.elapsed() > qint64(maxWalkSeconds * 1000))
            break;
        if (stats)
            stats->visited = visited;
        // Role and states first: most elements are containers, and of those
        // only the children are wanted. What is not shown (a hidden tab page,
        // a closed menu) is not on screen.
        const AtSpi::ElementInfo info = AtSpi::read(element, [&](const AtSpi::ElementInfo &facts) {
            return (pending.depth == 0 || facts.showing) && keptRoles.contains(facts.values.role.value_or(QString()));
        });
        // Skipping here, and in the two tests below, drops the whole subtree, because the children
        // are requested only at the end of the loop body.
        if (!info.ok)
            continue;
        if (info.values.role == u"AXMenuBar"_s)
            continue; // the menu bar is never read
        if (pending.depth > 0 && !info.showing)
            continue;
        // An element that yields no record still has its children walked, so an unlabelled
        // container does not hide what it holds.
        if (info.full) {
            if (const auto record = ElementFinder::element(info.values))
                result.append(*record);
        }
        // An element at maxDepth is itself recorded; only its children are left out.
        if (pending.depth >= maxDepth)
            continue;
        for (AtSpi::Accessible &child : AtSpi::children(element, maxChildrenPerElement))
            stack.push_back({std::move(child), pending.depth + 1});
    }
    return result;
}

// Builds a record from raw values, or none if the role is not wanted, the geometry is missing or
// unusable, or there is nothing to identify a content element by. The record's x and y are the
// centre, not the corner: position (100, 40) with size 81 by 20 gives 140.5 and 50, stored as
// (140, 50).
std::optional<ScreenElement> element(const AccessibleValues &values)
{
    static const QSet<QString> interactive(ScreenElement::interactiveRoles().cbegin(),
                                           ScreenElement::interactiveRoles().cend());
    static const QSet<QString> content(contentRoles().cbegin(), contentRoles().cend());
    const QString role = values.role.value_or(QString());
    if (!interactive.contains(role) && !content.contains(role))
        return std::nullopt;
    if (!values.position || !values.size)
        return std::nullopt;
    const auto width = truncated(values.size->width());
    const auto height = truncated(values.size->height());
    const auto centreX = truncated(values.position->x() + values.size->width() / 2);
    const auto centreY = truncated(values.position->y() + values.size->height() / 2);
    // The minimum is tested on the untruncated size, so a width of 1.9 is rejected and exactly 2
    // is kept.
    if (!width || !height || !centreX || !centreY || values.size->width() < 2 || values.size->height() < 2)
        return std::nullopt;

    const auto nonEmpty = [](const std::optional<QString> &text) { return text && !text->isEmpty(); };
    const std::optional<QString> value = nonEmpty(values.value) ? values.value : std::nullopt;
    QString label;
    // The first non-empty text wins, in this order; the value serves as label only when title,
    // placeholder and description are all empty.
    for (const std::optional<QString> *candidate : {&values.title, &values.placeholder, &values.description, &value}) {
        if (nonEmpty(*candidate)) {
            label = **candidate;
            break;
        }
    }
    label = Text::leftGraphemes(label, kTextCap);
    const std::optional<QString> identifier = nonEmpty(values.identifier) ? values.identifier : std::nullopt;
    // Interactive elements stay even without a label, since they can still be clicked by position.
    // Content with neither text nor identifier is of no use to a reader and is dropped.
    if (label.isEmpty() && !identifier && !interactive.contains(role))
        return std::nullopt;
    return ScreenElement{
        .role = role,
        .subrole = values.subrole,
        .label = label,
        .identifier = identifier,
        .value = value ? std::optional(Text::leftGraphemes(*value, kTextCap)) : std::nullopt,
        .enabled = values.enabled.value_or(true),
        .x = *centreX,
        .y = *centreY,
        .width = *width,
        .height = *height,
    };
}

// Maps a user's word to the set of roles it may mean. One word can cover several roles ("row" also
// takes cells), and several words can share one: "tab" and "radio" both select AXRadioButton.
QSet<QString> roleFilter(const QString &word)
{
    static const QHash<QString, QSet<QString>> table = [] {
        const QSet<QString> buttons{u"AXButton"_s, u"AXPopUpButton"_s, u"AXMenuButton"_s};
        const QSet<QString> fields{u"AXTextField"_s, u"AXTextArea"_s, u"AXComboBox"_s, u"AXSearchField"_s};
        const QSet<QString> menuItems{u"AXMenuItem"_s};
        const QSet<QString> rows{u"AXRow"_s, u"AXCell"_s};
        const QSet<QString> texts{u"AXStaticText"_s, u"AXHeading"_s};
        QHash<QString, QSet<QString>> words{
            {u"button"_s, buttons},
            {u"checkbox"_s, {u"AXCheckBox"_s}},
            {u"radio"_s, {u"AXRadioButton"_s}},
            {u"tab"_s, {u"AXRadioButton"_s}},
            {u"link"_s, {u"AXLink"_s}},
            {u"slider"_s, {u"AXSlider"_s}},
            {u"row"_s, rows},
            {u"text"_s, texts},
            {u"label"_s, texts},
            {u"image"_s, {u"AXImage"_s}},
        };
        for (const QString &word : {u"field"_s, u"textfield"_s, u"text field"_s, u"input"_s, u"search"_s,
                                    u"searchfield"_s, u"search field"_s})
            words.insert(word, fields);
        for (const QString &word : {u"menu"_s, u"menuitem"_s, u"menu item"_s})
            words.insert(word, menuItems);
        return words;
    }();
    const QString key = word.trimmed().toLower();
    if (const auto roles = table.constFind(key); roles != table.cend())
        return *roles;
    if (key.startsWith(u"ax"_s))
        return {word};
    // A word the table lacks becomes a role name by prefixing and capitalising it: "window" gives
    // AXWindow.
    return {u"AX"_s + key.left(1).toUpper() + key.mid(1)};
}

// Rates the best matching text at 100 for equality, 60 for a prefix and 30 for a substring, then
// adds up to 15 in bonuses. The bonuses only order elements within a tier: the best prefix match
// reaches 75, below 100, and the best substring match 45, below 60. `needle` must come from
// needleOf() and be non-empty, as an empty one would be a prefix of every text.
int score(const ScreenElement &element, const QString &needle)
{
    static const QSet<QString> excluded(valueMatchExcludedRoles().cbegin(), valueMatchExcludedRoles().cend());
    QStringList candidates{element.label, element.identifier.value_or(QString())};
    if (!excluded.contains(element.role))
        candidates.append(element.value.value_or(QString()));
    int textScore = 0;
    for (const QString &candidate : std::as_const(candidates)) {
        const QString text = candidate.trimmed().toLower();
        if (text.isEmpty())
            continue;
        if (text == needle)
            textScore = 100;
        else if (text.startsWith(needle))
            textScore = std::max(textScore, 60);
        else if (text.contains(needle))
            textScore = std::max(textScore, 30);
    }
    // Returns before the bonuses, which would otherwise give unrelated enabled elements a positive
    // score.
    if (textScore == 0)
        return 0;
    return textScore + (element.isInteractive() ? 10 : 0) + (element.enabled ? 5 : 0);
}

QList<ScreenElement> matches(const QString &query, const std::optional<QString> &role,
                             const QList<ScreenElement> &elements)
{
    const QString needle = needleOf(query);
    // A blank query matches nothing, not everything.
    if (needle.isEmpty())
        return {};
    const std::optional<QSet<QString>> roles = role ? std::optional(roleFilter(*role)) : std::nullopt;
    QList<std::pair<int, ScreenElement>> scored;
    for (const ScreenElement &element : elements) {
        // The subrole is accepted as well, so an element with a general role can be found by its
        // more specific kind.
        if (roles && !roles->contains(element.role) && !(element.subrole && roles->contains(*element.subrole)))
            continue;
        if (const int points = score(element, needle); points > 0)
            scored.append({points, element});
    }
    // Stable, so equal scores keep the order of the incoming list.
    std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<ScreenElement> result;
    result.reserve(scored.size());
    for (const auto &[points, element] : std::as_const(scored))
        result.append(element);
    return result;
}

// Expects the list matches() returned for the same query, best first, and succeeds only if a
// single enabled element holds the top score. For "save", an enabled button "Save" scores 115 and
// "Save As" 75, so the first is picked; two enabled "Save" buttons tie at 115 and are refused as
// ambiguous.
TargetOutcome pickTarget(const QList<ScreenElement> &matches, const QString &query)
{
    if (matches.isEmpty())
        return ElementError{u"no control matching %1 \u2014 use list_elements to see what's targetable, or click by x,y from the latest screenshot."_s
                                .arg(quoted(query))};
    const ScreenElement &top = matches.first();
    const QString needle = needleOf(query);
    const int topScore = score(top, needle);
    QList<ScreenElement> tied;
    for (const ScreenElement &element : matches) {
        if (score(element, needle) == topScore)
            tied.append(element);
    }
    if (tied.size() < 2) {
        // A disabled winner is an error even if weaker matches are enabled, so the click never
        // lands on a control that fits the query less well.
        if (top.enabled)
            return top;
        return ElementError{u"%1 (%2) is disabled \u2014 it can't be clicked right now."_s.arg(quoted(top.label), top.displayRole())};
    }
    QStringList listed;
    // At most five candidates are spelled out, while the message below gives the full number of
    // ties.
    for (const ScreenElement &element : tied.first(std::min<qsizetype>(tied.size(), 5)))
        listed.append(u"%1 (%2) at (%3, %4)"_s.arg(quoted(element.label), element.displayRole(),
                                                   QString::number(element.x), QString::number(element.y)));
    return ElementError{u"%1 is ambiguous \u2014 %2 matches: %3. Refine the element text/role, or click by x,y."_s.arg(
        quoted(query), QString::number(tied.size()), listed.join(u"; "_s))};
}

// Keeps elements whose centre lies within the screen, edges included, or all of them if the size
// is unknown. With five kept and a limit of two, it prints two lines and "3 more".
QString describeScreen(const QList<ScreenElement> &elements, const std::optional<QSize> &screen, int limit)
{
    QList<ScreenElement> kept;
    for (const ScreenElement &element : elements) {
        if (!screen
            || (element.x >= 0 && element.y >= 0 && element.x <= screen->width() && element.y <= screen->height()))
            kept.append(element);
    }
    if (kept.isEmpty())
        return {};
    kept = inReadingOrder(std::move(kept));
    QString text = renderLines(kept, limit);
    if (kept.size() > limit)
        text += u"\n\u2026 and %1 more on screen (cap %2) \u2014 scroll or filter with list_elements."_s
                    .arg(kept.size() - limit)
                    .arg(limit);
    return text;
}

// Picks its elements in one of three ways: a filter text goes through matches(), a role alone
// lists that role, and neither lists interactive elements only.
QString describeList(const QList<ScreenElement> &elements, const std::optional<QString> &filter,
                     const std::optional<QString> &role, int limit)
{
    QList<ScreenElement> listed;
    const bool filtered = filter && !filter->isEmpty();
    if (filtered) {
        listed = matches(*filter, role, elements);
    } else if (role && !role->isEmpty()) {
        const QSet<QString> roles = roleFilter(*role);
        for (const ScreenElement &element : elements) {
            if (roles.contains(element.role))
                listed.append(element);
        }
    } else {
        for (const ScreenElement &element : elements) {
            if (element.isInteractive())
                listed.append(element);
        }
    }
    if (listed.isEmpty())
        return {};
    // Filtered results stay best match first; sorting them by position would lose the ranking and
    // could push the best match past the limit.
    if (!filtered)
        listed = inReadingOrder(std::move(listed));
    QString text = renderLines(listed, limit);
    if (listed.size() > limit)
        text += u"\n\u2026 and %1 more \u2014 pass element:<text> to filter."_s.arg(listed.size() - limit);
    return text;
}

} // namespace pellox::ElementFinder
