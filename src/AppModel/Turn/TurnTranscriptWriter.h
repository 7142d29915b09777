#pragma once

#include "AppModel/Session/TranscriptItem.h"
#include "NotebookKit/Cell.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace pellox {

class TranscriptModel;

// The rows a running turn writes into the session's transcript: the answer,
// reasoning and activity rows it keeps open while text streams in, and the
// conversation's notebook cells. The open rows are held by id because the
// transcript changes under a running turn (a stop row, a cleared
// conversation); that bookkeeping lives here, apart from the rest of the
// session, so that it can be followed and tested over a transcript alone.
// The session view model owns one and passes its signals on as its own
// properties; each setter notifies only when the value changes (Observed.h).
class TurnTranscriptWriter : public QObject {
    Q_OBJECT

public:
    // Where the conversation cells go: the session stamps them and adds them
    // to its notebook.
    using CellSink = std::function<void(Cell)>;
    enum class OpenRow { assistant, reasoning, activity };

    TurnTranscriptWriter(TranscriptModel &transcript, CellSink cells, QObject *parent = nullptr);

    // The open rows' indices as views read them, and the flags of the
    // streamed text. An index cleared from outside (a new run, a cleared
    // conversation) closes its row.
    const std::optional<qint64> &assistantIndex() const { return m_assistantIndex; }
    void setAssistantIndex(std::optional<qint64> value);
    const std::optional<qint64> &reasoningIndex() const { return m_reasoningIndex; }
    void setReasoningIndex(std::optional<qint64> value);
    const std::optional<qint64> &activityIndex() const { return m_activityIndex; }
    void setActivityIndex(std::optional<qint64> value);
    // The open answer showed image data: the rest of it is dropped.
    const bool &assistantSuppressed() const { return m_assistantSuppressed; }
    void setAssistantSuppressed(bool value);
    // Reasoning text joins the reasoning row instead of starting a new burst.
    const bool &reasoningBurstOpen() const { return m_reasoningBurstOpen; }
    void setReasoningBurstOpen(bool value);

    // A run of the agent starts: no open rows, no reply under way.
    void beginTurn();
    // Appends a row; touches no open row.
    void append(TranscriptItem item);
    // A markdown cell of the conversation; nothing for text that is blank.
    void recordConversationCell(const QString &role, const QString &text);
    void appendToken(const QString &text);
    void appendReasoning(const QString &text);
    // The reasoning row, made or moved to the end; its row.
    qsizetype anchorReasoningAtBottom();
    // A tool call starting: the open answer's text was narration.
    void foldNarrationIntoReasoning();
    // The answer is done: its row closes and becomes a conversation cell.
    void finalizeAssistant();
    // Streamed text of a model call arrived: the first of the call remembers
    // what a discarded reply restores.
    void noteReplyText();
    // The model call under way has ended; the next text starts another.
    void endReply();
    // The model call is sent again: its answer row goes, the reasoning row
    // shows what it showed before the call.
    void replyDiscarded();
    // The open rows, found by the ids they were opened with; -1 when none is
    // open or its row is gone (it is closed then, and text for it opens a
    // fresh row).
    qsizetype openRow(OpenRow which);
    // Brings the indices in line with the rows the ids name.
    void syncOpenRows();
    // The activity row, opened when none is.
    qsizetype ensureActivity();
    // The next text for `which` opens a new row.
    void closeRow(OpenRow which);

Q_SIGNALS:
    void assistantIndexChanged();
    void reasoningIndexChanged();
    void activityIndexChanged();
    void assistantSuppressedChanged();
    void reasoningBurstOpenChanged();

private:
    std::optional<QUuid> &rowID(OpenRow which);
    const std::optional<qint64> &indexOf(OpenRow which) const;
    void publishIndex(OpenRow which, std::optional<qint64> row);
    // Opens `which` on `row`: its id is held, its index published.
    void holdRow(OpenRow which, qsizetype row);
    // A new burst of reasoning: the row at the bottom shows `text` alone.
    void startReasoningBurst(const QString &text);

    TranscriptModel &m_transcript;
    const CellSink m_cells;
    std::optional<qint64> m_assistantIndex{};
    std::optional<qint64> m_reasoningIndex{};
    std::optional<qint64> m_activityIndex{};
    bool m_assistantSuppressed = false;
    bool m_reasoningBurstOpen = false;
    std::optional<QUuid> m_assistantRowID{};
    std::optional<QUuid> m_reasoningRowID{};
    std::optional<QUuid> m_activityRowID{};
    bool m_tracksRowMoves = false;
    // The reasoning row as the current model call found it, for a discarded reply.
    struct ReplyStart {
        std::optional<QUuid> reasoningRowID;
        QString reasoningText;
        bool burstOpen = false;
    };
    std::optional<ReplyStart> m_replyStart{};
};

} // namespace pellox
