/*
 * Turns cards, comments, plans and pull request states into the texts, symbols, tints and choices
 * of the card detail view. Most of it is free functions that keep no state; PlanDraft is the
 * exception, holding plan steps while they are edited. The mention functions all build on
 * mentionAnchor(), and the live plan and pull request state both find their session through
 * liveCardSession(). closedPRPlan() is the one coroutine: it runs git and feeds the output to
 * worktreeWithBranch().
 */
#include "AppModel/CardDetail/CardDetailPresenter.h"

#include "AppModel/Boards/BoardCanvasTexts.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/SessionPane/PRControls.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "BoardKit/CardEvent.h"
#include "BoardKit/CardTimeFormatter.h"
#include "BoardKit/Comment.h"
#include "BoardKit/QueuedInstruction.h"
#include "Orchestrator/PullRequestService.h"
#include "Sandbox/GitRunner.h"
#include "Support/Text.h"

using namespace Qt::StringLiterals;

namespace pellox::CardDetail {

namespace {

// With lineBreaksCount false only spaces and tabs are blank, so a lone line break counts as text;
// with true, all whitespace is blank. Empty text is blank either way.
bool isBlankOf(const QString &text, bool lineBreaksCount)
{
    for (const QChar c : text) {
        if (c == u' ' || c == u'\t')
            continue;
        if (lineBreaksCount && c.isSpace())
            continue;
        return false;
    }
    return true;
}

} // namespace

// ---- header ----

QString columnName(const PersistedBoard &board, const Card &card)
{
    return board.columnTitle(card.columnID);
}

QList<MetaChipInfo> metaChips(const PersistedBoard &board, const Card &card)
{
    QList<MetaChipInfo> chips{
        {u"rectangle.split.3x1"_s, columnName(board, card), {}},
        {u"folder"_s, BoardCanvasTexts::folderName(card.targetDirectory), card.targetDirectory},
        {u"clock"_s, CardTimeFormatter::stable(card.resolvedUpdatedAt()), {}},
    };
    // The three chips above are always present, while the queue and cost chips appear only when
    // there is something to tell.
    if (!card.queue.isEmpty())
        chips.append({u"clock.badge.questionmark"_s, QString::number(card.queue.size()) + u" queued"_s, {}});
    if (const std::optional<QString> cost = card.costLabel())
        chips.append({u"dollarsign.circle"_s, *cost,
                      u"Model spend across all this card's turns and sessions, sub-agents included"_s});
    return chips;
}

QString moveDetail(const Card &card)
{
    // Walks backwards so that the latest move wins over earlier ones. A card with no such event
    // gives an empty string, and autoMoveText() then leaves out the parentheses.
    for (auto it = card.events.crbegin(); it != card.events.crend(); ++it) {
        if (it->kind == u"moved")
            return it->detail;
    }
    return {};
}

QString autoMoveText(const Card &card)
{
    const QString detail = moveDetail(card);
    QString text = u"pellox moved this card"_s;
    if (!detail.isEmpty())
        text += u" ("_s + detail + u')';
    return text;
}

QString deleteConfirmTitle(const Card &card)
{
    return u"Delete \""_s + card.title + u"\"?"_s;
}

ColorRole complexityTint(Card::Complexity complexity)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when one is added. The return after the switch covers values outside the list.
    switch (complexity) {
    case Card::Complexity::unspecified:
    case Card::Complexity::trivial:
        return ColorRole::secondary;
    case Card::Complexity::simple:
        return ColorRole::green;
    case Card::Complexity::moderate:
        return ColorRole::yellow;
    case Card::Complexity::complex:
        return ColorRole::orange;
    case Card::Complexity::involved:
        return ColorRole::red;
    }
    return ColorRole::secondary;
}

QString complexityHelp()
{
    return u"Rate this task's complexity — hints the agent's model routing and depth."_s;
}

// ---- composer and mentions ----

std::optional<qsizetype> mentionAnchor(const QString &text)
{
    // Only the last @ can start the mention being typed, and it must stand at the start or after
    // whitespace with no whitespace behind it. So "hi @co" gives 3, while "a@b" and "@codex go"
    // give none.
    const qsizetype at = text.lastIndexOf(u'@');
    if (at < 0)
        return std::nullopt;
    for (qsizetype i = at + 1; i < text.size(); ++i) {
        if (text.at(i).isSpace())
            return std::nullopt;
    }
    if (at > 0 && !text.at(at - 1).isSpace())
        return std::nullopt;
    return at;
}

