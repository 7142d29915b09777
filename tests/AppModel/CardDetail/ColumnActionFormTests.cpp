// The column action sheet's values without a widget: how they are seeded
// from the stored column, what the sheet shows of them, and the record Save
// writes.
#include "AppModel/CardDetail/ColumnActionForm.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

using Scope = ColumnAction::Scope;
using Trigger = ColumnAction::Trigger;

// These tests follow a column action through the form and back out. Stored texts are turned into
// enum values when the form is seeded, the form's scope, trigger and agent flag then decide the
// wording and which controls show, and saving turns the values into a record again, or into none
// when the instruction is blank. The helpers build the stored side with free strings for scope and
// trigger, so that texts outside the known set can be tried too. The forms for wording and saving
// are filled in by hand and do not depend on seeding.
Column columnWith(std::optional<ColumnAction> action, std::optional<bool> agentMayAdvance = std::nullopt)
{
    return Column{.id = QUuid::createUuid(), .title = u"QA"_s, .action = std::move(action),
                  .agentMayAdvanceInto = agentMayAdvance};
}

ColumnAction stored(QString scope, std::optional<QString> trigger, std::optional<QString> directory = std::nullopt)
{
    // The instruction is the same in every stored action, so the seeding test can expect one fixed
    // text whenever an action exists.
    return ColumnAction{.instruction = u"Review it"_s, .scope = std::move(scope),
                        .targetDirectory = std::move(directory), .trigger = std::move(trigger)};
}

} // namespace

TEST(ColumnActionForm, IsSeededFromTheStoredColumnReadingUnknownTextsAsTheDefaults)
{
    struct Case {
        const char *name;
        Column column;
        Scope scope;
        Trigger trigger;
        QString directory;
        bool agentMayAdvance;
    };
    // Seeding has no failure path: an absent trigger and an unknown one both read as onEntry, and
    // an unknown scope as perCard. "Aggregate" counts as unknown because of its capital letter, so
    // the match is case-sensitive. An unset agent flag reads as true; the batch row stores false
    // to show that a set flag is kept.
    const QList<Case> cases{
        {"no action", columnWith(std::nullopt), Scope::perCard, Trigger::onEntry, u""_s, true},
        {"absent trigger", columnWith(stored(u"perCard"_s, std::nullopt)), Scope::perCard, Trigger::onEntry, u""_s, true},
        {"batch, manual", columnWith(stored(u"aggregate"_s, u"manual"_s, u"/srv/app"_s), false), Scope::aggregate,
         Trigger::manual, u"/srv/app"_s, false},
        {"unknown texts", columnWith(stored(u"Aggregate"_s, u"later"_s)), Scope::perCard, Trigger::onEntry, u""_s, true},
    };
    for (const Case &c : cases) {
        const ColumnActionForm form = ColumnActionForm::seeded(c.column);
        EXPECT_EQ(form.scope, c.scope) << c.name;
        EXPECT_EQ(form.trigger, c.trigger) << c.name;
        EXPECT_EQ(form.targetDirectory, c.directory) << c.name;
        EXPECT_EQ(form.agentMayAdvance, c.agentMayAdvance) << c.name;
        // A column without an action seeds an empty instruction, which is also a state that cannot
        // be saved.
        EXPECT_EQ(form.instruction, c.column.action ? u"Review it"_s : QString()) << c.name;
    }
}

