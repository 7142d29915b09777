// The transcript writer alone, over a real transcript and no session: the
// rows streamed text lands in, the open rows held by id while the transcript
// changes under them, a discarded reply, image data in an answer, and the
// conversation cells it hands to its sink.
#include "AppModel/Turn/TurnTranscriptWriter.h"

#include "AppModel/Session/TranscriptModel.h"
#include "ModelKit/TextSanitizer.h"
#include "TranscriptRows.h"
#include "support/Printers.h"

#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;
using OpenRow = TurnTranscriptWriter::OpenRow;

namespace {

// One event of a turn, as the session's event routing hands it to the writer.
struct WriterStep {
    enum class Op { token, reasoning, toolCall, turnComplete, replyDiscarded } op;
    // write() reads this for token and reasoning steps alone; the default lets the other three
    // steps be built from their op.
    QString text{};
};

// GoogleTest makes a new fixture for each TEST_F, so a test starts with an empty transcript and a
// new writer. The cases of a table inside one test share them and have to clear what the case
// before left.
class TurnTranscriptWriterTest : public ::testing::Test {
protected:
    using Step = WriterStep;
    static Step token(QString text) { return {Step::Op::token, std::move(text)}; }
    static Step thought(QString text) { return {Step::Op::reasoning, std::move(text)}; }
    static inline const Step toolCall{Step::Op::toolCall};
    static inline const Step turnComplete{Step::Op::turnComplete};
    static inline const Step replyDiscarded{Step::Op::replyDiscarded};

    // Plays the steps in order against the writer. Text steps leave the model call open and the
    // other three end it, so a list may stop in mid-reply and a later write() goes on with the
    // same reply.
    void write(const QList<Step> &steps)
    {
        for (const Step &step : steps) {
            switch (step.op) {
            case Step::Op::token:
                writer.noteReplyText();
                writer.appendToken(step.text);
                // Goes straight to the next step, past the endReply() below the switch: successive
                // pieces of text belong to one model call.
                continue;
            case Step::Op::reasoning:
                writer.noteReplyText();
                writer.appendReasoning(step.text);
                continue;
            case Step::Op::toolCall:
                // The fold comes while the reasoning burst is still open, before the activity row
                // is ensured. With "A" as reasoning and "X" as narration, the table below expects
                // one reasoning row "A\n\nX" and the activity row under it.
                writer.foldNarrationIntoReasoning();
                writer.setReasoningBurstOpen(false);
                writer.ensureActivity();
                break;
            case Step::Op::turnComplete:
                writer.finalizeAssistant();
                break;
            case Step::Op::replyDiscarded:
                // The discard comes before endReply(), while the reply it takes back is still the
                // one under way.
                writer.replyDiscarded();
                break;
            }
            // The model call under way has ended.
            writer.endReply();
        }
    }

    // The sources alone, in the order the sink got them. Each cell also has an id of its own,
    // which a table of expected values could not name.
    QStringList cellSources() const
    {
        QStringList sources;
        for (const Cell &cell : cells)
            sources.append(cell.source);
        return sources;
    }

