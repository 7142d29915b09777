// Slash commands: the table, parsing and dispatch of a command line, the help
// text, the command menu's suggestions, and the model, back-end, effort,
// folder, skills, trace and sub-agent commands. A command line never reaches
// the model, and runs also while a turn runs.
#include "AppModel/Session/AgentViewModel.h"

#include "AppModel/Commands/SessionTrace.h"
#include "AppModel/Turn/TurnRows.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "Support/Text.h"

#include <QPointer>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

const QString finishTurnFirst = u"Finish the current turn first."_s;

// The back-ends /backend can switch to, by the words it accepts. The gateway
// has none: it is chosen in the settings only.
std::optional<Backend> backendNamed(const QString &word)
{
    // The lookup is exact and the keys are lower case, so the caller lowers the word first: "GPT"
    // arrives as "gpt" and finds openai.
    static const QHash<QString, Backend> aliases{
        {u"openrouter"_s, Backend::openRouter}, {u"or"_s, Backend::openRouter},
        {u"openai"_s, Backend::openai},         {u"oai"_s, Backend::openai},
        {u"gpt"_s, Backend::openai},            {u"anthropic"_s, Backend::anthropic},
        {u"claude"_s, Backend::anthropic},      {u"gemini"_s, Backend::gemini},
        {u"google"_s, Backend::gemini},         {u"goog"_s, Backend::gemini},
    };
    const auto found = aliases.constFind(word);
    if (found == aliases.constEnd())
        return std::nullopt;
    return *found;
}

QString effortLabel(const std::optional<ReasoningEffort> &effort)
{
    return effort ? label(*effort) : u"Auto (by task difficulty)"_s;
}

// Replies once the back-end's key has been looked up off the GUI thread:
// `switched` answers a change (the model as the change left it), otherwise
// the current back-end is reported. Nothing once the view model holds another session.
QCoro::Task<> reportBackend(QPointer<AgentViewModel> self, Backend backend, QString model, bool switched)
{
    // The ticket is taken before the wait and compared after it. During the key lookup the view
    // model may be destroyed, which the QPointer shows, or move to another session, which the
    // ticket shows; in either case the reply has no place to go.
    const TurnTicket asked = self->currentTurn();
    const QString key = co_await AgentViewModel::apiKey(backend);
    if (!self || !self->holdsSessionOf(asked))
        co_return;
    // Only the key's presence is used from here on; its text does not reach the row.
    const bool keyPresent = !key.isEmpty();
    QString body;
    // The back-end and model are by-value parameters, kept by the coroutine across the wait. The
    // reply therefore names them as they were when the command ran, even if the user has switched
    // again meanwhile.
    if (switched) {
        const QString note =
            keyPresent ? u"."_s : u" — no "_s + label(backend) + u" key yet; add one in Settings (Ctrl+,)."_s;
        body = u"Switched to "_s + label(backend) + u" · model "_s + model + note;
    } else {
        body = u"Current backend: "_s + label(backend) + u" ("_s + (keyPresent ? u"key set"_s : u"no key"_s) + u"). "_s
            + u"Switch with /backend openrouter | openai | anthropic | gemini."_s;
    }
    self->append(TurnRows::systemRow(u"backend"_s, body));
}

QCoro::Task<> dispatchToSubagent(QPointer<AgentViewModel> self, QString name, QString task)
{
    // The name and task are taken by value because this coroutine can outlive the call that
    // started it; references to the caller's strings could dangle after the wait.
    const bool ready = co_await self->ensureModelReady();
    // The check answered later than the command: a turn may have started meanwhile.
    if (!self || !ready || self->isRunning())
        co_return;
    const QString agentMessage = u"Delegate the following task to the `"_s + name
        + u"` sub-agent using the dispatch_subagent tool. Then review its report and carry out any follow-up — "
          u"for a writer sub-agent, apply its diff with apply_subagent_changes. Task: "_s
        + task;
    self->launchTurn(u"🤖 "_s + name + u": "_s + task, agentMessage, task, {}, {}, {Modality::text});
}

} // namespace

