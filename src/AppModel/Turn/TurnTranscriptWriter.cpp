/*
 * Streamed text grows rows in the transcript: answer tokens go into an assistant row, reasoning
 * into a row that startReasoningBurst moves to the bottom. Methods that touch an open row first
 * call openRow, which checks the held id against the published index and returns a current row
 * number or -1. An open answer ends in one of three ways: folded into the reasoning, finalized
 * into a notebook cell, or discarded. For a discard to restore the reasoning row, noteReplyText
 * has to run before the call's first text is appended, and endReply drops that snapshot.
 */
#include "AppModel/Turn/TurnTranscriptWriter.h"

#include "AppModel/Session/Observed.h"
#include "AppModel/Session/TranscriptModel.h"
#include "ModelKit/TextSanitizer.h"

#include <utility>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

TranscriptItem::Kind openRowKind(TurnTranscriptWriter::OpenRow which)
{
    switch (which) {
    case TurnTranscriptWriter::OpenRow::assistant:
        return TranscriptItem::Kind::assistant;
    case TurnTranscriptWriter::OpenRow::reasoning:
        return TranscriptItem::Kind::reasoning;
    case TurnTranscriptWriter::OpenRow::activity:
        break;
    }
    return TranscriptItem::Kind::activity;
}

} // namespace

// The transcript is held by reference and must outlive the writer. The sink is called without a
// check, so it must hold a callable.
TurnTranscriptWriter::TurnTranscriptWriter(TranscriptModel &transcript, CellSink cells, QObject *parent)
    : QObject(parent)
    , m_transcript(transcript)
    , m_cells(std::move(cells))
{
}

void TurnTranscriptWriter::setAssistantIndex(std::optional<qint64> value)
{
    assignObserved(this, &TurnTranscriptWriter::assistantIndexChanged, m_assistantIndex, std::move(value));
}

void TurnTranscriptWriter::setReasoningIndex(std::optional<qint64> value)
{
    assignObserved(this, &TurnTranscriptWriter::reasoningIndexChanged, m_reasoningIndex, std::move(value));
}

void TurnTranscriptWriter::setActivityIndex(std::optional<qint64> value)
{
    assignObserved(this, &TurnTranscriptWriter::activityIndexChanged, m_activityIndex, std::move(value));
}

void TurnTranscriptWriter::setAssistantSuppressed(bool value)
{
    assignObserved(this, &TurnTranscriptWriter::assistantSuppressedChanged, m_assistantSuppressed, value);
}

void TurnTranscriptWriter::setReasoningBurstOpen(bool value)
{
    assignObserved(this, &TurnTranscriptWriter::reasoningBurstOpenChanged, m_reasoningBurstOpen, value);
}

void TurnTranscriptWriter::beginTurn()
{
    // Rows of the previous run stay in the transcript and are merely let go. The ids are cleared
    // before the setters notify, so a handler that calls openRow at that point finds nothing open.
    m_replyStart.reset();
    m_assistantRowID.reset();
    m_reasoningRowID.reset();
    m_activityRowID.reset();
    setAssistantIndex(std::nullopt);
    setReasoningIndex(std::nullopt);
    setActivityIndex(std::nullopt);
    setAssistantSuppressed(false);
    setReasoningBurstOpen(false);
}

std::optional<QUuid> &TurnTranscriptWriter::rowID(OpenRow which)
{
    return which == OpenRow::assistant ? m_assistantRowID
        : which == OpenRow::reasoning  ? m_reasoningRowID
                                       : m_activityRowID;
}

const std::optional<qint64> &TurnTranscriptWriter::indexOf(OpenRow which) const
{
    return which == OpenRow::assistant ? m_assistantIndex
        : which == OpenRow::reasoning  ? m_reasoningIndex
                                       : m_activityIndex;
}

void TurnTranscriptWriter::publishIndex(OpenRow which, std::optional<qint64> row)
{
    switch (which) {
    case OpenRow::assistant:
        setAssistantIndex(row);
        break;
    case OpenRow::reasoning:
        setReasoningIndex(row);
        break;
    case OpenRow::activity:
        setActivityIndex(row);
        break;
    }
}

