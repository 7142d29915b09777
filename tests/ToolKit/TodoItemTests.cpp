#include "ToolKit/TodoItem.h"

#include "Support/Error.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace pellox;
using Status = TodoItem::Status;

TEST(TodoItem, StoredFormRoundTripsAndRejectsUnknownStatuses)
{
    const TodoItem withNote{"Add tests", Status::inProgress, "cover the edge cases"};
    const TodoItem withoutNote{"Ship", Status::completed, {}};
    EXPECT_EQ(QJsonDocument(withNote.toJson()).toJson(QJsonDocument::Compact),
              R"({"content":"Add tests","note":"cover the edge cases","status":"in_progress"})");
    EXPECT_FALSE(withoutNote.toJson().contains("note"));
    EXPECT_EQ(TodoItem::fromJson(withNote.toJson()), withNote);
    EXPECT_EQ(TodoItem::fromJson(withoutNote.toJson()), withoutNote);
    // Reading stored data is strict: an unknown status or a missing content throws, while the
    // tool's arguments turn "done" into pending.
    EXPECT_THROW(TodoItem::fromJson(QJsonObject{{"content", "x"}, {"status", "done"}}), DecodeError);
    EXPECT_THROW(TodoItem::fromJson(QJsonObject{{"status", "pending"}}), DecodeError);
}
