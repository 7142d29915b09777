#pragma once

#include "AppModel/Shell/ColorRole.h"
#include "BoardKit/Card.h"
#include "BoardKit/PersistedBoard.h"
#include "Orchestrator/PRState.h"
#include "Orchestrator/PullRequestService.h"
#include "ToolKit/TodoItem.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <optional>

namespace pellox {
class AgentViewModel;
class WorkspaceViewModel;
}

// What the card sheet shows, decided without a widget: the header's chips and
// banner, the composer's mention completion and send symbol, the comment and
// activity rows, the plan draft's edits and the pull-request controls.
namespace pellox::CardDetail {

// ---- header ----

struct MetaChipInfo {
    QString icon;
    QString label;
    QString help; // empty: no tooltip
    bool operator==(const MetaChipInfo &) const = default;
};

// The title of the card's column on the board, "?" when the board lacks it.
QString columnName(const PersistedBoard &board, const Card &card);
// Column, folder and time always; queued instructions and spend when there are any.
QList<MetaChipInfo> metaChips(const PersistedBoard &board, const Card &card);
// The detail of the card's latest "moved" event; empty without one.
QString moveDetail(const Card &card);
QString autoMoveText(const Card &card);
// "Delete "Title"?"
QString deleteConfirmTitle(const Card &card);

ColorRole complexityTint(Card::Complexity complexity);
QString complexityHelp();

// ---- composer and mentions ----

// The position of the "@" that starts the unfinished mention at the end of
// `text`: the last "@", with no white space after it and none but white
// space (or the start) before it.
std::optional<qsizetype> mentionAnchor(const QString &text);
// "pellox", then each command-line agent found, then "you" once the card has
// a comment by the user.
QStringList mentionCandidates(bool codexAvailable, bool claudeAvailable, const std::optional<Card> &card);
// The first candidate the mention being typed is a prefix of; none when there
// is no mention or it already names a candidate.
std::optional<QString> mentionSuggestion(const QString &composer, const QStringList &candidates);
// The composer with the mention being typed completed to `name` (a space
// after an agent's name); none when nothing is being typed.
std::optional<QString> acceptMention(const QString &composer, const QString &name);
// "paperplane.fill" for text that mentions the built-in agent, else "bubble.right.fill".
QString sendIcon(const QString &composer);
bool canSend(const QString &composer);
QString composerPlaceholder();
QString sendHelp();

// ---- comments ----

bool isAgentAuthor(const QString &author);
QString authorLabel(const QString &author);
QString authorSymbol(const QString &author);
ColorRole authorTint(const QString &author);
// A comment as a screen reader reads it: "<author>, <time>: <text>", the
// time as the sheet shows times.
QString commentReading(const Comment &comment);
// Bodies longer than this many characters scroll in their box.
inline constexpr qsizetype kLongCommentCharacters = 600;
bool commentScrolls(const QString &body);
QString commentsTitle(const Card &card);
QString emptyCommentsNote();
// The agent that waits on the card's question: its recorded one, else codex.
QueuedInstruction::Executor questionExecutor(const Card &card);
QString answerPlaceholder(QueuedInstruction::Executor executor);
QString answerHelp(QueuedInstruction::Executor executor);
// Spaces and tabs alone do not enable the answer's Send.
bool canSendAnswer(const QString &draft);

// ---- activity ----

inline constexpr qsizetype kActivityScrollThreshold = 7;
QString activitySymbol(const QString &kind);
QString actorLabel(const QString &actor);
// The header's count: shown from the threshold on.
std::optional<QString> activityCount(const Card &card);
QString activityCountHelp(qsizetype count);

// ---- plan ----

QString planStatusSymbol(TodoItem::Status status);
ColorRole planStatusTint(TodoItem::Status status);
TodoItem::Status nextStatus(TodoItem::Status status);
QString emptyPlanNote();

// The steps being edited. Row actions name a position; one that has left
// the draft (its row was removed meanwhile) does nothing.
class PlanDraft {
public:
    PlanDraft() = default;
    explicit PlanDraft(QList<TodoItem> steps) : m_steps(std::move(steps)) {}

    const QList<TodoItem> &steps() const { return m_steps; }
    bool cycleStatus(qsizetype at);
    bool setText(qsizetype at, const QString &text);
    bool remove(qsizetype at);
    // Appends `text` trimmed as a pending step; false (nothing added) when it is blank.
    bool addStep(const QString &text);
    // The steps whose text is not blank, unchanged.
    QList<TodoItem> saved() const;

    static bool canAdd(const QString &text);

private:
    QList<TodoItem> m_steps;
};

// The to-dos of the card's open session, if its agent keeps any.
std::optional<QList<TodoItem>> livePlan(const Card &card, const QList<AgentViewModel *> &live);

// ---- pull request ----

bool worthShowing(const PRState &state);
// The first live session's state when worth showing, else the recorded one
// when worth showing; `hasLive` says whether a live session had the card's id.
std::optional<PRState> choosePRState(const std::optional<PRState> &liveState,
                                     const std::optional<PRState> &recordedState);
std::optional<PRState> cardPRState(const std::optional<Card> &card, const WorkspaceViewModel *workspace);
// The first live session of the card's session id.
AgentViewModel *liveCardSession(const Card &card, const QList<AgentViewModel *> &live);

struct PRButtons {
    bool create = false;
    QString createHelp;
    // Only an http or https address opens.
    std::optional<QUrl> openURL;
    ColorRole openTint = ColorRole::blue;
    QString openHelp;
};
PRButtons prButtons(const PRState &state);
// The comments section's suggestion.
ColorRole prSuggestionTint(const PRState &state);
QString prSuggestionBadge(const PRState &state);
QString prSuggestionText(const PRState &state);
QString prSuggestionOpenHelp(const PRState &state);

// The notice after a pull request was made without an open session.
QString closedPRNotice(const PullRequestService::CreateResult &result);
// The address to record for the session: for created and already open ones.
std::optional<QString> recordedPRURL(const PROutcome &outcome);
// Of `git worktree list --porcelain`, the folder that has `branch` checked out.
std::optional<QString> worktreeWithBranch(const QString &porcelain, const QString &branch);

// Where a pull request made without an open session commits: the folder
// under the card's repository that has the state's branch checked out (the
// session's worktree). Without one nothing is committed (the state comes back
// clean) and the branch is pushed as it stands, so the user's own checkout,
// on another branch, is never committed.
struct ClosedPRPlan {
    QString workdir;
    PRState state;
};
QCoro::Task<ClosedPRPlan> closedPRPlan(QString repo, PRState state, QStringList searchPathPrefix = {});

} // namespace pellox::CardDetail