QStringList mentionCandidates(bool codexAvailable, bool claudeAvailable, const std::optional<Card> &card)
{
    // The order is a ranking, because mentionSuggestion() takes the first match: with both tools
    // available, "@c" offers codex before claude.
    QStringList names{u"pellox"_s};
    if (codexAvailable)
        names << u"codex"_s;
    if (claudeAvailable)
        names << u"claude"_s;
    if (card) {
        // One comment by anyone other than the agent is enough to offer "you".
        const bool byUser = std::any_of(card->comments.cbegin(), card->comments.cend(),
                                        [](const Comment &comment) { return !isAgentAuthor(comment.author); });
        if (byUser)
            names << u"you"_s;
    }
    return names;
}

std::optional<QString> mentionSuggestion(const QString &composer, const QStringList &candidates)
{
    const std::optional<qsizetype> anchor = mentionAnchor(composer);
    if (!anchor)
        return std::nullopt;
    // A bare "@" gives an empty query, which every name starts with, so the first candidate is
    // suggested.
    const QString query = composer.mid(*anchor + 1).toLower();
    // Exact names are ruled out before prefixes are tried; otherwise a fully typed "@claude" would
    // go on suggesting itself. "@cl" passes this loop and is completed by the next one.
    for (const QString &name : candidates) {
        if (name.toLower() == query)
            return std::nullopt;
    }
    for (const QString &name : candidates) {
        if (name.toLower().startsWith(query))
            return name;
    }
    return std::nullopt;
}

std::optional<QString> acceptMention(const QString &composer, const QString &name)
{
    const std::optional<qsizetype> anchor = mentionAnchor(composer);
    if (!anchor)
        return std::nullopt;
    // Everything from the anchor on can be replaced, since mentionAnchor() guarantees that only
    // the unfinished mention follows it: "ask @co" with codex becomes "ask @codex".
    QString text = composer.left(*anchor) + u'@' + name;
    // After an executor's name the added space ends the mention, so the instruction can be typed
    // straight on and mentionAnchor() no longer finds an anchor.
    if (executorFromRawValue(name))
        text += u' ';
    return text;
}

QString sendIcon(const QString &composer)
{
    // Matches anywhere in the text and in any letter case, without the word boundary that
    // mentionAnchor() requires.
    return composer.toLower().contains(u"@pellox") ? u"paperplane.fill"_s : u"bubble.right.fill"_s;
}

bool canSend(const QString &composer)
{
    return !composer.trimmed().isEmpty();
}

QString composerPlaceholder()
{
    return u"Comment, or @pellox <instruction> to start work…"_s;
}

QString sendHelp()
{
    return u"@pellox (or @codex / @claude) enqueues work; plain text adds a comment"_s;
}

// ---- comments ----

bool isAgentAuthor(const QString &author)
{
    // The comparison is exact and case-sensitive. Any other author, whatever the stored name, gets
    // the label, symbol and tint of the user.
    return author == u"pellox";
}

QString authorLabel(const QString &author)
{
    return isAgentAuthor(author) ? u"pellox"_s : u"you"_s;
}

QString commentReading(const Comment &comment)
{
    // simplified() folds line breaks and runs of spaces into single spaces, so a comment of
    // several lines reads as one sentence after its author and time.
    return authorLabel(comment.author) + u", "_s + CardTimeFormatter::stable(comment.createdAt) + u": "_s
           + comment.body.simplified();
}

QString authorSymbol(const QString &author)
{
    return isAgentAuthor(author) ? u"sparkles"_s : u"person.fill"_s;
}

ColorRole authorTint(const QString &author)
{
    return isAgentAuthor(author) ? ColorRole::indigo : ColorRole::blue;
}

bool commentScrolls(const QString &body)
{
    // Cheap first: a body of at most 600 code units has at most 600 characters.
    return body.size() > kLongCommentCharacters && Text::graphemeCount(body) > kLongCommentCharacters;
}

QString commentsTitle(const Card &card)
{
    return u"Comments ("_s + QString::number(card.comments.size()) + u')';
}