const QList<SlashCommand> &AgentViewModel::commands()
{
    // The order here is the order of the help text and of the menu. Each entry also needs its own
    // branch in handleCommand, which compares words by hand; without one the command would be
    // listed but fall through to the sub-agent lookup. Aliases that handleCommand accepts, such as
    // "credits" or "reasoning", are not in the table, so neither the help nor the menu shows them.
    static const QList<SlashCommand> table{
        {u"help"_s, QString(), u"Show available commands"_s},
        {u"stop"_s, QString(), u"Stop the current turn"_s},
        {u"clear"_s, QString(), u"Clear the conversation context (keeps the session + home)"_s},
        {u"compact"_s, QString(), u"Summarize older turns now to shrink context"_s},
        {u"context"_s, QString(), u"Show context usage vs the model's limit (token bar chart)"_s},
        {u"usage"_s, QString(), u"Show the OpenRouter key's spend, limit, and remaining credit"_s},
        {u"retry"_s, QString(), u"Re-run the last request (e.g. after a 402 once you top up)"_s},
        {u"restart"_s, QString(), u"Restart the run_code kernel (clears variables/imports)"_s},
        {u"model"_s, u"<id>"_s, u"Switch model (e.g. local, auto, deepseek/…)"_s},
        {u"backend"_s, u"[openrouter|openai|anthropic|gemini]"_s,
         u"Switch the cloud backend (OpenRouter / OpenAI / Anthropic / Gemini)"_s},
        {u"effort"_s, u"[auto|minimal|low|medium|high|xhigh|max]"_s,
         u"Reasoning effort for OpenAI/Anthropic (auto = by task difficulty)"_s},
        {u"cwd"_s, QString(), u"Show the session's home directory"_s},
        {u"skills"_s, u"[name]"_s, u"List skills, or attach/detach one by name (★ = attached)"_s},
        {u"worktree"_s, QString(), u"Isolate this session in its own git worktree"_s},
        {u"trace"_s, u"[on|off]"_s, u"Toggle frontend render tracing (view in the system journal)"_s},
        {u"feedback"_s, u"[full]"_s,
         u"Diagnostic bundle (zip) for reporting an issue; 'full' adds conversation content"_s},
    };
    return table;
}

QList<SlashCommand> AgentViewModel::subagentCommands() const
{
    // Built on the first call and kept, which works because the table it is drawn from is
    // constant.
    static const QSet<QString> builtinNames = [] {
        QSet<QString> names;
        for (const SlashCommand &command : commands())
            names.insert(command.name);
        return names;
    }();
    QList<SlashCommand> out;
    for (const SubagentDefinition &definition : m_availableSubagents) {
        // The name is lowered to match handleCommand, which lowers the typed word before
        // comparing: a sub-agent defined as "Reviewer" is offered, and called, as "/reviewer".
        const QString name = definition.name.toLower();
        // The built-in wins: such a sub-agent has no command.
        if (builtinNames.contains(name))
            continue;
        const QString summary = definition.description.isEmpty()
            ? u"Dispatch the "_s + definition.name + u" sub-agent"_s
            : definition.description;
        out.append(SlashCommand{name, u"<task>"_s, summary});
    }
    return out;
}

// Computes the menu from the composer's current text at each call. An empty list means that there
// is nothing to suggest, either because the text is not a command word or because no name begins
// with it.
QList<SlashCommand> AgentViewModel::commandSuggestions() const
{
    if (!m_input.startsWith(u'/'))
        return {};
    const QString typed = m_input.mid(1);
    // A space means the user is typing the argument.
    if (typed.contains(u' '))
        return {};
    // A lone "/" leaves an empty query, which is a prefix of every name, so the full list appears.
    // "/re" gives retry and restart, followed by the sub-agents whose names begin that way.
    const QString query = typed.toLower();
    QList<SlashCommand> out;
    // Built-in commands come before sub-agents, and each group keeps its own order.
    for (const QList<SlashCommand> &candidates : {commands(), subagentCommands()}) {
        for (const SlashCommand &command : candidates) {
            if (command.name.startsWith(query))
                out.append(command);
        }
    }
    return out;
}

