// The on-device one-liners: the filters over the model's answers, the log of
// every attempt (through a stand-in model that answers), the fixed lines, and
// this system's path, where no on-device call is made at all.
#include "AppModel/Transcript/WittyStatus.h"

#include "AgentCore/FileSessionLog.h"
#include "Support/Error.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/StoredShapes.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::runTask;
using pellox::test::ScopedEnv;
using pellox::test::TempWorkspace;

namespace {

// A model that answers every request with `reply` in the record's one field,
// or fails with `failure`, and notes what it was asked.
class StandInModel : public SystemLanguageModel::Engine {
public:
    struct Request {
        std::optional<QString> instructions;
        QString prompt;
        SystemLanguageModel::GenerationSchema schema;
        bool schemaInPrompt = false;
        SystemLanguageModel::GenerationOptions options;
    };

    SystemLanguageModel::Availability available = SystemLanguageModel::Availability::available;
    QString reply;
    std::optional<QString> failure;
    // Mutable because generate() is const in the interface but has to note each request.
    mutable QList<Request> requests;

    SystemLanguageModel::Availability availability() const override { return available; }
    QCoro::Task<QJsonObject> generate(std::optional<QString> instructions, QString prompt,
                                      SystemLanguageModel::GenerationSchema schema, bool includeSchemaInPrompt,
                                      SystemLanguageModel::GenerationOptions options) const override
    {
        // Noted before the failure is thrown, so a failing request is counted as well.
        requests.append({instructions, prompt, schema, includeSchemaInPrompt, options});
        // The function is a coroutine, so the exception is kept in the task and reaches the caller
        // when it awaits the result.
        if (failure)
            throw Error(*failure);
        co_return QJsonObject{{schema.properties.first().name, reply}};
    }
};

class WittyStatusTest : public ::testing::Test {
protected:
    // Each wrapper shares the fixture's engine, so a test can change the reply between calls and
    // read the requests afterwards.
    SystemLanguageModel model() const { return SystemLanguageModel(standIn); }
    // A log that is absent or cannot be opened reads as an empty string, the same as an empty
    // file.
    QString logText() const
    {
        QFile file(WittyStatus::logFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    TempWorkspace m_home;
    // Points the data directory at this test's own workspace, which keeps its log apart from the
    // user's and from other tests'. It must be declared after m_home: it needs that path, and
    // being destroyed first it lets go of the variable before the directory's owner goes.
    ScopedEnv m_dataHome{"XDG_DATA_HOME", m_home.root().toUtf8()};
    std::shared_ptr<StandInModel> standIn = std::make_shared<StandInModel>();
};

using Filter = std::optional<QString> (*)(const QString &);

TEST(WittyStatusFilters, ScreenAndShapeTheModelsLine)
{
    // An empty optional as the expected line means that the filter rejects the answer.
    struct Case {
        const char *name;
        Filter filter;
        QString raw;
        std::optional<QString> line;
    };
    // The ellipsis is added first and the cut to 64 comes after it: 70 letters become 71
    // characters, and the ellipsis is lost in the cut.
    const QString seventy(70, u'a');
    // The opening sentence carries the word "continue", without which a note is rejected whatever
    // its length. With its 26 characters and 300 more the note is 326 long and is cut to 280.
    const QString longNote = u"Reply continue to resume. "_s + QString(300, u'x');
    // The filters differ on purpose. A greeting keeps its full stop, a working line swaps it for
    // an ellipsis and a card line drops it and gains the hourglass. The one-line filters stop at
    // the first line or sentence, while a note keeps its line breaks. Text that is only quotes or
    // dots counts as no answer, so " ... " does not turn into a lone ellipsis.
    const QList<Case> cases = {
        {"greeting: quoted first line", WittyStatus::cleanGreeting, u"\"Welcome back to pellox!\"\nSecond line"_s,
         u"Welcome back to pellox!"_s},
        {"greeting: blank first line", WittyStatus::cleanGreeting, u"\n \n\n Hello there\n\nmore"_s, u"Hello there"_s},
        {"greeting: apology in any case", WittyStatus::cleanGreeting, u"I'M SORRY, but no"_s, std::nullopt},
        {"greeting: 80 characters", WittyStatus::cleanGreeting, QString(100, u'g'), QString(80, u'g')},
        {"greeting: keeps its full stop", WittyStatus::cleanGreeting, u"Ready to roll."_s, u"Ready to roll."_s},
        {"nudge: backticks", WittyStatus::cleanNudge, u"`Type something clever`"_s, u"Type something clever"_s},
        {"nudge: only quotes", WittyStatus::cleanNudge, u"\"'`"_s, std::nullopt},
        {"working: first sentence", WittyStatus::clean, u"Polishing the pixels. Then more."_s,
         u"Polishing the pixels…"_s},
        {"working: three full stops", WittyStatus::clean, u"Counting beans..."_s, u"Counting beans…"_s},
        {"working: one ellipsis kept", WittyStatus::clean, u"Counting beans…"_s, u"Counting beans…"_s},
        {"working: cut after the ellipsis", WittyStatus::clean, seventy, QString(64, u'a')},
        {"working: refusal", WittyStatus::clean, u"I cannot comply with that"_s, std::nullopt},
        {"working: nothing left", WittyStatus::clean, u" ... "_s, std::nullopt},
        {"card: full stop dropped", WittyStatus::cleanCardLine, u"On it, starting now."_s, u"⏳ On it, starting now"_s},
        {"card: thanks", WittyStatus::cleanCardLine, u"Thanks for the task!"_s, std::nullopt},
        {"card: hang tight", WittyStatus::cleanCardLine, u"Digging in, hang tight"_s, std::nullopt},
        {"card: let me know", WittyStatus::cleanCardLine, u"Starting; let me know"_s, std::nullopt},
        {"note: too short", WittyStatus::cleanNote, u"Continue?"_s, std::nullopt},
        {"note: without continue", WittyStatus::cleanNote, u"The summary didn't come through; changes are saved."_s,
         std::nullopt},
        {"note: fenced, capital C", WittyStatus::cleanNote, u"```The summary got lost — reply Continue to resume.```"_s,
         u"The summary got lost — reply Continue to resume."_s},
        {"note: line breaks stay", WittyStatus::cleanNote, u"\"Summary lost, changes saved.\nReply continue.\""_s,
         u"Summary lost, changes saved.\nReply continue."_s},
        {"note: apology", WittyStatus::cleanNote, u"I apologize; reply continue to go on."_s, std::nullopt},
        {"note: 280 characters", WittyStatus::cleanNote, longNote, longNote.left(280)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.filter(c.raw), c.line);
    }
}

TEST_F(WittyStatusTest, EveryAttemptIsAskedAsItsOperationSaysAndLogged)
{
    using Operation = std::function<QCoro::Task<std::optional<QString>>(SystemLanguageModel)>;
    struct Case {
        const char *name;
        Operation operation;
        QString reply;
        std::optional<QString> failure;
        std::optional<QString> line;
        QString entry;
        QString prompt;
        QString record;
        double temperature;
        int tokens;
    };
    // The log's label and the model's prompt are separate texts: "greeting:pellox" is logged where
    // "Project folder: pellox" is asked. An accepted answer is logged as filtered, so "Herding
    // tests. Done." appears as "Herding tests…", while a refused one is logged as the model gave
    // it. The wording after "fallback" also depends on the operation and on whether it was refused
    // or failed.
    const QList<Case> cases = {
        {"greeting accepted", [](auto m) { return WittyStatus::appleIntelligenceGreeting(u"pellox"_s, m); },
         u"\"Hello, pellox!\"\nand more"_s, std::nullopt, u"Hello, pellox!"_s,
         u"PROMPT: greeting:pellox\nOUTCOME: Hello, pellox!\n---\n"_s, u"Project folder: pellox"_s, u"Welcome"_s,
         1.0, 28},
        {"greeting refused", [](auto m) { return WittyStatus::appleIntelligenceGreeting(u"pellox"_s, m); },
         u"I'm Sorry, I can't"_s, std::nullopt, std::nullopt,
         u"PROMPT: greeting:pellox\nOUTCOME: fallback ← I'm Sorry, I can't\n---\n"_s, u"Project folder: pellox"_s,
         u"Welcome"_s, 1.0, 28},
        {"nudge", [](auto m) { return WittyStatus::appleIntelligenceNudge(m); }, u"Type, and I shall obey"_s,
         std::nullopt, u"Type, and I shall obey"_s, u"PROMPT: nudge\nOUTCOME: Type, and I shall obey\n---\n"_s,
         u"Write one playful empty-prompt-box nudge."_s, u"Nudge"_s, 1.2, 28},
        {"working line", [](auto m) { return WittyStatus::appleIntelligence(u"fix the tests"_s, m); },
         u"Herding tests. Done."_s, std::nullopt, u"Herding tests…"_s,
         u"PROMPT: fix the tests\nOUTCOME: Herding tests…\n---\n"_s, u"Topic: fix the tests"_s, u"LoadingTip"_s, 1.0,
         20},
        {"working line refused", [](auto m) { return WittyStatus::appleIntelligence(u"fix the tests"_s, m); },
         u"I can't do that"_s, std::nullopt, std::nullopt,
         u"PROMPT: fix the tests\nOUTCOME: fallback (refusal/empty) ← I can't do that\n---\n"_s,
         u"Topic: fix the tests"_s, u"LoadingTip"_s, 1.0, 20},
        {"empty-reply note failed", [](auto m) { return WittyStatus::appleIntelligenceEmptyReplyNote(u"tests"_s, m); },
         QString(), u"the model is busy"_s, std::nullopt,
         u"PROMPT: empty-reply\nOUTCOME: fallback (error) ← the model is busy\n---\n"_s,
         u"What was being worked on:\ntests"_s, u"FallbackNote"_s, 0.7, 80},
        {"card comment", [](auto m) { return WittyStatus::appleIntelligenceCardComment(u"Add a logo"_s, m); },
         u"Got it — starting now."_s, std::nullopt, u"⏳ Got it — starting now"_s,
         u"PROMPT: card-comment:Add a logo\nOUTCOME: ⏳ Got it — starting now\n---\n"_s, u"Task: Add a logo"_s,
         u"CardWorkingLine"_s, 1.0, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture and the log is appended to, so without this the entries of
        // earlier cases would show up in the comparison.
        QFile::remove(WittyStatus::logFilePath());
        standIn->requests.clear();
        standIn->reply = c.reply;
        standIn->failure = c.failure;
        // For the failing case this also shows that the model's error does not escape: the caller
        // gets no line, just as after a refusal.
        EXPECT_EQ(runTask(c.operation(model())), c.line);
        EXPECT_EQ(logText(), c.entry);
        // Stops the test here if the count is wrong, since first() below needs a request to exist.
        ASSERT_EQ(standIn->requests.size(), 1);
        const StandInModel::Request &asked = standIn->requests.first();
        EXPECT_EQ(asked.prompt, c.prompt);
        EXPECT_EQ(asked.schema.type, c.record);
        ASSERT_EQ(asked.schema.properties.size(), 1);
        EXPECT_TRUE(asked.schemaInPrompt);
        EXPECT_EQ(asked.options.temperature, c.temperature);
        EXPECT_EQ(asked.options.maximumResponseTokens, c.tokens);
        // Only the presence of instructions is checked, so their wording can change without
        // touching this test.
        EXPECT_TRUE(asked.instructions && !asked.instructions->isEmpty());
    }
}

TEST_F(WittyStatusTest, AnUnavailableModelIsSkippedAndTheLogGrowsAtItsEnd)
{
    standIn->available = SystemLanguageModel::Availability::unavailable;
    EXPECT_EQ(runTask(WittyStatus::appleIntelligenceNudge(model())), std::nullopt);
    // The second, identical attempt is there to show that an entry is added behind the first and
    // does not replace it.
    EXPECT_EQ(runTask(WittyStatus::appleIntelligenceNudge(model())), std::nullopt);
    // Availability is looked at before anything is asked, yet the skipped attempt is still logged.
    EXPECT_TRUE(standIn->requests.isEmpty());
    const QString entry = u"PROMPT: nudge\nOUTCOME: skipped — on-device model unavailable\n---\n"_s;
    EXPECT_EQ(logText(), entry + entry);
    EXPECT_EQ(WittyStatus::logFilePath(), FileSessionLog::logsDirectory() + u"/witty.log"_s);
}

// A FIFO in the log's place: an entry is dropped at once instead of waiting
// for a reader (which held a worker thread, and the quit after it, for ever),
// and the FIFO stays; the operation goes on without its log.
TEST_F(WittyStatusTest, AFifoInPlaceOfTheLogIsNeverWaitedOn)
{
    const QString path = WittyStatus::logFilePath();
    // Nothing has been logged yet in this fresh workspace, so the directory may not exist and
    // mkfifo would fail without it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Opening a FIFO for writing normally blocks until a reader opens the other end, and here
    // there is none. The direct call to log() comes first, under the helper that checks for
    // blocking, before a whole operation runs on the same path.
    test::expectReturnsWithoutBlocking(
        path, [] { WittyStatus::log(u"nudge"_s, u"skipped"_s); }, "the one-liner log on a FIFO");
    standIn->available = SystemLanguageModel::Availability::unavailable;
    EXPECT_EQ(runTask(WittyStatus::appleIntelligenceNudge(model())), std::nullopt);
    struct stat status {};
    // lstat looks at the path itself and does not follow a link, so the check fails if the FIFO
    // was replaced by a regular file or by a link.
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST_F(WittyStatusTest, OnThisSystemTheCallersTakeTheFixedPathWithoutACall)
{
    // The premise of the whole test: where the system does support the model, the callers may take
    // the other path and the checks below would mean nothing.
    ASSERT_FALSE(SystemLanguageModel::isOperatingSystemSupported());
    standIn->reply = u"Herding tests…"_s;
    const QString line = runTask(WittyStatus::workingLine(u"fix the tests"_s, model()));
    EXPECT_TRUE(WittyStatus::fallbacks().contains(line)) << line.toStdString();
    // The narrator has no fixed line of its own to give; it returns nothing and leaves the choice
    // to its caller.
    const Agent::Narrator narrator = WittyStatus::emptyReplyNarrator(model());
    EXPECT_EQ(runTask(narrator(u"tests"_s)), std::nullopt);
    EXPECT_TRUE(standIn->requests.isEmpty());
    // Unlike an unavailable model, which logs a skipped attempt, this path makes no attempt and so
    // does not even create the log.
    EXPECT_FALSE(QFile::exists(WittyStatus::logFilePath()));
}

TEST(WittyStatusFixedLines, ListsAndFallbacks)
{
    // The size and both ends are pinned, so adding or removing a line means changing these numbers
    // too.
    EXPECT_EQ(WittyStatus::composerNudges().size(), 16);
    EXPECT_EQ(WittyStatus::composerNudges().first(), u"Roses are #FF0000, violets are #0000FF…"_s);
    EXPECT_EQ(WittyStatus::composerNudges().last(), u"Recursion joke: see 'recursion joke.'"_s);
    EXPECT_EQ(WittyStatus::fallbacks().size(), 15);
    EXPECT_EQ(WittyStatus::fallbacks().first(), u"Reticulating splines…"_s);
    EXPECT_EQ(WittyStatus::fallbacks().last(), u"Recursion: see recursion…"_s);
    EXPECT_TRUE(WittyStatus::composerNudges().contains(WittyStatus::randomNudge()));
    EXPECT_TRUE(WittyStatus::fallbacks().contains(WittyStatus::randomFallback()));

    // Drawn often enough that every line shows up.
    QSet<QString> greetings;
    QSet<QString> openers;
    // 19 characters repeated 40 times make 760, trailing space included. The fallback has to carry
    // the instruction whole, without cutting or trimming it.
    const QString instruction = u"Rename every file. "_s.repeated(40);
    // With six lines drawn evenly, the chance that a given one is missing after 400 draws is
    // (5/6)^400, about 1 in 10^31.
    for (int i = 0; i < 400; ++i) {
        greetings.insert(WittyStatus::greetingFallback(u"my app"_s));
        const QString comment = WittyStatus::cardWorkingCommentFallback(instruction);
        // Both ends are asserted first because the cut below relies on them.
        ASSERT_TRUE(comment.startsWith(u"⏳ "_s));
        ASSERT_TRUE(comment.endsWith(u" "_s + instruction));
        // Takes off the hourglass and its space in front, and the space and the instruction
        // behind. For "On it —" the comment has 2 + 7 + 1 + 760 = 770 characters, which leaves 7.
        openers.insert(comment.mid(2, comment.size() - 2 - instruction.size() - 1));
    }
    // Comparing whole sets works both ways: a line that never came up fails the test, and so does
    // one that is not listed.
    EXPECT_EQ(greetings, (QSet<QString>{u"Ready when you are."_s, u"Let's build something in my app."_s,
                                        u"Fresh session in my app — what's the plan?"_s,
                                        u"All set. What are we working on?"_s, u"Ready to dig into my app."_s,
                                        u"Clean slate. Let's make something great."_s}));
    EXPECT_EQ(openers, (QSet<QString>{u"On it —"_s, u"Digging in —"_s, u"Getting started —"_s,
                                      u"Rolling up my sleeves —"_s, u"Right, let's go —"_s, u"Picking this up —"_s}));
}

} // namespace