qsizetype TurnTranscriptWriter::openRow(OpenRow which)
{
    std::optional<QUuid> &id = rowID(which);
    const std::optional<qint64> &index = indexOf(which);
    if (!id)
        return -1;
    // The connections are made once, on the first lookup with a held id. Later lookups skip this,
    // or each row change would run the sync several times over.
    if (!m_tracksRowMoves) {
        // Rows removed or put in from outside (a stop row, a cleared
        // conversation) move the published indices; the ids stay right.
        m_tracksRowMoves = true;
        connect(&m_transcript, &QAbstractItemModel::rowsInserted, this, [this] { syncOpenRows(); });
        connect(&m_transcript, &QAbstractItemModel::rowsRemoved, this, [this] { syncOpenRows(); });
        connect(&m_transcript, &QAbstractItemModel::modelReset, this, [this] { syncOpenRows(); });
    }
    // An index cleared from outside (a new run, a cleared conversation) closes the row.
    if (!index) {
        id.reset();
        return -1;
    }
    // The published index is tried first and the model searched only when it no longer names the
    // held id. If a row goes in above open row 4, row 4 carries another id and rowOf yields 5.
    qsizetype row = *index;
    if (row < 0 || row >= m_transcript.size() || m_transcript.at(row).id != *id)
        row = m_transcript.rowOf(*id);
    // A row that is gone, or whose kind no longer matches, is closed on both sides, so text meant
    // for it cannot land in a row of another kind.
    if (row < 0 || m_transcript.at(row).kind != openRowKind(which)) {
        id.reset();
        publishIndex(which, std::nullopt);
        return -1;
    }
    publishIndex(which, row);
    return row;
}

void TurnTranscriptWriter::syncOpenRows()
{
    // Called for the side effect: openRow republishes an index that moved and closes a row that
    // vanished.
    openRow(OpenRow::assistant);
    openRow(OpenRow::reasoning);
    openRow(OpenRow::activity);
}

void TurnTranscriptWriter::holdRow(OpenRow which, qsizetype row)
{
    rowID(which) = m_transcript.at(row).id;
    publishIndex(which, row);
}

void TurnTranscriptWriter::closeRow(OpenRow which)
{
    // The row and its text stay in the transcript; callers that want it gone remove it themselves.
    rowID(which).reset();
    publishIndex(which, std::nullopt);
}

void TurnTranscriptWriter::startReasoningBurst(const QString &text)
{
    const qsizetype row = anchorReasoningAtBottom();
    // The text replaces the body, so what an earlier burst left in a reused row disappears.
    m_transcript.change(row, [&](TranscriptItem &item) { item.body = text; });
    setReasoningBurstOpen(true);
}

void TurnTranscriptWriter::append(TranscriptItem item)
{
    m_transcript.append(std::move(item));
}

void TurnTranscriptWriter::recordConversationCell(const QString &role, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    Cell cell;
    cell.id = QUuid::createUuid();
    cell.kind = CellKind::markdown();
    cell.source = trimmed;
    cell.metadata.insert(u"role"_s, JSONValue::string(role));
    m_cells(std::move(cell));
}

void TurnTranscriptWriter::appendToken(const QString &text)
{
    qsizetype row = openRow(OpenRow::assistant);
    if (row < 0) {
        TranscriptItem item;
        item.kind = TranscriptItem::Kind::assistant;
        item.title = u"pellox"_s;
        row = m_transcript.append(std::move(item));
        holdRow(OpenRow::assistant, row);
        // A flag left over from an earlier answer would make the check below swallow this row's
        // text.
        setAssistantSuppressed(false);
    }
    if (m_assistantSuppressed)
        return;
    bool suppress = false;
    m_transcript.change(row, [&](TranscriptItem &item) {
        // The whole body is examined, not the new piece alone, so image data split over several
        // tokens is still found.
        item.body += text;
        // Image data streamed as text never shows; the rest of this answer goes with it.
        if (TextSanitizer::containsInlineImageData(item.body)) {
            item.body = TextSanitizer::stripInlineImages(item.body);
            suppress = true;
        }
    });
    if (suppress)
        setAssistantSuppressed(true);
}

void TurnTranscriptWriter::appendReasoning(const QString &text)
{
    if (m_reasoningBurstOpen) {
        // An open burst grows where its row stands, even with other rows below it. If the row has
        // gone, the text starts a new burst.
        const qsizetype row = openRow(OpenRow::reasoning);
        if (row >= 0) {
            m_transcript.change(row, [&](TranscriptItem &item) { item.body += text; });
            return;
        }
    }
    startReasoningBurst(text);
}

qsizetype TurnTranscriptWriter::anchorReasoningAtBottom()
{
    const qsizetype row = openRow(OpenRow::reasoning);
    const qsizetype last = m_transcript.size() - 1;
    if (row >= 0 && row == last)
        return row;
    TranscriptItem item;
    if (row >= 0) {
        // The row keeps its id; the other open rows follow theirs.
        item = m_transcript.at(row);
        // Removal can trigger syncOpenRows, which finds the id missing and closes the reasoning
        // row. The holdRow below opens it again under the id that the copied item kept.
        m_transcript.remove(row);
    } else {
        item.kind = TranscriptItem::Kind::reasoning;
        item.title = u"thinking"_s;
    }
    const qsizetype moved = m_transcript.append(std::move(item));
    holdRow(OpenRow::reasoning, moved);
    // Rows below the old position moved up by one: with reasoning at 1 and activity at 2 of three
    // rows, activity ends at 1 and reasoning at 2.
    syncOpenRows();
    return moved;
}