QString AgentViewModel::commandHelp() const
{
    QStringList lines;
    for (const SlashCommand &command : commands()) {
        // With a hint the line begins "/model <id> — "; a command without one goes straight to the
        // dash, as in "/stop — ".
        QString line = u'/' + command.name;
        if (!command.argHint.isEmpty())
            line += u' ' + command.argHint;
        lines.append(line + u" — "_s + command.summary);
    }
    QString text = u"Commands:\n"_s + lines.join(u'\n');
    const QList<SlashCommand> subagents = subagentCommands();
    if (!subagents.isEmpty()) {
        QStringList agentLines;
        for (const SlashCommand &command : subagents)
            agentLines.append(u'/' + command.name + u" <task> — "_s + command.summary);
        text += u"\n\nSub-agents (dispatch with /<name> <task>):\n"_s + agentLines.join(u'\n');
    }
    return text;
}

// Runs one command line by testing the word against the built-in names in turn and then against
// the sub-agents, so a built-in name is matched first. The first character is dropped unchecked:
// the caller must pass a line that starts with the slash.
void AgentViewModel::handleCommand(const QString &text)
{
    // The word runs from the first non-space to the next space; everything
    // after that space is the argument, trimmed of spaces and tabs only.
    const QString rest = text.mid(1);
    qsizetype start = 0;
    while (start < rest.size() && rest.at(start) == u' ')
        ++start;
    // For "/ Model  foo" the rest is " Model  foo", start is 1 and end is 6, which gives the word
    // "model" and the argument "foo". A negative end means that no space follows the word, so
    // there is no argument.
    const qsizetype end = rest.indexOf(u' ', start);
    // Only the word is lowered. The argument keeps its letter case because a model id or a
    // sub-agent's task is passed on as typed; handlers that ignore case lower it themselves. Only
    // a space ends the word, so a tab or line break directly after it becomes part of it.
    const QString word = (end < 0 ? rest.mid(start) : rest.mid(start, end - start)).toLower();
    const QString argument = end < 0 ? QString() : Text::trimCharacters(QStringView(rest).mid(end + 1), u" \t");

    if (word == u"help" || word == u"?") {
        append(TurnRows::systemRow(u"help"_s, commandHelp()));
    } else if (word == u"stop") {
        if (m_isRunning)
            stop(); // the turn's end reports the stop
        else
            append(TurnRows::systemRow(u"stop"_s, u"Nothing is running."_s));
    } else if (word == u"clear") {
        clearConversation();
    } else if (word == u"context") {
        showContext(); // answers once the key check is in, when it needs one
    } else if (word == u"usage" || word == u"credits") {
        showUsage();
    } else if (word == u"retry") {
        if (!m_lastTurn)
            append(TurnRows::systemRow(u"retry"_s, u"Nothing to retry yet."_s, true));
        else
            retry(); // nothing while a turn runs
    } else if (word == u"compact") {
        compactNow(); // returns at its first wait; the reply comes from the task
    } else if (word == u"restart") {
        restartKernel();
    } else if (word == u"model") {
        if (argument.isEmpty()) {
            append(TurnRows::systemRow(u"model"_s, u"Current model: "_s + m_model));
        } else {
            // Any id: the next turn uses it unchanged.
            setModel(argument);
            append(TurnRows::systemRow(u"model"_s, u"Switched to "_s + argument));
        }
    } else if (word == u"backend") {
        handleBackendCommand(argument);
    } else if (word == u"effort" || word == u"reasoning") {
        handleEffortCommand(argument);
    } else if (word == u"cwd" || word == u"home") {
        append(TurnRows::systemRow(u"cwd"_s, m_workingDirectory.toLocalFile()));
    } else if (word == u"skills") {
        handleSkillsCommand(argument);
    } else if (word == u"worktree") {
        isolateWorktree();
    } else if (word == u"trace") {
        handleTraceCommand(argument);
    } else if (word == u"feedback") {
        // Any argument other than "full", in whatever letter case, is treated like no argument at
        // all.
        makeFeedbackBundle(argument.toLower() == u"full");
    } else {
        // A bare "/" gives an empty word. It skips the search, so a definition with an empty name
        // cannot match, and ends in the unknown-command reply.
        const auto definition = word.isEmpty()
            ? m_availableSubagents.cend()
            : std::find_if(m_availableSubagents.cbegin(), m_availableSubagents.cend(),
                           [&word](const SubagentDefinition &d) { return d.name.toLower() == word; });
        if (definition != m_availableSubagents.cend())
            handleSubagentCommand(*definition, argument);
        else
            append(TurnRows::systemRow(u"unknown"_s, u"Unknown command /"_s + word + u" — try /help"_s, true));
    }
}

