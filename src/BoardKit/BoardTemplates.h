#pragma once

#include "BoardKit/PersistedBoard.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellox {

// One column of a starter template.
struct ColumnBlueprint {
    QString title;
    std::optional<QString> color{};             // none: the palette colour of the column's position
    std::optional<QString> actionInstruction{}; // present: the column runs this on each card that enters
    std::optional<bool> agentMayAdvanceInto{};

    friend bool operator==(const ColumnBlueprint &, const ColumnBlueprint &) = default;
};

// A starter board: the columns, colour and skills a new board begins with.
struct BoardTemplate {
    QString id; // lower case; stored on boards as templateID
    QString name;
    QString summary;
    QString color; // "#RRGGBB"
    QList<ColumnBlueprint> columns{};
    QStringList suggestedSkills{};

    friend bool operator==(const BoardTemplate &, const BoardTemplate &) = default;
};

// The built-in starter templates; there are no user-defined ones.
namespace BoardTemplates {

// The colour of a blueprint without one, by its position modulo 6.
QString paletteColor(qsizetype position);

// blank, engineering, product, marketing, design, content; blank is the default.
const QList<BoardTemplate> &starterLibrary();

// The template whose id is `id` lower-cased (not trimmed); blank for none or no match.
const BoardTemplate &templateFor(const std::optional<QString> &id);

// A new, unsaved board. Nothing is validated; absent skills take the
// template's suggestions, and an empty result leaves skills absent.
PersistedBoard instantiate(const std::optional<QString> &templateID, const QString &title,
                           const QStringList &linkedDirectories, const std::optional<QStringList> &skills);

} // namespace BoardTemplates

} // namespace pellox
