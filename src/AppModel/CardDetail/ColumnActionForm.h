#pragma once

#include "BoardKit/Column.h"
#include "BoardKit/ColumnAction.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace pellox {

// The five values the column action sheet edits, seeded from the column as
// stored, and everything the sheet shows of them. Nothing reaches the board
// until the sheet saves or removes.
struct ColumnActionForm {
    QString instruction;
    ColumnAction::Scope scope = ColumnAction::Scope::perCard;
    ColumnAction::Trigger trigger = ColumnAction::Trigger::onEntry;
    QString targetDirectory;
    bool agentMayAdvance = true;

    // Unknown scope or trigger texts read as per card and on entry; an absent
    // agent flag reads as on.
    static ColumnActionForm seeded(const Column &column);

    QString instructionPlaceholder() const;
    // The caption under "When a card enters", which tells how arrivals add up.
    QString onEntryCaption() const;
    // One sentence of what the action will do, in the column's own name.
    QString summarySentence(const QString &columnTitle) const;
    // Only a batch run has a working directory to pick.
    bool showsBatchDirectory() const { return scope == ColumnAction::Scope::aggregate; }
    // The agent flag matters only to the on-entry trigger.
    bool showsAgentMoves() const { return trigger == ColumnAction::Trigger::onEntry; }
    bool canSave() const { return !instruction.trimmed().isEmpty(); }
    // The record Save writes: the trimmed instruction, a directory only for a
    // batch action with one, and always an explicit trigger; none while the
    // instruction is blank.
    std::optional<ColumnAction> savedAction() const;

    // "Automate “<column>” on <board>".
    static QString subtitle(const QString &columnTitle, const QString &boardTitle);
};

// The texts of the sheet's option rows that do not follow the form.
namespace ColumnActionTexts {
inline constexpr QStringView eachCardTitle = u"Each card";
inline constexpr QStringView eachCardCaption =
    u"Once per card, on that card's own session \u2014 e.g. a code review of the card's branch.";
inline constexpr QStringView allCardsTitle = u"All cards together";
inline constexpr QStringView allCardsCaption = u"One run over every card in the column, on the column's shared action "
                                        u"session \u2014 e.g. merge the cards' branches.";
inline constexpr QStringView onEntryTitle = u"When a card enters";
inline constexpr QStringView manualTitle = u"Manually";
inline constexpr QStringView manualCaption =
    u"Only the \u25B6 button on the column header runs it \u2014 stage cards first, then run once.";
inline constexpr QStringView agentMovesTitle = u"Agent moves can trigger it";
inline constexpr QStringView agentMovesCaption =
    u"Off = only your own drags fire on entry; pellox's card_move stays passive.";
inline constexpr QStringView autoDirectory = u"Auto \u2014 the cards' shared directory";
inline constexpr QStringView directoryCaption = u"The batch session works here (never isolated into a worktree) so it can "
                                         u"operate on the shared branch; card worktrees stay read-only context.";
} // namespace ColumnActionTexts

} // namespace pellox