void AgentViewModel::handleBackendCommand(const QString &argument)
{
    // The reply is written after this method has returned, so the coroutine gets a guarded pointer
    // instead of a plain this.
    QPointer<AgentViewModel> self(this);
    if (argument.isEmpty()) {
        // The returned task is dropped on purpose: a QCoro task starts at once and runs to its end
        // without being awaited, so the command does not block the window.
        reportBackend(self, m_backend, m_model, false);
        return;
    }
    const std::optional<Backend> chosen = backendNamed(argument.toLower());
    if (!chosen) {
        append(TurnRows::systemRow(u"backend"_s,
                                   u"Unknown backend '"_s + argument
                                       + u"'. Use openrouter, openai, anthropic, or gemini."_s,
                                   true));
        return;
    }
    // The setter stores the default, resets a model the new back-end lacks and saves.
    setBackend(*chosen);
    // The model is read after setBackend, which may have replaced it, so the reply names the one
    // now in force.
    reportBackend(self, *chosen, m_model, true);
}

// Reports the effort when there is no argument, otherwise stores it. It is stored on every
// back-end, OpenRouter included, where the reply only adds a note that it does not apply yet.
void AgentViewModel::handleEffortCommand(const QString &argument)
{
    const bool onOpenRouter = m_backend == Backend::openRouter;
    if (argument.isEmpty()) {
        append(TurnRows::systemRow(
            u"effort"_s, u"Reasoning effort: "_s + effortLabel(m_reasoningEffort)
                + (onOpenRouter ? u" — note: only applies on OpenAI/Anthropic"_s : QString()) + u". "_s
                + u"Set with /effort auto|minimal|low|medium|high|xhigh|max."_s));
        return;
    }
    const QString lowered = argument.toLower();
    // This word must be caught before the parser. Auto is stored as an absent effort, while an
    // absent result from the parser means an unknown word; treating the two alike would turn a
    // typing error into auto.
    if (lowered == u"auto") {
        setReasoningEffort(std::nullopt);
        append(TurnRows::systemRow(u"effort"_s, u"Reasoning effort → Auto (by task difficulty)."_s));
        return;
    }
    const std::optional<ReasoningEffort> effort = parseReasoningEffort(lowered);
    if (!effort) {
        append(TurnRows::systemRow(
            u"effort"_s,
            u"Unknown effort '"_s + argument + u"'. Use auto, minimal, low, medium, high, xhigh, or max."_s, true));
        return;
    }
    setReasoningEffort(effort);
    append(TurnRows::systemRow(u"effort"_s, u"Reasoning effort → "_s + label(*effort)
                                                + (onOpenRouter ? u" (applies once you switch to OpenAI/Anthropic)"_s
                                                                : QString())
                                                + u'.'));
}