QString emptyCommentsNote()
{
    return u"No comments yet. Use the box below to discuss, or `@pellox …` to start work."_s;
}

QueuedInstruction::Executor questionExecutor(const Card &card)
{
    // A card that records no executor is treated as asking on behalf of codex.
    return card.externalSessionExecutor.value_or(QueuedInstruction::Executor::codex);
}

QString answerPlaceholder(QueuedInstruction::Executor executor)
{
    return u"Answer "_s + toString(executor) + u"…"_s;
}

QString answerHelp(QueuedInstruction::Executor executor)
{
    return u"Send your answer — resumes "_s + toString(executor) + u" where it paused"_s;
}

bool canSendAnswer(const QString &draft)
{
    // Unlike canSend(), which trims all whitespace, this refuses only empty drafts and those made
    // of spaces and tabs.
    return !isBlankOf(draft, false);
}

// ---- activity ----

QString activitySymbol(const QString &kind)
{
    // Kinds are stored as text, so one that matches no known value still gets a neutral symbol
    // instead of failing.
    const std::optional<CardEvent::Kind> resolved = cardEventKindFromRawValue(kind);
    if (!resolved)
        return u"circle"_s;
    switch (*resolved) {
    case CardEvent::Kind::moved:
        return u"arrow.right"_s;
    case CardEvent::Kind::actionFired:
        return u"gearshape"_s;
    case CardEvent::Kind::commented:
        return u"bubble.left"_s;
    case CardEvent::Kind::ranTurn:
        return u"play.circle"_s;
    case CardEvent::Kind::createdBy:
        return u"plus.circle"_s;
    case CardEvent::Kind::labeled:
        return u"tag"_s;
    case CardEvent::Kind::attached:
        return u"paperclip"_s;
    }
    return u"circle"_s;
}

QString actorLabel(const QString &actor)
{
    return actor == u"pellox" ? u"pellox"_s : u"you"_s;
}

std::optional<QString> activityCount(const Card &card)
{
    // The threshold itself already shows the count; only smaller numbers of events answer none.
    if (card.events.size() < kActivityScrollThreshold)
        return std::nullopt;
    return QString::number(card.events.size());
}

QString activityCountHelp(qsizetype count)
{
    return QString::number(count) + u" events — scroll for older ones"_s;
}

// ---- plan ----

QString planStatusSymbol(TodoItem::Status status)
{
    switch (status) {
    case TodoItem::Status::pending:
        return u"circle"_s;
    case TodoItem::Status::inProgress:
        return u"circle.lefthalf.filled"_s;
    case TodoItem::Status::completed:
        return u"checkmark.circle.fill"_s;
    }
    return u"circle"_s;
}

ColorRole planStatusTint(TodoItem::Status status)
{
    switch (status) {
    case TodoItem::Status::pending:
        return ColorRole::secondary;
    case TodoItem::Status::inProgress:
        return ColorRole::teal;
    case TodoItem::Status::completed:
        return ColorRole::green;
    }
    return ColorRole::secondary;
}

TodoItem::Status nextStatus(TodoItem::Status status)
{
    // The statuses form a cycle, so three steps lead back to the start: pending, in progress,
    // completed, pending.
    switch (status) {
    case TodoItem::Status::pending:
        return TodoItem::Status::inProgress;
    case TodoItem::Status::inProgress:
        return TodoItem::Status::completed;
    case TodoItem::Status::completed:
        return TodoItem::Status::pending;
    }
    return TodoItem::Status::pending;
}

QString emptyPlanNote()
{
    return u"No plan yet. Click Edit to outline steps, or open a session and the agent's plan will show here."_s;
}

bool PlanDraft::cycleStatus(qsizetype at)
{
    // An index outside the list changes nothing and answers false; setText() and remove() keep the
    // same rule.
    if (at < 0 || at >= m_steps.size())
        return false;
    m_steps[at].status = nextStatus(m_steps[at].status);
    return true;
}

bool PlanDraft::setText(qsizetype at, const QString &text)
{
    if (at < 0 || at >= m_steps.size())
        return false;
    // Stored as typed, even when blank, so a step can be emptied and refilled during editing.
    // Blank steps are dropped only in saved().
    m_steps[at].content = text;
    return true;
}

