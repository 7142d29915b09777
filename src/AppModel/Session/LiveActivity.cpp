/*
 * Derives a session's row status, summary line and live rows from the turn flags and transcript
 * passed in, and keeps nothing between calls. Anything the user must answer outranks a running
 * turn, both in the status and in the activity. Searches run from the newest row back. The row
 * lookups hand out pointers into the caller's list, so these hold only while that list lives
 * unchanged.
 */
#include "AppModel/Session/LiveActivity.h"

#include "ModelKit/ModelCatalog.h"
#include "Support/Text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

using Kind = TranscriptItem::Kind;

constexpr qsizetype kLastActivityLength = 70;

// The first non-empty line of `body`, or the whole body when it has none.
QString firstLine(const QString &body)
{
    const QStringList lines = body.split(u'\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? body : lines.first();
}

} // namespace

LiveStatus liveStatusOf(const TurnState &state, const QList<TranscriptItem> &transcript)
{
    if (state.waitsForUser())
        return LiveStatus::needsApproval;
    if (state.isRunning)
        return LiveStatus::running;
    // User rows are skipped, so sending a new message does not clear a failure; the next row of
    // another kind does, unless it is an error too.
    const auto newest = std::find_if(transcript.crbegin(), transcript.crend(),
                                     [](const TranscriptItem &item) { return item.kind != Kind::user; });
    if (newest != transcript.crend() && newest->isError)
        return LiveStatus::failed;
    return LiveStatus::idle;
}

bool isBlankSession(bool isRunning, bool historyIsEmpty, bool hasLastTurn)
{
    return !isRunning && historyIsEmpty && !hasLastTurn;
}

QString lastActivityOf(const QList<TranscriptItem> &transcript, bool isRunning)
{
    for (auto it = transcript.crbegin(); it != transcript.crend(); ++it) {
        if (it->kind != Kind::user && it->kind != Kind::assistant && it->kind != Kind::result)
            continue;
        // A row without text, such as a reply that has not begun to stream, is passed over and the
        // older text keeps showing.
        const QString line = firstLine(it->body);
        if (!line.isEmpty())
            return Text::leftGraphemes(line, kLastActivityLength);
    }
    // Only the newest activity row is tried: if it has no steps, older ones are not searched and
    // the fixed words below are used.
    const auto activity = std::find_if(transcript.crbegin(), transcript.crend(),
                                       [](const TranscriptItem &item) { return item.kind == Kind::activity; });
    if (activity != transcript.crend() && !activity->steps.isEmpty()) {
        const ActivityStep &step = activity->steps.last();
        if (step.kind == ActivityStep::Kind::tool)
            return u"\U0001F527 "_s + step.title;
        return u"\U0001F4AD thinking"_s;
    }
    return isRunning ? u"working…"_s : u"idle"_s;
}

int artifactCountOf(const Notebook &notebook)
{
    // Counts cells, not outputs: a cell with three rich outputs adds one.
    return int(std::count_if(notebook.cells.cbegin(), notebook.cells.cend(), [](const Cell &cell) {
        return std::any_of(cell.outputs.cbegin(), cell.outputs.cend(), [](const Output &output) {
            return output.kind() == Output::Kind::data || output.kind() == Output::Kind::interactive;
        });
    }));
}

Activity activityOf(const TurnState &state, std::optional<Activity> currentToolActivity)
{
    if (state.waitsForUser())
        return Activity::waitingForUser;
    if (!state.isRunning)
        return Activity::idle;
    // The tool activity is read only while a turn runs, so a value left from an earlier turn
    // cannot show on an idle session.
    return currentToolActivity.value_or(Activity::planning);
}

const TranscriptItem *liveItemAt(const QList<TranscriptItem> &transcript, std::optional<qsizetype> index,
                                 TranscriptItem::Kind kind)
{
    // The index is kept apart from the list and may no longer fit it, and QList::at requires a
    // valid position.
    if (!index || *index < 0 || *index >= transcript.size())
        return nullptr;
    const TranscriptItem &item = transcript.at(*index);
    return item.kind == kind ? &item : nullptr;
}

std::optional<QString> liveTextAt(const QList<TranscriptItem> &transcript, std::optional<qsizetype> index,
                                  TranscriptItem::Kind kind)
{
    const TranscriptItem *item = liveItemAt(transcript, index, kind);
    if (!item || item->body.isEmpty())
        return std::nullopt;
    // Returned as a string of its own, so unlike the row pointer it outlives changes to the
    // transcript.
    return item->body;
}

const TranscriptItem *currentTodosItemOf(const QList<TranscriptItem> &transcript)
{
    // A newer row with an empty list does not hide an older one that still has entries.
    const auto it = std::find_if(transcript.crbegin(), transcript.crend(), [](const TranscriptItem &item) {
        return item.kind == Kind::todos && !item.todos.isEmpty();
    });
    return it == transcript.crend() ? nullptr : &*it;
}

bool isStreamingAssistantItemOf(bool isRunning, std::optional<qsizetype> assistantIndex,
                                const QList<TranscriptItem> &transcript, const QUuid &id)
{
    return isRunning && assistantIndex && *assistantIndex >= 0 && *assistantIndex < transcript.size()
        && transcript.at(*assistantIndex).id == id;
}

void notePeakTier(std::optional<ModelTier> &peak, const QString &model)
{
    const auto info = ModelCatalog::info(model);
    if (!info)
        return;
    if (!peak) {
        // A minimal tier leaves the peak empty, so a session that used nothing higher reports no
        // peak at all.
        if (info->tier != ModelTier::minimal)
            peak = info->tier;
        return;
    }
    // Relies on ModelTier ordering its values from lower to higher.
    if (info->tier > *peak)
        peak = info->tier;
}

} // namespace pellox
