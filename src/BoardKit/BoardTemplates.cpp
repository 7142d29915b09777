/*
 * Holds the built-in starter templates and turns one of them into a new board in memory.
 * templateFor() picks the template by id, falling back to the first in the library, and
 * instantiate() copies its columns, colour and skills into a board with fresh ids. The library is
 * built once and handed out by reference; saving the board is left to the caller.
 */
#include "BoardKit/BoardTemplates.h"

#include "BoardKit/BoardJson.h"
#include "BoardKit/ColumnAction.h"

#include <QDateTime>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace pellox::BoardTemplates {

namespace {

// Only titles are set, so these columns have no action and take their colour from their position.
QList<ColumnBlueprint> plain(std::initializer_list<QString> titles)
{
    QList<ColumnBlueprint> columns;
    for (const QString &title : titles)
        columns.append(ColumnBlueprint{.title = title});
    return columns;
}

QList<BoardTemplate> makeLibrary()
{
    QList<ColumnBlueprint> engineering = plain({u"Backlog"_s, u"To Do"_s, u"In Progress"_s, u"In Review"_s, u"Done"_s});
    // Index 3 is "In Review". The instruction is tied to the position, so a column inserted before
    // it means changing the index as well; the same goes for index 2, "Review", in the marketing
    // list.
    engineering[3].actionInstruction =
        u"Review the diff for correctness and security, then comment your findings on the card."_s;
    QList<ColumnBlueprint> marketing = plain({u"Ideas"_s, u"Drafting"_s, u"Review"_s, u"Scheduled"_s, u"Published"_s});
    marketing[2].actionInstruction = u"Review the draft for tone and clarity; comment suggested edits."_s;

    // blank has to stay first, because templateFor() falls back to the first entry. The ids have
    // to be lower case, because the wanted id is lower-cased before it is compared.
    return {
        {.id = u"blank"_s, .name = u"Blank"_s, .summary = u"A simple three-column board."_s, .color = u"#8A94A6"_s,
         .columns = plain({u"To Do"_s, u"Doing"_s, u"Done"_s}), .suggestedSkills = {}},
        {.id = u"engineering"_s, .name = u"Engineering"_s,
         .summary = u"Backlog → review pipeline with a stubbed diff-review action."_s, .color = u"#2E9BFF"_s,
         .columns = engineering, .suggestedSkills = {u"code-review"_s, u"commit-messages"_s, u"pr-description"_s}},
        {.id = u"product"_s, .name = u"Product"_s, .summary = u"Idea → ship product pipeline."_s, .color = u"#7C5CFF"_s,
         .columns = plain({u"Ideas"_s, u"Researching"_s, u"Spec'd"_s, u"Building"_s, u"Shipped"_s}),
         .suggestedSkills = {u"pr-description"_s, u"release-notes"_s}},
        {.id = u"marketing"_s, .name = u"Marketing"_s, .summary = u"Draft → publish campaign pipeline."_s,
         .color = u"#F0457E"_s, .columns = marketing,
         .suggestedSkills = {u"landing-page-copy"_s, u"seo"_s, u"social-posts"_s}},
        {.id = u"design"_s, .name = u"Design"_s, .summary = u"Brief → final design exploration."_s,
         .color = u"#9B8AFF"_s, .columns = plain({u"Brief"_s, u"Exploring"_s, u"Iterating"_s, u"Final"_s}),
         .suggestedSkills = {u"brand-guidelines"_s, u"ui-design"_s, u"design-review"_s}},
        {.id = u"content"_s, .name = u"Content / Blog"_s, .summary = u"Backlog → published writing pipeline."_s,
         .color = u"#16B364"_s,
         .columns = plain({u"Backlog"_s, u"Drafting"_s, u"Editing"_s, u"Ready"_s, u"Published"_s}),
         .suggestedSkills = {u"seo"_s, u"social-posts"_s, u"docx"_s}},
    };
}

} // namespace

QString paletteColor(qsizetype position)
{
    static const QString palette[] = {u"#7C5CFF"_s, u"#2E9BFF"_s, u"#16B364"_s,
                                      u"#FF8A00"_s, u"#F0457E"_s, u"#9B8AFF"_s};
    // In C++ the remainder of a negative number is not positive, so 6 is added and the remainder
    // taken again: -1 gives -1, then 5, the last colour; 7 gives 1, then 7, then 1.
    return palette[((position % 6) + 6) % 6];
}

const QList<BoardTemplate> &starterLibrary()
{
    // Built on the first call and kept until the program ends, so the references that this
    // function and templateFor() return stay valid.
    static const QList<BoardTemplate> library = makeLibrary();
    return library;
}

const BoardTemplate &templateFor(const std::optional<QString> &id)
{
    const QList<BoardTemplate> &library = starterLibrary();
    if (id) {
        const QString wanted = id->toLower();
        for (const BoardTemplate &candidate : library) {
            if (candidate.id == wanted)
                return candidate;
        }
    }
    return library.first();
}

PersistedBoard instantiate(const std::optional<QString> &templateID, const QString &title,
                           const QStringList &linkedDirectories, const std::optional<QStringList> &skills)
{
    const BoardTemplate &chosen = templateFor(templateID);
    QList<Column> columns;
    // The position serves as the column's order and, without a colour in the blueprint, selects
    // the palette colour. Each column gets a new id, so two boards made from one template share no
    // column ids.
    for (qsizetype i = 0; i < chosen.columns.size(); ++i) {
        const ColumnBlueprint &blueprint = chosen.columns.at(i);
        Column column{
            .id = QUuid::createUuid(),
            .title = blueprint.title,
            .order = i,
            .color = blueprint.color.value_or(paletteColor(i)),
            .agentMayAdvanceInto = blueprint.agentMayAdvanceInto,
        };
        if (blueprint.actionInstruction)
            column.action = ColumnAction::make(*blueprint.actionInstruction, ColumnAction::Scope::perCard, std::nullopt,
                                               ColumnAction::Trigger::onEntry);
        columns.append(column);
    }
    // Only absent skills fall back to the suggestions. An empty list is a choice of none: it
    // replaces them and is stored below as absent.
    const QStringList chosenSkills = skills.value_or(chosen.suggestedSkills);
    const QDateTime createdAt = BoardJson::now();
    const QDateTime updatedAt = BoardJson::now();
    // templateID records the template really used: an id that matched nothing is stored as
    // "blank".
    return PersistedBoard{
        .id = QUuid::createUuid(),
        .title = title,
        .createdAt = createdAt,
        .updatedAt = updatedAt,
        .color = chosen.color,
        .linkedDirectories = linkedDirectories,
        .columns = columns,
        .cards = {},
        .archived = std::nullopt,
        .templateID = chosen.id,
        .order = std::nullopt,
        .skills = chosenSkills.isEmpty() ? std::nullopt : std::optional<QStringList>(chosenSkills),
    };
}

} // namespace pellox::BoardTemplates