// With a name this toggles that skill; without one it lists them all and changes nothing.
void AgentViewModel::handleSkillsCommand(const QString &argument)
{
    // The whole argument is one name, so a skill whose name contains spaces can be given without
    // quotes.
    const QString query = argument.trimmed();
    if (!query.isEmpty()) {
        const auto skill = std::find_if(m_availableSkills.cbegin(), m_availableSkills.cend(),
                                        [&query](const SkillDefinition &s) {
                                            // Letter case is ignored, and the first match wins if
                                            // two names differ in case only. The replies below use
                                            // the skill's own spelling, not the typed one.
                                            return s.name.compare(query, Qt::CaseInsensitive) == 0;
                                        });
        if (skill == m_availableSkills.cend()) {
            QStringList names;
            for (const SkillDefinition &available : m_availableSkills)
                names.append(available.name);
            append(TurnRows::systemRow(u"skills"_s,
                                       u"No skill named "_s + query + u". Available: "_s
                                           + (names.isEmpty() ? u"(none)"_s : names.join(u", "_s)) + u'.',
                                       true));
            return;
        }
        const QString name = skill->name; // the toggle may change the list the iterator points into
        // Read before the toggle, since the reply depends on the earlier state; asking afterwards
        // would swap "Attached" and "Detached".
        const bool wasAttached = isSkillAttached(name);
        toggleSkill(name);
        const QString body = wasAttached
            ? u"Detached "_s + name + u'.'
            : u"Attached "_s + name + u" ★ — I'll load it via use_skill when the task is relevant."_s;
        append(TurnRows::systemRow(u"skills"_s, body));
        return;
    }
    if (m_availableSkills.isEmpty()) {
        append(TurnRows::systemRow(u"skills"_s, u"No skills available. Add SKILL.md files under .pellox/skills, or "
                                                u"install the starter set in Settings → Skills."_s));
        return;
    }
    QStringList lines;
    for (const SkillDefinition &skill : m_availableSkills) {
        QString line = (isSkillAttached(skill.name) ? u"★"_s : u"○"_s) + u' ' + skill.name;
        if (!skill.description.isEmpty())
            line += u" — "_s + skill.description;
        lines.append(line);
    }
    append(TurnRows::systemRow(
        u"skills"_s, u"Skills (★ attached · ○ available). Toggle with `/skills <name>`:\n"_s + lines.join(u'\n')));
}

void AgentViewModel::handleSubagentCommand(const SubagentDefinition &definition, const QString &task)
{
    // The argument arrives trimmed of spaces and tabs only; this also removes line breaks, so an
    // argument of nothing but blank lines counts as no task.
    const QString trimmed = task.trimmed();
    // The text put back ends in a space, so commandSuggestions takes what follows as an argument
    // and the menu stays empty. This comes before the running check: the task can be prepared
    // while a turn runs.
    if (trimmed.isEmpty()) {
        // Back to the composer for the task.
        setInput(u'/' + definition.name.toLower() + u' ');
        return;
    }
    // The task is refused, not queued. dispatchToSubagent repeats this check after its wait, but
    // gives up there without a row.
    if (m_isRunning) {
        append(TurnRows::systemRow(definition.name, finishTurnFirst));
        return;
    }
    // The composer's attachments stay where they are: they are not the sub-agent's.
    dispatchToSubagent(QPointer<AgentViewModel>(this), definition.name, trimmed);
}

// Sets tracing on or off for the recognised words and flips it for anything else, then writes the
// setting and replies according to the value written.
void AgentViewModel::handleTraceCommand(const QString &argument)
{
    const QString a = argument.toLower();
    bool on = false;
    if (a == u"on" || a == u"true" || a == u"1") {
        on = true;
    } else if (a == u"off" || a == u"false" || a == u"0") {
        on = false;
    } else {
        // Reached with no argument or an unrecognised one. The value to flip is the environment
        // override if there is one, else the stored setting, else off; with neither present, a
        // bare "/trace" turns tracing on.
        const bool current = SessionTrace::environmentOverride().value_or(
            SettingsStore::standard().boolValue(QString::fromLatin1(SessionTrace::traceKey)).value_or(false));
        on = !current;
    }
    // The environment override, when set, keeps deciding: only the setting is written.
    SettingsStore::standard().setBool(QString::fromLatin1(SessionTrace::traceKey), on);
    if (!on) {
        append(TurnRows::systemRow(u"trace"_s, u"Frontend tracing OFF."_s));
        return;
    }
    // Leaving out the braces makes the first eight characters the id's first group of hex digits:
    // an id beginning "1a2b3c4d-" is shown as "1A2B3C4D". The user searches the log for this text,
    // so it has to agree with the tag on the trace lines.
    const QString shortID = m_sessionID.toString(QUuid::WithoutBraces).toUpper().left(8);
    append(TurnRows::systemRow(u"trace"_s,
                               u"Frontend tracing ON. Open the session you want to watch, then view it live:\n"_s
                                   + u"  • your desktop's log viewer → search pellox\n"_s
                                   + u"  • journalctl -f -t pellox\n"_s
                                   + u"Each line is tagged with the session's short id ("_s + shortID + u")."_s));
}

} // namespace pellox
