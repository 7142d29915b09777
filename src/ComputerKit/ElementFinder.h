#pragma once

#include "ComputerKit/ElementError.h"
#include "ComputerKit/ScreenElement.h"

#include <QList>
#include <QSet>
#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <optional>
#include <variant>

typedef struct _AtspiAccessible AtspiAccessible;

namespace pellox {

// What the accessibility interface reports of one element, already decoded:
// the ten attributes the walk reads, in their fixed order. A missing attribute
// (or one of the wrong type) is absent.
struct AccessibleValues {
    std::optional<QString> role{};
    std::optional<QString> subrole{};
    std::optional<QString> title{};
    std::optional<QString> description{};
    std::optional<QString> value{};      // text, or a number's decimal text
    std::optional<QString> identifier{};
    std::optional<bool> enabled{};
    std::optional<QPointF> position{};   // top left, global screen points
    std::optional<QSizeF> size{};
    std::optional<QString> placeholder{};
};

// Finds another application's controls by name rather than by screen
// coordinates: reads them through the accessibility interface, ranks them
// against a short query, picks one target and renders lists for the model.
namespace ElementFinder {

using ElementsOutcome = std::variant<QList<ScreenElement>, ElementError>;
using TargetOutcome = std::variant<ScreenElement, ElementError>;

// Roles kept only with a label or an identifier, in their fixed order.
const QStringList &contentRoles();
// Roles whose current value is never matched against a query (what the user
// typed is no name of the control).
const QStringList &valueMatchExcludedRoles();

// The walk's budgets.
inline constexpr int maxVisitedElements = 3500;
inline constexpr double maxWalkSeconds = 4.0;
inline constexpr int maxDepth = 30;
inline constexpr int maxChildrenPerElement = 200;

// The usable controls of the application with that name, in walk order.
// Blocks its thread on inter-process requests: call it off the GUI thread.
ElementsOutcome elements(const QString &appName);
// The process of the first window whose owner is named `appName` (whole
// name, any case); on-screen windows first, then all.
std::optional<qint32> pid(const QString &appName);
// What one walk did, for measurements.
struct WalkStats {
    int visited = 0; // elements taken off the stack, the budgeted count
};
// The bounded depth-first walk under an application's accessible.
QList<ScreenElement> collect(AtspiAccessible *application, WalkStats *stats = nullptr);
// `elements` of the application whose process is `pid`, with the walk's statistics.
ElementsOutcome elements(qint32 pid, WalkStats *stats);

// One element as a record, or none when it is of no use to act on or read.
std::optional<ScreenElement> element(const AccessibleValues &values);

// The roles a role word stands for ("button", "field", "tab", "AXCell").
QSet<QString> roleFilter(const QString &word);
// How well `element` matches `needle` (trimmed and lower-cased); 0: not at all.
int score(const ScreenElement &element, const QString &needle);
// The elements matching `query`, best first; with a role word, only those of its roles.
QList<ScreenElement> matches(const QString &query, const std::optional<QString> &role,
                             const QList<ScreenElement> &elements);
// The one element to act on among ranked matches, or why there is none.
TargetOutcome pickTarget(const QList<ScreenElement> &matches, const QString &query);

// The elements on a screen of that size (all without one) in reading order, one line each.
QString describeScreen(const QList<ScreenElement> &elements, const std::optional<QSize> &screen, int limit);
// The elements matching a filter (score order), else of a role, else the
// interactive ones (reading order), one line each.
QString describeList(const QList<ScreenElement> &elements, const std::optional<QString> &filter,
                     const std::optional<QString> &role, int limit);

} // namespace ElementFinder
} // namespace pellox