bool PlanDraft::remove(qsizetype at)
{
    if (at < 0 || at >= m_steps.size())
        return false;
    m_steps.removeAt(at);
    return true;
}

bool PlanDraft::addStep(const QString &text)
{
    // Unlike setText(), a new step is trimmed and must have content; it starts as pending without
    // a note.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    m_steps.append(TodoItem{.content = trimmed, .status = TodoItem::Status::pending, .note = std::nullopt});
    return true;
}

QList<TodoItem> PlanDraft::saved() const
{
    QList<TodoItem> kept;
    for (const TodoItem &step : m_steps) {
        // Trimming serves only the test: kept steps retain their text, status and order, and the
        // draft itself is not changed.
        if (!step.content.trimmed().isEmpty())
            kept.append(step);
    }
    return kept;
}

bool PlanDraft::canAdd(const QString &text)
{
    return !isBlankOf(text, false);
}

AgentViewModel *liveCardSession(const Card &card, const QList<AgentViewModel *> &live)
{
    if (!card.sessionID)
        return nullptr;
    for (AgentViewModel *session : live) {
        // Null entries are skipped. The returned pointer is the one from the list, so the caller
        // does not own it.
        if (session && session->sessionID() == *card.sessionID)
            return session;
    }
    return nullptr;
}

std::optional<QList<TodoItem>> livePlan(const Card &card, const QList<AgentViewModel *> &live)
{
    const AgentViewModel *session = liveCardSession(card, live);
    if (!session)
        return std::nullopt;
    const std::optional<TranscriptItem> item = session->currentTodosItem();
    if (!item || item->todos.isEmpty())
        return std::nullopt;
    return item->todos;
}

// ---- pull request ----

bool worthShowing(const PRState &state)
{
    return state.needsPR() || state.openPRURL.has_value();
}

std::optional<PRState> choosePRState(const std::optional<PRState> &liveState,
                                     const std::optional<PRState> &recordedState)
{
    // A live state wins only if it has something to show. If the live state needs no pull request
    // and has no URL, while the recorded one has a URL, the recorded one is chosen.
    if (liveState && worthShowing(*liveState))
        return liveState;
    if (recordedState && worthShowing(*recordedState))
        return recordedState;
    return std::nullopt;
}

std::optional<PRState> cardPRState(const std::optional<Card> &card, const WorkspaceViewModel *workspace)
{
    if (!card || !card->sessionID || !workspace)
        return std::nullopt;
    std::optional<PRState> liveState;
    if (const AgentViewModel *session = liveCardSession(*card, workspace->live()))
        liveState = session->prState();
    std::optional<PRState> recorded;
    // Looked up by session id alone, so a card whose session is no longer live can still show its
    // recorded state.
    const auto it = workspace->prStates().constFind(*card->sessionID);
    if (it != workspace->prStates().constEnd())
        recorded = *it;
    return choosePRState(liveState, recorded);
}

PRButtons prButtons(const PRState &state)
{
    PRButtons buttons;
    // The help texts are filled in whether or not their button applies, so callers decide
    // visibility from create and openURL. For branch fix and base main the create text ends in
    // "branch fix (base: main)".
    buttons.create = state.needsPR();
    buttons.createHelp = u"Create a pull request for branch "_s + state.branch;
    if (!state.base.isEmpty())
        buttons.createHelp += u" (base: "_s + state.base + u')';
    buttons.openURL = SessionPane::prOpenURL(state);
    buttons.openTint = SessionPane::prOpenTint(state);
    buttons.openHelp = prSuggestionOpenHelp(state) + u" for branch "_s + state.branch;
    return buttons;
}

ColorRole prSuggestionTint(const PRState &state)
{
    // Without a URL there is no pull request whose status could give a tint, so the suggestion has
    // its own.
    if (!state.openPRURL)
        return ColorRole::green;
    return SessionPane::prOpenTint(state);
}

QString prSuggestionBadge(const PRState &state)
{
    return state.openPRURL ? u"PR ready"_s : u"PR suggestion"_s;
}

QString prSuggestionText(const PRState &state)
{
    if (state.openPRURL)
        return u"A pull request is open for `"_s + state.branch + u"`."_s;
    return u"Create a pull request for `"_s + state.branch + u"` to submit this work."_s;
}

