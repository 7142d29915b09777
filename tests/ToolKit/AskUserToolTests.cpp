/*
 * Drives AskUserTool from its JSON arguments to the text handed back to the model, with a scripted
 * Session in place of a window. toolFor wires the tool's callback to answerLater, which stores the
 * questions in the Session and yields its answers after a short timer; run waits for the tool's
 * coroutine through test::runTask. The callback holds a reference to the Session, so the Session
 * must outlive the tool. The tests then look at both ends: the parsed questions kept in asked, and
 * the ToolResult or ToolError that comes out.
 */
#include "ToolKit/AskUserTool.h"
#include "ToolKit/ToolDeclarations.h"
#include "support/RunTask.h"

#include <QCoroTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using Kind = UserQuestion::Kind;

namespace {

// The session's side: records what was asked and, after a turn of the event
// loop (as when the answer comes back from the window), gives the scripted answers.
struct Session {
    QList<UserAnswer> answers;
    // Has no value until the callback runs, so a test can tell a tool that asked nothing from one
    // that passed an empty list.
    std::optional<QList<UserQuestion>> asked;
};

// The questions come by value because a coroutine keeps its parameters in its own frame, so the
// list outlasts the suspension. The pointer is copied too and still reaches the caller's Session.
QCoro::Task<QList<UserAnswer>> answerLater(Session *session, QList<UserQuestion> questions)
{
    session->asked = questions;
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    co_return session->answers;
}

AskUserTool toolFor(Session &session)
{
    // The lambda forwards to a free coroutine instead of being one: captures live in the lambda
    // object, not in a coroutine's frame, and would be gone on resumption if that object had been
    // destroyed meanwhile.
    return AskUserTool([&session](QList<UserQuestion> questions) { return answerLater(&session, std::move(questions)); });
}

ToolResult run(AskUserTool &tool, const QString &arguments)
{
    // runTask finishes within this full expression, so the temporary ToolContext lives until the
    // result is ready. Asking needs no workspace, hence the made-up path.
    return test::runTask(tool.execute(arguments, ToolContext(u"/nonexistent-workspace"_s)));
}

UserAnswer answer(QStringList values)
{
    return UserAnswer{std::move(values), false};
}

// These three texts are compared whole with the tool's output, so a change of wording in the tool
// has to be repeated here. This one is expected when no usable question is left after parsing.
const QString noQuestion = u"[no question provided — proceed with your best judgment.]"_s;
// Expected for a single question that was dismissed, came back blank or got no answer; noAnswers
// takes its place when several questions were asked.
const QString noAnswer = u"[no answer — the user dismissed the question. Proceed with your best judgment, and "
                         u"state any assumption you make.]"_s;
const QString noAnswers = u"[no answers — the user dismissed the questions. Proceed with your best judgment, and "
                          u"state any assumption you make.]"_s;

} // namespace

