/*
 * Turns a stored column into editable values, words the sheet's texts from them, and builds an
 * action record back out of them. Data enters through seeded and leaves through savedAction;
 * neither changes the column. The text methods read the current scope, trigger and agent flag at
 * each call, so a caption has to be fetched again after one of these changes.
 */
#include "AppModel/CardDetail/ColumnActionForm.h"

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

QString quoted(const QString &name)
{
    return u"\u201C"_s + name + u"\u201D"_s;
}

} // namespace

ColumnActionForm ColumnActionForm::seeded(const Column &column)
{
    ColumnActionForm form;
    form.agentMayAdvance = column.resolvedAgentMayAdvance();
    // The agent flag belongs to the column, so it is read before this return and survives when
    // there is no action. The other four values then keep the struct's defaults.
    if (!column.action)
        return form;
    form.instruction = column.action->instruction;
    form.scope = column.action->resolvedScope();
    form.trigger = column.action->resolvedTrigger();
    form.targetDirectory = column.action->targetDirectory.value_or(QString());
    return form;
}

QString ColumnActionForm::instructionPlaceholder() const
{
    return scope == ColumnAction::Scope::perCard
        ? u"e.g. Review the changes on this card's branch and comment your findings."_s
        : u"e.g. Merge each card's branch into the shared base branch, resolving conflicts."_s;
}

QString ColumnActionForm::onEntryCaption() const
{
    return scope == ColumnAction::Scope::perCard
        ? u"Every card dropped into the column kicks off its run."_s
        : u"Each arrival triggers a run; arrivals during a run coalesce into one re-run."_s;
}

QString ColumnActionForm::summarySentence(const QString &columnTitle) const
{
    const QString scopePhrase = scope == ColumnAction::Scope::perCard
        ? u"runs this on each card, on its own session"_s
        : u"runs this once over all cards in the column"_s;
    // A manual action ignores arrivals, so this returns before the agent flag is looked at.
    if (trigger == ColumnAction::Trigger::manual)
        return u"Pressing \u25B6 on "_s + quoted(columnTitle) + u" "_s + scopePhrase
            + u" \u2014 nothing starts on its own."_s;
    const QString arrival = agentMayAdvance ? u"a card enters"_s : u"you move a card into"_s;
    return u"When "_s + arrival + u" "_s + quoted(columnTitle) + u", pellox "_s + scopePhrase + u"."_s;
}

std::optional<ColumnAction> ColumnActionForm::savedAction() const
{
    const QString trimmed = instruction.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString directory = targetDirectory.trimmed();
    std::optional<QString> kept;
    // A directory entered for a batch run may still be in the form after a switch to per card; it
    // is dropped here, not when the scope changes.
    if (scope == ColumnAction::Scope::aggregate && !directory.isEmpty())
        kept = directory;
    return ColumnAction::make(trimmed, scope, kept, trigger);
}

QString ColumnActionForm::subtitle(const QString &columnTitle, const QString &boardTitle)
{
    return u"Automate "_s + quoted(columnTitle) + u" on "_s + boardTitle;
}

} // namespace pellox
