#include "ToolKit/TodoWriteTool.h"
#include "support/RunTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QCoroTimer>
#include <gtest/gtest.h>

using namespace pellox;
using Status = TodoItem::Status;

namespace {

// The application's side of the tool: holds the current plan, and takes a turn
// of the event loop before accepting it, as the real view model does when it
// hops to the main thread.
struct Plan {
    // Stays empty until the first update, so a plan cleared to an empty list can be told from one
    // that was not stored at all.
    std::optional<QList<TodoItem>> items;
    int updates = 0;
};

// The list is taken by value because the coroutine suspends before using it; a reference could
// outlive the caller's list. The plan is only pointed to and must live until the task has
// finished.
QCoro::Task<> storePlan(Plan *plan, QList<TodoItem> items)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    plan->items = std::move(items);
    ++plan->updates;
}

struct Outcome {
    std::optional<ToolResult> result;
    std::optional<std::string> failure;
};

// Turns a ToolError into a value, so a test can look at success and failure alike. One of the two
// fields is set on return; an exception of another type passes through.
Outcome call(TodoWriteTool &tool, const QString &arguments)
{
    Outcome run;
    try {
        run.result = test::runTask(tool.execute(arguments, ToolContext("/nonexistent-workspace")));
    } catch (const ToolError &error) {
        run.failure = error.description().toStdString();
    }
    return run;
}

TEST(TodoWriteTool, ReplacesThePlanAndAnswersWithItsRendering)
{
    Plan plan;
    // The lambda is not a coroutine itself: it passes the pointer on and returns storePlan's task,
    // so nothing reads its capture after the suspension.
    TodoWriteTool tool([&plan](QList<TodoItem> items) { return storePlan(&plan, std::move(items)); });

    struct Case {
        const char *what;
        QString arguments;
        QList<TodoItem> plan;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"three statuses in order",
         R"({"todos":[{"content":"Write parser","status":"completed"},{"content":"Add tests","status":"in_progress"},)"
         R"({"content":"Ship","status":"pending"}]})",
         {{"Write parser", Status::completed, {}}, {"Add tests", Status::inProgress, {}}, {"Ship", Status::pending, {}}},
         "Task list (1/3 done):\n[x] Write parser\n[~] Add tests\n[ ] Ship"},
        {"blank items dropped, content and note trimmed, blank note dropped",
         R"({"todos":[{"content":"   ","status":"completed"},{"content":"\n Refactor \t","status":"pending",)"
         R"("note":"  \n "},{"content":"Verify","note":"  run ctest\nthen bench  "}]})",
         {{"Refactor", Status::pending, {}}, {"Verify", Status::pending, "run ctest\nthen bench"}},
         "Task list (0/2 done):\n[ ] Refactor\n[ ] Verify\n    ↳ run ctest\n      then bench"},
        {"statuses that are not exactly a raw value become pending",
         R"({"todos":[{"content":"a","status":"done"},{"content":"b","status":"Completed"},)"
         R"({"content":"c","status":"in progress"},{"content":"d"},{"content":"e","status":null}]})",
         {{"a", Status::pending, {}}, {"b", Status::pending, {}}, {"c", Status::pending, {}}, {"d", Status::pending, {}},
          {"e", Status::pending, {}}},
         "Task list (0/5 done):\n[ ] a\n[ ] b\n[ ] c\n[ ] d\n[ ] e"},
        {"several in progress and repeats are kept",
         R"({"todos":[{"content":"x","status":"in_progress"},{"content":"x","status":"in_progress","extra":1}]})",
         {{"x", Status::inProgress, {}}, {"x", Status::inProgress, {}}},
         "Task list (0/2 done):\n[~] x\n[~] x"},
        {"only blank items clear the plan", R"({"todos":[{"content":" \n"}]})", {}, "task list cleared"},
        {"an empty list clears the plan", R"({"todos":[]})", {}, "task list cleared"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // One plan serves all cases, so updates are counted from here. A rise of exactly one shows
        // that execute waited for the callback, since storePlan counts only after its sleep.
        const int before = plan.updates;
        const Outcome run = call(tool, c.arguments);
        ASSERT_TRUE(run.result) << run.failure.value_or("");
        EXPECT_EQ(run.result->modelFacingText.toStdString(), c.answer);
        EXPECT_EQ(*run.result, ToolResult::text(QString::fromStdString(c.answer)));
        EXPECT_EQ(plan.updates, before + 1);
        ASSERT_TRUE(plan.items);
        EXPECT_EQ(*plan.items, c.plan);
    }
}

TEST(TodoWriteTool, BadArgumentsFailAndLeaveThePlanAlone)
{
    Plan plan;
    TodoWriteTool tool([&plan](QList<TodoItem> items) { return storePlan(&plan, std::move(items)); });
    const std::vector<std::pair<QString, std::string>> cases = {
        {R"({"plan":[]})", "bad arguments: missing required argument 'todos'"},
        {R"({"todos":[{"status":"pending"}]})", "bad arguments: missing required argument 'content'"},
        {R"({"todos":"write tests"})", "bad arguments: wrong type for argument 'todos' — "},
        {R"({"todos":[{"content":"a","note":3}]})", "bad arguments: wrong type for argument 'todos.Index 0.note' — "},
    };
    for (const auto &[arguments, expected] : cases) {
        SCOPED_TRACE(arguments.toStdString());
        const Outcome run = call(tool, arguments);
        ASSERT_TRUE(run.failure);
        // Compares only the beginning, because the wrong-type messages go on after the dash with
        // details this test leaves open.
        EXPECT_EQ(run.failure->substr(0, expected.size()), expected);
    }
    EXPECT_EQ(plan.updates, 0);
}

TEST(TodoWriteTool, NeedsNoApprovalAndIsNoEdit)
{
    // These questions have to be answered without touching the plan, so no callback is supplied.
    TodoWriteTool tool(nullptr);
    EXPECT_EQ(tool.name(), "todo_write");
    EXPECT_EQ(tool.safety(R"({"todos":[]})"), SafetyClass::auto_);
    EXPECT_FALSE(tool.isEdit());
    EXPECT_EQ(tool.changePreview(R"({"todos":[]})", ToolContext("/tmp")), std::nullopt);
    EXPECT_EQ(tool.approvalSummary(R"({"todos":[]})"), std::nullopt);
}

} // namespace