QString prSuggestionOpenHelp(const PRState &state)
{
    if (state.status == PRStatus::merged)
        return u"Open the merged pull request"_s;
    if (state.status == PRStatus::closed)
        return u"Open the closed (unmerged) pull request"_s;
    return u"Open the existing pull request"_s;
}

QString closedPRNotice(const PullRequestService::CreateResult &result)
{
    using namespace PROutcomes;
    QString text = std::visit(
        [](const auto &outcome) -> QString {
            using T = std::decay_t<decltype(outcome)>;
            // The branch is chosen at compile time for each outcome type. The final else needs a
            // message member, so a new outcome type without one fails to compile until it gets its
            // own branch.
            if constexpr (std::is_same_v<T, Created>)
                return u"Created a pull request:\n"_s + outcome.url;
            else if constexpr (std::is_same_v<T, AlreadyOpen>)
                return u"A pull request is already open for this branch:\n"_s + outcome.url;
            else if constexpr (std::is_same_v<T, OpenedComparePage>)
                return u"Opened the compare page in your browser:\n"_s + outcome.url;
            else if constexpr (std::is_same_v<T, PushedNoPR>) {
                // An empty base leaves out the option, since "--base" without a value would
                // swallow the next argument. Branch fix on base main gives "gh pr create --base
                // main --head fix".
                const QString command = outcome.base.isEmpty()
                    ? u"gh pr create --head "_s + outcome.branch
                    : u"gh pr create --base "_s + outcome.base + u" --head "_s + outcome.branch;
                return u"Pushed "_s + outcome.branch + u". Create the PR with: "_s + command;
            } else
                return outcome.message;
        },
        result.outcome);
    // The note is independent of the outcome and follows any of the texts above as a separate
    // paragraph.
    if (result.note)
        text += u"\n\n"_s + *result.note;
    return text;
}

std::optional<QString> recordedPRURL(const PROutcome &outcome)
{
    if (const auto *created = std::get_if<PROutcomes::Created>(&outcome))
        return created->url;
    if (const auto *open = std::get_if<PROutcomes::AlreadyOpen>(&outcome))
        return open->url;
    // Other outcomes record nothing, including the opened compare page: its URL leads to a
    // comparison, not to a pull request.
    return std::nullopt;
}

std::optional<QString> worktreeWithBranch(const QString &porcelain, const QString &branch)
{
    if (branch.isEmpty())
        return std::nullopt;
    // Whole lines are compared, so looking for "fix" does not match a worktree on "fix-2".
    const QString wanted = u"branch refs/heads/"_s + branch;
    QString folder;
    // Each record starts with its "worktree " line, whose path begins at character 9, and ends
    // with an empty line. The path is remembered until the branch line confirms it, and cleared at
    // the empty line so it cannot be paired with a later record. A detached worktree has no branch
    // line and never matches.
    for (const QString &line : porcelain.split(u'\n')) {
        if (line.startsWith(u"worktree "))
            folder = line.mid(9);
        else if (line.isEmpty())
            folder.clear();
        else if (line == wanted && !folder.isEmpty())
            return folder;
    }
    return std::nullopt;
}

// The parameters are taken by value because the coroutine suspends while git runs, and references
// to the caller's arguments could dangle by then.
QCoro::Task<ClosedPRPlan> closedPRPlan(QString repo, PRState state, QStringList searchPathPrefix)
{
    const GitRunner git(repo, GitRunner::Options{.searchPathPrefix = std::move(searchPathPrefix)});
    const GitRunner::Result listed = co_await git.capture(commandLine(u"worktree"_s, u"list"_s, u"--porcelain"_s),
                                                          u"git"_s, PullRequestService::kGitTimeout);
    // A failed listing is handled like a branch that is checked out nowhere: the plan falls back
    // to the repository folder.
    const std::optional<QString> checkout =
        listed.succeeded() ? worktreeWithBranch(listed.stdout, state.branch) : std::nullopt;
    // Without a checkout of the branch there are no uncommitted changes belonging to it, so a
    // dirty flag from an earlier state must not carry over to the repository folder, where
    // something else may be checked out.
    if (!checkout)
        state.isDirty = false;
    co_return ClosedPRPlan{.workdir = checkout.value_or(repo), .state = state};
}

} // namespace pellox::CardDetail