void TurnTranscriptWriter::foldNarrationIntoReasoning()
{
    const qsizetype row = openRow(OpenRow::assistant);
    if (row < 0) {
        setAssistantSuppressed(false);
        return;
    }
    // The text is copied out before the row is removed, since the reasoning row receives it
    // afterwards.
    const QString text = TextSanitizer::stripInlineImages(m_transcript.at(row).body).trimmed();
    closeRow(OpenRow::assistant);
    setAssistantSuppressed(false);
    m_transcript.remove(row);
    syncOpenRows();
    if (text.isEmpty())
        return;
    if (m_reasoningBurstOpen) {
        const qsizetype reasoning = openRow(OpenRow::reasoning);
        // Joining needs existing text: "A" and "B" become two paragraphs, while an empty body
        // takes the other path and gets no leading blank lines.
        if (reasoning >= 0 && !m_transcript.at(reasoning).body.isEmpty()) {
            m_transcript.change(reasoning, [&](TranscriptItem &item) { item.body += u"\n\n"_s + text; });
            return;
        }
    }
    startReasoningBurst(text);
}

void TurnTranscriptWriter::finalizeAssistant()
{
    const qsizetype row = openRow(OpenRow::assistant);
    if (row >= 0) {
        QString body;
        m_transcript.change(row, [&](TranscriptItem &item) {
            item.body = TextSanitizer::stripInlineImages(item.body);
            // Streamed in piece by piece, the text kept room to grow: a
            // finished reply needs none, and a long session holds thousands.
            item.body.squeeze();
            body = item.body;
        });
        // A blank answer produces no cell, though its row stays in the transcript.
        recordConversationCell(u"assistant"_s, body);
    }
    closeRow(OpenRow::assistant);
    setAssistantSuppressed(false);
}

void TurnTranscriptWriter::noteReplyText()
{
    if (m_replyStart)
        return;
    // Looked up before the id is read below, because openRow clears the id of a row that has gone.
    const qsizetype row = openRow(OpenRow::reasoning);
    m_replyStart = ReplyStart{.reasoningRowID = m_reasoningRowID,
                              .reasoningText = row >= 0 ? m_transcript.at(row).body : QString(),
                              .burstOpen = m_reasoningBurstOpen};
}

void TurnTranscriptWriter::endReply()
{
    m_replyStart.reset();
}

void TurnTranscriptWriter::replyDiscarded()
{
    const qsizetype answer = openRow(OpenRow::assistant);
    // Closed before removal, so the sync that a removal triggers has no answer row left to look
    // for.
    closeRow(OpenRow::assistant);
    setAssistantSuppressed(false);
    if (answer >= 0) {
        m_transcript.remove(answer);
        syncOpenRows();
    }
    if (!m_replyStart)
        return;
    // Taking the snapshot out means a second discard without new text leaves the reasoning alone.
    const ReplyStart start = *std::exchange(m_replyStart, std::nullopt);
    const qsizetype current = openRow(OpenRow::reasoning);
    // A reasoning row the failed call made goes; the one it found shows its text again.
    if (current >= 0 && m_transcript.at(current).id != start.reasoningRowID) {
        closeRow(OpenRow::reasoning);
        m_transcript.remove(current);
        syncOpenRows();
    }
    if (start.reasoningRowID) {
        const qsizetype row = m_transcript.rowOf(*start.reasoningRowID);
        if (row >= 0 && m_transcript.at(row).kind == TranscriptItem::Kind::reasoning) {
            // Text added during the call goes, folded narration included: "A" grown to "AB" shows
            // "A" again. A row moved to the bottom meanwhile keeps its new place.
            m_transcript.change(row, [&](TranscriptItem &item) { item.body = start.reasoningText; });
            holdRow(OpenRow::reasoning, row);
        }
    }
    setReasoningBurstOpen(start.burstOpen);
}

qsizetype TurnTranscriptWriter::ensureActivity()
{
    // Unlike the reasoning row, an open activity row is reused where it stands and not moved to
    // the end.
    const qsizetype row = openRow(OpenRow::activity);
    if (row >= 0)
        return row;
    TranscriptItem item;
    item.kind = TranscriptItem::Kind::activity;
    item.title = u"activity"_s;
    const qsizetype added = m_transcript.append(std::move(item));
    holdRow(OpenRow::activity, added);
    return added;
}

} // namespace pellox