    // Members are built in this order and destroyed in reverse. The writer is given the transcript
    // and a sink that appends to cells, so it has to stay the last of the three.
    TranscriptModel transcript;
    QList<Cell> cells;
    TurnTranscriptWriter writer{transcript, [this](Cell cell) { cells.append(std::move(cell)); }};
};

TEST_F(TurnTranscriptWriterTest, StreamedTextLandsInItsRows)
{
    const QString image = u"Look: data:image/png;base64,iVBORw0KGgo"_s;
    struct Case {
        const char *name;
        QList<Step> steps;
        QList<Row> rows;
        QStringList cells;
    };
    // Rows are listed from top to bottom as they stand after the last step. In the first discard
    // case "plan" is at 0 and the activity at 1; "half a thought" moves the reasoning row to 1 and
    // replaces its text, and "Hal" opens an answer at 2. The discard removes the answer and brings
    // "plan" back, but the reasoning row stays below the activity.
    const QList<Case> cases{
        {"reasoning and answer text interleaved keep to their rows, in stream order",
         {thought(u"A"_s), token(u"Hel"_s), thought(u"B"_s), token(u"lo"_s), turnComplete},
         {{Kind::reasoning, u"thinking"_s, u"AB"_s}, {Kind::assistant, u"pellox"_s, u"Hello"_s}},
         {u"Hello"_s}},
        {"narration before a tool call folds into reasoning; the later text is the answer",
         {token(u"I'll read "_s), token(u"the file."_s), toolCall, token(u"It says one."_s), turnComplete},
         {{Kind::reasoning, u"thinking"_s, u"I'll read the file."_s},
          {Kind::activity, u"activity"_s, QString()},
          {Kind::assistant, u"pellox"_s, u"It says one."_s}},
         {u"It says one."_s}},
        {"narration joins the reasoning of its burst",
         {thought(u"A"_s), token(u"X"_s), toolCall},
         {{Kind::reasoning, u"thinking"_s, u"A\n\nX"_s}, {Kind::activity, u"activity"_s, QString()}},
         {}},
        {"blank narration leaves no row",
         {token(u"  \n "_s), toolCall},
         {{Kind::activity, u"activity"_s, QString()}},
         {}},
        {"a new burst after a tool call moves below it and replaces the old text",
         {thought(u"A"_s), toolCall, thought(u"B"_s)},
         {{Kind::activity, u"activity"_s, QString()}, {Kind::reasoning, u"thinking"_s, u"B"_s}},
         {}},
        {"image data streamed as text is stripped, and the rest of that answer dropped",
         {token(image), token(u"AAAA more"_s), turnComplete},
         {{Kind::assistant, u"pellox"_s, TextSanitizer::stripInlineImages(image)}},
         {TextSanitizer::stripInlineImages(image).trimmed()}},
        {"a discarded reply takes its answer away and the reasoning shows what it showed before",
         {thought(u"plan"_s), toolCall, thought(u"half a thought"_s), token(u"Hal"_s), replyDiscarded},
         {{Kind::activity, u"activity"_s, QString()}, {Kind::reasoning, u"thinking"_s, u"plan"_s}},
         {}},
        {"a discarded reply's own reasoning row goes; the retried reply shows once",
         {thought(u"first try"_s), token(u"Hel"_s), replyDiscarded, thought(u"second try"_s),
          token(u"Hello world"_s), turnComplete},
         {{Kind::reasoning, u"thinking"_s, u"second try"_s}, {Kind::assistant, u"pellox"_s, u"Hello world"_s}},
         {u"Hello world"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Some cases end without turnComplete and leave rows open, so the transcript, the
        // collected cells and the writer's turn all start anew here.
        transcript.reset();
        cells.clear();
        writer.beginTurn();
        write(c.steps);
        EXPECT_EQ(rowsOf(transcript), c.rows);
        EXPECT_EQ(cellSources(), c.cells);
    }
}

TEST_F(TurnTranscriptWriterTest, ADiscardedReplyPutsTheBurstBack)
{
    // Leaves the activity at 0, the reasoning at 1 with "half", and the answer at 2 with "Hal".
    write({thought(u"plan"_s), toolCall, thought(u"half"_s), token(u"Hal"_s)});
    // "half" opened a new burst after the tool call had closed the first. Without this check, the
    // closed burst expected below could pass without the discard having done anything.
    ASSERT_TRUE(writer.reasoningBurstOpen());
    write({replyDiscarded});
    EXPECT_EQ(writer.assistantIndex(), std::nullopt);
    // The discard restores the text and the burst state, not the position: the row stays at 1,
    // where "half" had moved it.
    EXPECT_EQ(writer.reasoningIndex(), 1);
    EXPECT_EQ(writer.activityIndex(), 0);
    // The burst was closed when the failed call began: its retry starts a new one.
    EXPECT_FALSE(writer.reasoningBurstOpen());
    // With the burst closed, the new reasoning replaces the restored "plan" instead of being
    // appended to it as "planwhole".
    write({thought(u"whole"_s)});
    EXPECT_EQ(rowsOf(transcript),
              (QList<Row>{{Kind::activity, u"activity"_s, QString()}, {Kind::reasoning, u"thinking"_s, u"whole"_s}}));
}

TEST_F(TurnTranscriptWriterTest, AReasoningBurstMovedToTheBottomKeepsItsRowId)
{
    write({thought(u"A"_s)});
    // The id is taken while the row is at 0, to tell a moved row from a new one with the same
    // text.
    const QUuid reasoning = transcript.at(0).id;
    write({toolCall});
    ASSERT_EQ(writer.activityIndex(), 1);

    EXPECT_EQ(writer.anchorReasoningAtBottom(), 1);
    EXPECT_EQ(transcript.at(1).id, reasoning);
    EXPECT_EQ(transcript.at(1).body, u"A"_s);
    EXPECT_EQ(writer.reasoningIndex(), 1);
    // The activity row it passed is still the open one, one row up.
    EXPECT_EQ(writer.activityIndex(), 0);
    // Returns the activity row already open; the size check below confirms that no second one was
    // added.
    EXPECT_EQ(writer.ensureActivity(), 0);

    // At the bottom already: nothing moves.
    EXPECT_EQ(writer.anchorReasoningAtBottom(), 1);
    EXPECT_EQ(transcript.size(), 2);
    EXPECT_EQ(transcript.at(1).id, reasoning);
}

TEST_F(TurnTranscriptWriterTest, ImageDataSuppressesTheRestOfThatAnswerOnly)
{
    write({token(u"See data:image/png;base64,iVBORw0KGgo"_s)});
    EXPECT_TRUE(writer.assistantSuppressed());
    // A copy of the stripped text, to compare with after more text of the same answer arrives.
    const QString shown = transcript.at(0).body;
    EXPECT_FALSE(TextSanitizer::containsInlineImageData(shown));
    write({token(u" and more"_s)});
    EXPECT_EQ(transcript.at(0).body, shown);

    // Completing the turn ends the suppression, so the next token opens an answer row of its own
    // below the stripped one.
    write({turnComplete});
    EXPECT_FALSE(writer.assistantSuppressed());
    write({token(u"Next answer"_s)});
    EXPECT_EQ(rowsOf(transcript).last(), (Row{Kind::assistant, u"pellox"_s, u"Next answer"_s}));
}

TEST_F(TurnTranscriptWriterTest, ConversationCellsOnlyForTextThatIsNotBlank)
{
    struct Case {
        QString role;
        QString text;
        // The expected source, trimmed at both ends; nullopt where the sink must get nothing.
        std::optional<QString> cell;
    };
    const QList<Case> cases{
        {u"user"_s, u"  What is in a.txt?\n"_s, u"What is in a.txt?"_s},
        {u"assistant"_s, u"It says one."_s, u"It says one."_s},
        {u"user"_s, u" \n\t "_s, std::nullopt},
        {u"assistant"_s, QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        cells.clear();
        writer.recordConversationCell(c.role, c.text);
        if (!c.cell) {
            EXPECT_TRUE(cells.isEmpty());
            // There is no cell to look at, and cells[0] below needs one.
            continue;
        }
        ASSERT_EQ(cells.size(), 1);
        EXPECT_EQ(cells[0].kind, CellKind::markdown());
        EXPECT_EQ(cells[0].source, *c.cell);
        // An ASSERT, because the next line dereferences the pointer.
        ASSERT_NE(cells[0].metadataString(u"role"_s), nullptr);
        EXPECT_EQ(*cells[0].metadataString(u"role"_s), c.role);
        EXPECT_EQ(cells[0].metadata.size(), 1);
        EXPECT_FALSE(cells[0].id.isNull());
    }
    // A cell is no row.
    EXPECT_TRUE(transcript.isEmpty());
}

TEST_F(TurnTranscriptWriterTest, TextForAGoneRowOpensAFreshOne)
{
    struct Case {
        const char *name;
        OpenRow which;
        // Opens the row; again, after it went, opens a fresh one.
        std::function<void()> open;
        // What takes the open row away from outside.
        std::function<void()> takeAway;
        QList<Row> rows;
    };
    // Puts a row of the same kind at the same index, 0, so neither kind nor index tells it from
    // the one removed. The new row has no title, which is how the expected rows tell it from one
    // the writer opened. The inner lambda holds kind by value because it runs after this call has
    // returned.
    const auto replaceRow = [this](Kind kind) {
        return [this, kind] {
            transcript.remove(0);
            transcript.append({.kind = kind, .body = u"another turn's"_s});
        };
    };
    // In the last case the row itself stays in the transcript and the writer merely lets go of it,
    // so the same text ends up in two rows.
    const QList<Case> cases{
        {"an answer row removed and another put in its place",
         OpenRow::assistant,
         [this] { write({token(u"a"_s)}); },
         replaceRow(Kind::assistant),
         {{Kind::assistant, QString(), u"another turn's"_s}, {Kind::assistant, u"pellox"_s, u"a"_s}}},
        {"a reasoning row removed and another put in its place",
         OpenRow::reasoning,
         [this] { write({thought(u"r"_s)}); },
         replaceRow(Kind::reasoning),
         {{Kind::reasoning, QString(), u"another turn's"_s}, {Kind::reasoning, u"thinking"_s, u"r"_s}}},
        {"an activity row removed and another put in its place",
         OpenRow::activity,
         [this] { writer.ensureActivity(); },
         replaceRow(Kind::activity),
         {{Kind::activity, QString(), u"another turn's"_s}, {Kind::activity, u"activity"_s, QString()}}},
        {"the answer's index cleared from outside, as a cleared conversation does",
         OpenRow::assistant,
         [this] { write({token(u"a"_s)}); },
         [this] { writer.setAssistantIndex(std::nullopt); },
         {{Kind::assistant, u"pellox"_s, u"a"_s}, {Kind::assistant, u"pellox"_s, u"a"_s}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        transcript.reset();
        writer.beginTurn();
        c.open();
        ASSERT_EQ(writer.openRow(c.which), 0);
        c.takeAway();
        // -1 stands for no open row, even though a row of that kind is at index 0 in each case.
        EXPECT_EQ(writer.openRow(c.which), -1);
        c.open();
        EXPECT_EQ(rowsOf(transcript), c.rows);
        // The fresh row goes below the one at 0, whose text the expected rows show unchanged.
        EXPECT_EQ(writer.openRow(c.which), 1);
    }
}

TEST_F(TurnTranscriptWriterTest, IndicesFollowTheirRowsAndNotifyOnlyOnAChange)
{
    // Takes index 0, so that removing it later shifts both open rows.
    transcript.append({.kind = Kind::user, .body = u"question"_s});
    QSignalSpy assistantMoves(&writer, &TurnTranscriptWriter::assistantIndexChanged);
    QSignalSpy reasoningMoves(&writer, &TurnTranscriptWriter::reasoningIndexChanged);
    QSignalSpy burstChanges(&writer, &TurnTranscriptWriter::reasoningBurstOpenChanged);
    // "r" opens the reasoning at 1 and "Hel" the answer at 2; "s" and "lo" land in those rows.
    // That makes one index change for each, and one burst change, as answer text between two
    // thoughts does not close the burst.
    write({thought(u"r"_s), token(u"Hel"_s), thought(u"s"_s), token(u"lo"_s)});
    EXPECT_EQ(writer.reasoningIndex(), 1);
    EXPECT_EQ(writer.assistantIndex(), 2);
    EXPECT_EQ(assistantMoves.count(), 1);
    EXPECT_EQ(reasoningMoves.count(), 1);
    EXPECT_EQ(burstChanges.count(), 1);

    // A row above goes: both open rows move up, and their text still lands in them.
    transcript.remove(0);
    // From 1 to 0, and the answer from 2 to 1: one more notification for each.
    EXPECT_EQ(writer.reasoningIndex(), 0);
    EXPECT_EQ(writer.assistantIndex(), 1);
    EXPECT_EQ(assistantMoves.count(), 2);
    EXPECT_EQ(reasoningMoves.count(), 2);
    write({thought(u"t"_s), token(u"!"_s)});
    EXPECT_EQ(rowsOf(transcript),
              (QList<Row>{{Kind::reasoning, u"thinking"_s, u"rst"_s}, {Kind::assistant, u"pellox"_s, u"Hello!"_s}}));
    // Text added to a row that stays where it is changes no index, so the counts hold at 2.
    EXPECT_EQ(assistantMoves.count(), 2);
    EXPECT_EQ(reasoningMoves.count(), 2);

    // A row below the open ones moves nothing.
    transcript.append({.kind = Kind::system, .body = u"note"_s});
    EXPECT_EQ(assistantMoves.count(), 2);
    EXPECT_EQ(reasoningMoves.count(), 2);
}

} // namespace