TEST(AskUserTool, TurnsArgumentsIntoQuestions)
{
    // Leaves out the id, whose value is not fixed; the loop below checks ids on their own.
    struct Expected {
        QString prompt;
        Kind kind;
        QStringList options;
        bool allowCustom;
        std::optional<QString> placeholder;
    };
    struct Case {
        const char *name;
        QString arguments;
        QList<Expected> questions; // empty: ask is not called
    };
    // The rules these cases pin: kind is matched without regard to case, and an unknown one
    // becomes text. Blank options are dropped but kept ones are not trimmed, so " x " stays " x ".
    // A select whose options are all blank turns into text, and text carries no options. A
    // non-empty questions array wins over the top-level question.
    const Case cases[] = {
        {"top-level question", uR"({"question":"Which db?"})"_s, {{u"Which db?"_s, Kind::text, {}, false, {}}}},
        {"top-level select", uR"({"question":"Which?","kind":"select","options":["a"," ","b"],"allow_custom":true})"_s,
         {{u"Which?"_s, Kind::select, {u"a"_s, u"b"_s}, true, {}}}},
        {"mixed-case kind", uR"({"question":"Q","kind":"MultiSelect","options":[" x "]})"_s,
         {{u"Q"_s, Kind::multiselect, {u" x "_s}, false, {}}}},
        {"unknown kind", uR"({"question":"Q","kind":"radio","options":["x"]})"_s, {{u"Q"_s, Kind::text, {}, false, {}}}},
        {"select with blank options", uR"({"question":"Q","kind":"select","options":[""," \t"]})"_s,
         {{u"Q"_s, Kind::text, {}, false, {}}}},
        {"text drops options, keeps placeholder", uR"({"question":" Q ","options":["x"],"placeholder":"e.g. 3"})"_s,
         {{u" Q "_s, Kind::text, {}, false, u"e.g. 3"_s}}},
        {"questions array wins",
         uR"({"question":"ignored","questions":[{"question":"One"},{"question":"Two","kind":"select","options":["y","n"]}]})"_s,
         {{u"One"_s, Kind::text, {}, false, {}}, {u"Two"_s, Kind::select, {u"y"_s, u"n"_s}, false, {}}}},
        {"empty array falls back to the top level", uR"({"questions":[],"question":"Top"})"_s,
         {{u"Top"_s, Kind::text, {}, false, {}}}},
        {"blank prompts dropped", uR"({"questions":[{"question":"  \n"},{"question":"Kept"}]})"_s,
         {{u"Kept"_s, Kind::text, {}, false, {}}}},
        {"all blank", uR"({"questions":[{"question":" "}]})"_s, {}},
        {"nothing asked", u"{}"_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        session.answers = QList<UserAnswer>(c.questions.size(), answer({u"ok"_s}));
        AskUserTool tool = toolFor(session);
        const ToolResult result = run(tool, c.arguments);
        if (c.questions.isEmpty()) {
            EXPECT_FALSE(session.asked.has_value());
            EXPECT_EQ(result, ToolResult{.modelFacingText = noQuestion});
            continue;
        }
        // ASSERT, not EXPECT, here and on the sizes: the code after it dereferences asked and
        // indexes both lists, which is undefined behaviour if a question is missing.
        ASSERT_TRUE(session.asked.has_value());
        ASSERT_EQ(session.asked->size(), c.questions.size());
        for (qsizetype i = 0; i < c.questions.size(); ++i) {
            const UserQuestion &q = session.asked->at(i);
            const Expected &e = c.questions[i];
            EXPECT_EQ(q.prompt, e.prompt);
            EXPECT_EQ(q.kind, e.kind);
            EXPECT_EQ(q.options, e.options);
            EXPECT_EQ(q.allowCustom, e.allowCustom);
            EXPECT_EQ(q.placeholder, e.placeholder);
            EXPECT_FALSE(q.id.isNull());
        }
        // Ids must also differ within one call; "questions array wins" is the one case with two
        // questions to compare.
        if (c.questions.size() == 2) {
            EXPECT_NE(session.asked->at(0).id, session.asked->at(1).id);
        }
    }
}

TEST(AskUserTool, RendersTheAnswersForTheModel)
{
    const QString three = uR"({"questions":[{"question":"Name?"},{"question":"Colour?"},{"question":"Size?"}]})"_s;
    struct Case {
        const char *name;
        QString arguments;
        QList<UserAnswer> answers;
        QString expected;
    };
    // Values are joined with ", " after blank ones are dropped, so {"red", " ", "blue"} gives
    // "red, blue". Answers are matched to questions by position: one answer, Ada, to three
    // questions fills the first line and leaves [skipped] on the other two, which also adds the
    // closing note.
    const Case cases[] = {
        {"one question, two options", uR"({"question":"Pick"})"_s, {answer({u"red"_s, u" "_s, u"blue"_s})},
         u"The user answered: red, blue"_s},
        {"one question dismissed", uR"({"question":"Pick"})"_s, {UserAnswer::cancelledAnswer()}, noAnswer},
        {"one question, blank values", uR"({"question":"Pick"})"_s, {answer({u""_s, u"\t"_s})}, noAnswer},
        {"one question, no answer at all", uR"({"question":"Pick"})"_s, {}, noAnswer},
        {"second of three dismissed", three,
         {answer({u"Ada"_s}), UserAnswer::cancelledAnswer(), answer({u"L"_s, u"XL"_s})},
         u"The user answered:\n- Name? → Ada\n- Colour? → [skipped]\n- Size? → L, XL\n"
         u"(Items marked [skipped] weren't answered — use your best judgment there.)"_s},
        {"fewer answers than questions", three, {answer({u"Ada"_s})},
         u"The user answered:\n- Name? → Ada\n- Colour? → [skipped]\n- Size? → [skipped]\n"
         u"(Items marked [skipped] weren't answered — use your best judgment there.)"_s},
        {"all answered", three, {answer({u"Ada"_s}), answer({u"red"_s}), answer({u"S"_s})},
         u"The user answered:\n- Name? → Ada\n- Colour? → red\n- Size? → S"_s},
        {"all dismissed", three,
         {UserAnswer::cancelledAnswer(), UserAnswer::cancelledAnswer(), UserAnswer::cancelledAnswer()}, noAnswers},
        {"only blank values", three, {answer({u" "_s}), answer({}), answer({u""_s})}, noAnswers},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        // May hold fewer entries than there are questions, or none, so the tool has to cope with a
        // list shorter than the one it asked for.
        session.answers = c.answers;
        AskUserTool tool = toolFor(session);
        // Only the text is set: never an error, no outputs, previews or images.
        EXPECT_EQ(run(tool, c.arguments), ToolResult{.modelFacingText = c.expected});
    }
}

// A malformed call is an error, unlike a blank question, which yields the noQuestion text without
// throwing.
TEST(AskUserTool, BadArgumentsFailBeforeAnyQuestionIsShown)
{
    struct Case {
        QString arguments;
        // The exact message to expect, or nullopt where just the error kind is checked.
        std::optional<QString> description;
    };
    const Case cases[] = {
        {u"not json"_s, std::nullopt},
        {uR"({"questions":[{"kind":"text"}]})"_s, u"bad arguments: missing required argument 'question'"_s},
        {uR"({"question":42})"_s, std::nullopt},
        {uR"({"options":"a"})"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.toStdString());
        Session session;
        AskUserTool tool = toolFor(session);
        try {
            run(tool, c.arguments);
            // Reached when execute returns without throwing. ADD_FAILURE does not leave the loop,
            // so the check on asked still runs.
            ADD_FAILURE() << "accepted";
        } catch (const ToolError &error) {
            EXPECT_EQ(error.kind(), ToolError::Kind::badArguments);
            if (c.description) {
                EXPECT_EQ(error.description(), *c.description);
            }
        }
        EXPECT_FALSE(session.asked.has_value());
    }
}

TEST(AskUserTool, DeclaresItselfAsAnAutomaticNonEditingTool)
{
    Session session;
    const AskUserTool tool = toolFor(session);
    const ToolDeclaration declared = ToolDeclarations::askUser();
    EXPECT_EQ(tool.name(), u"ask_user"_s);
    EXPECT_EQ(tool.description(), declared.description);
    EXPECT_EQ(tool.parametersJSONSchema(), declared.parametersJSONSchema);
    EXPECT_EQ(tool.safetyClass(), SafetyClass::auto_);
    // The class must not depend on the question's text, even when it looks like a shell command.
    EXPECT_EQ(tool.safety(uR"({"question":"rm -rf?"})"_s), SafetyClass::auto_);
    EXPECT_FALSE(tool.isEdit());
    EXPECT_FALSE(tool.approvalSummary(u"{}"_s).has_value());

    EXPECT_EQ(toString(Kind::multiselect), u"multiselect"_s);
    EXPECT_EQ(userQuestionKindFromRawValue(u"select"_s), Kind::select);
    // This lookup is exact, whereas the tool accepts "MultiSelect" in its arguments, so the
    // folding of case does not happen in this function.
    EXPECT_EQ(userQuestionKindFromRawValue(u"Select"_s), std::nullopt);
}