TEST(ColumnActionForm, SummaryPlaceholderAndCaptionFollowScopeTriggerAndTheAgentFlag)
{
    struct Case {
        Scope scope;
        Trigger trigger;
        bool agentMayAdvance;
        QString summary;
    };
    // The two per-card manual rows differ in the agent flag alone and expect the same sentence, so
    // the flag has no say once the trigger is manual. The first row, with the flag off, speaks of
    // the user moving a card, while the second, with it on, speaks of a card entering.
    const QList<Case> cases{
        {Scope::aggregate, Trigger::onEntry, false,
         u"When you move a card into \u201CQA\u201D, pellox runs this once over all cards in the column."_s},
        {Scope::perCard, Trigger::onEntry, true,
         u"When a card enters \u201CQA\u201D, pellox runs this on each card, on its own session."_s},
        {Scope::perCard, Trigger::manual, true,
         u"Pressing \u25B6 on \u201CQA\u201D runs this on each card, on its own session \u2014 nothing starts on its own."_s},
        {Scope::perCard, Trigger::manual, false,
         u"Pressing \u25B6 on \u201CQA\u201D runs this on each card, on its own session \u2014 nothing starts on its own."_s},
        {Scope::aggregate, Trigger::manual, true,
         u"Pressing \u25B6 on \u201CQA\u201D runs this once over all cards in the column \u2014 nothing starts on its own."_s},
    };
    for (const Case &c : cases) {
        ColumnActionForm form;
        form.scope = c.scope;
        form.trigger = c.trigger;
        form.agentMayAdvance = c.agentMayAdvance;
        EXPECT_EQ(form.summarySentence(u"QA"_s), c.summary);
        // The batch directory depends on the scope alone and the agent switch on the trigger
        // alone; the table mixes both so that neither can be tied to the wrong field.
        EXPECT_EQ(form.showsBatchDirectory(), c.scope == Scope::aggregate);
        EXPECT_EQ(form.showsAgentMoves(), c.trigger == Trigger::onEntry);
    }

    // A fresh form starts out per card, which is why the first placeholder and caption are checked
    // before any field is set.
    ColumnActionForm form;
    EXPECT_EQ(form.instructionPlaceholder(),
              u"e.g. Review the changes on this card's branch and comment your findings."_s);
    EXPECT_EQ(form.onEntryCaption(), u"Every card dropped into the column kicks off its run."_s);
    form.scope = Scope::aggregate;
    EXPECT_EQ(form.instructionPlaceholder(),
              u"e.g. Merge each card's branch into the shared base branch, resolving conflicts."_s);
    EXPECT_EQ(form.onEntryCaption(), u"Each arrival triggers a run; arrivals during a run coalesce into one re-run."_s);
    EXPECT_EQ(ColumnActionForm::subtitle(u"QA"_s, u"Release"_s), u"Automate \u201CQA\u201D on Release"_s);
}

TEST(ColumnActionForm, SaveWritesTheTrimmedInstructionADirectoryOnlyForABatchAndAnExplicitTrigger)
{
    struct Case {
        const char *name;
        QString instruction;
        Scope scope;
        Trigger trigger;
        QString directory;
        // The record's JSON, or empty for no record.
        QString json;
    };
    // Trimming touches the ends only: the line break inside "Review\nthe branch" stays. A per-card
    // action drops the directory even though one was typed, and a batch whose directory is just
    // blanks leaves the key out instead of writing an empty text. The trigger is written even when
    // it is the default onEntry.
    const QList<Case> cases{
        {"blank", u" \n\t "_s, Scope::perCard, Trigger::onEntry, u""_s, u""_s},
        {"per card keeps no directory", u"\n  Review\nthe branch  \n"_s, Scope::perCard, Trigger::onEntry,
         u"/srv/app"_s, uR"({"instruction":"Review\nthe branch","scope":"perCard","trigger":"onEntry"})"_s},
        {"batch with a directory", u"Merge"_s, Scope::aggregate, Trigger::manual, u"  /srv/app "_s,
         uR"({"instruction":"Merge","scope":"aggregate","targetDirectory":"/srv/app","trigger":"manual"})"_s},
        {"batch on auto", u"Merge"_s, Scope::aggregate, Trigger::onEntry, u"  "_s,
         uR"({"instruction":"Merge","scope":"aggregate","trigger":"onEntry"})"_s},
    };
    for (const Case &c : cases) {
        ColumnActionForm form;
        form.instruction = c.instruction;
        form.scope = c.scope;
        form.trigger = c.trigger;
        form.targetDirectory = c.directory;
        const std::optional<ColumnAction> action = form.savedAction();
        // canSave() and savedAction() must agree: a blank instruction disables saving and also
        // yields no record.
        EXPECT_EQ(form.canSave(), !c.json.isEmpty()) << c.name;
        // QJsonObject keeps its keys sorted, so the compact text has one fixed order and can be
        // compared as a string.
        const QString json = action
            ? QString::fromUtf8(QJsonDocument(action->toJson()).toJson(QJsonDocument::Compact))
            : QString();
        EXPECT_EQ(json, c.json) << c.name;
    }
}
