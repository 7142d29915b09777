#pragma once

#include "AppModel/Session/Activity.h"
#include "AppModel/Session/LiveStatus.h"
#include "AppModel/Session/TranscriptItem.h"
#include "ModelKit/ModelTier.h"
#include "NotebookKit/Notebook.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// What a session is doing, read at a glance from the state it keeps: the
// session row's dot, its one-line summary, the current activity and the rows
// that are live during a turn. Pure functions of the state they read, which
// the session's view model passes in.
namespace pellox {

// What the session waits for from the user, and whether a turn runs.
struct TurnState {
    bool approvalPending = false; // an approval request is waiting
    bool questionsPending = false; // at least one question is waiting
    bool isRunning = false;

    bool waitsForUser() const { return approvalPending || questionsPending; }
};

// needsApproval while the user is asked anything, running while a turn runs,
// else failed when the newest row that is not the user's is an error.
LiveStatus liveStatusOf(const TurnState &state, const QList<TranscriptItem> &transcript);

// Never used: nothing runs, no history and no turn was ever launched.
bool isBlankSession(bool isRunning, bool historyIsEmpty, bool hasLastTurn);

// The first line of the newest user, reply or result text (70 characters at
// most), else the newest activity row's last step, else "working…" or "idle".
QString lastActivityOf(const QList<TranscriptItem> &transcript, bool isRunning);

// Notebook cells with at least one rich output (a MIME bundle or an interactive one).
int artifactCountOf(const Notebook &notebook);

// waitingForUser while the user is asked anything, idle when no turn runs,
// else the running tool call's activity, planning before the first one.
Activity activityOf(const TurnState &state, std::optional<Activity> currentToolActivity);

// The row at `index` when the index is set, inside the transcript and the row
// is of `kind`; else none.
const TranscriptItem *liveItemAt(const QList<TranscriptItem> &transcript, std::optional<qsizetype> index,
                                 TranscriptItem::Kind kind);

// The body of liveItemAt when it is not empty (the reasoning or reply text streaming in).
std::optional<QString> liveTextAt(const QList<TranscriptItem> &transcript, std::optional<qsizetype> index,
                                  TranscriptItem::Kind kind);

// The newest to-do row with a non-empty list.
const TranscriptItem *currentTodosItemOf(const QList<TranscriptItem> &transcript);

// A turn runs and the reply streams into the row with `id` (its kind unchecked).
bool isStreamingAssistantItemOf(bool isRunning, std::optional<qsizetype> assistantIndex,
                                const QList<TranscriptItem> &transcript, const QUuid &id);

// Raises `peak` to the catalog tier of `model`: an unknown model changes
// nothing, an empty peak is set unless the tier is minimal, a set one only
// rises.
void notePeakTier(std::optional<ModelTier> &peak, const QString &model);

} // namespace pellox
