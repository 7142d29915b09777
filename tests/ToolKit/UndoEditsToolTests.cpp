#include "ToolKit/UndoEditsTool.h"
#include "support/RunTask.h"

#include <QCoroTimer>
#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

// The application's side: remembers the request and answers after a turn of the event loop.
QCoro::Task<QString> answer(std::shared_ptr<std::optional<UndoRequest>> seen, QString report, UndoRequest request)
{
    // Suspends before recording anything, so the tool has to await the task to get the report.
    // Taking the parameters by value keeps them alive in the coroutine across this pause.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    *seen = request;
    co_return report;
}

} // namespace

TEST(UndoEditsTool, HandsTheRequestToTheUndoFunction)
{
    struct Case {
        QString arguments;
        UndoRequest request;
        QString summary;
    };
    // A count of -2 becomes 0, and a missing author becomes "user", which the summary words as
    // "your". The file reaches the request but is not mentioned in the summary.
    const Case cases[] = {
        {u"{\"count\":-2}"_s, UndoRequest{.count = 0, .author = u"user"_s, .file = std::nullopt}, u"Undo the last 0 your edit(s)"_s},
        {u"{\"count\":3,\"author\":\"agent\",\"file\":\"a.txt\"}"_s,
         UndoRequest{.count = 3, .author = u"agent"_s, .file = u"a.txt"_s}, u"Undo the last 3 agent edit(s)"_s},
        {u"{\"count\":1,\"author\":\"user\"}"_s, UndoRequest{.count = 1, .author = u"user"_s, .file = std::nullopt},
         u"Undo the last 1 your edit(s)"_s},
    };
    for (const Case &c : cases) {
        auto seen = std::make_shared<std::optional<UndoRequest>>();
        UndoEditsTool tool([seen](UndoRequest request) { return answer(seen, u"Undid 1 edit(s): a.txt."_s, request); });
        const auto result = test::runTask(tool.execute(c.arguments, ToolContext(u"/nonexistent"_s)));
        EXPECT_EQ(result, ToolResult::text(u"Undid 1 edit(s): a.txt."_s));
        // An optional that was never filled is unequal to any request, so this also fails if the
        // undo function was not called.
        EXPECT_EQ(*seen, c.request);
        EXPECT_EQ(tool.approvalSummary(c.arguments), c.summary);
    }

    // An empty report is still a plain text result, not an error.
    UndoEditsTool quiet([](UndoRequest) -> QCoro::Task<QString> { co_return QString(); });
    EXPECT_EQ(test::runTask(quiet.execute(u"{\"count\":1}"_s, ToolContext(u"/nonexistent"_s))), ToolResult::text(QString()));
    // Without a count, execution throws, while the summary for a count of the wrong type is simply
    // absent.
    EXPECT_THROW(test::runTask(quiet.execute(u"{}"_s, ToolContext(u"/nonexistent"_s))), ToolError);
    EXPECT_FALSE(quiet.approvalSummary(u"{\"count\":\"x\"}"_s));
    EXPECT_EQ(quiet.name(), u"undo_edits"_s);
    EXPECT_TRUE(quiet.isEdit());
}
