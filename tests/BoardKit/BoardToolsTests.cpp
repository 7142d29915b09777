/*
 * Drives the board tools by name with a JSON argument string and checks the text and flags that
 * come back. The string is first turned into a BoardOp; arguments that cannot be read end there as
 * an error result, and the rest go through the handler to a real BoardStore in a temporary folder.
 * The tests hold that same store, so they can read back what a call wrote or put a broken file in
 * its way. In the long scenario near the end each step builds on the board and card made by the
 * steps before it.
 */
#include "BoardBuilders.h"

#include "BoardKit/BoardStoreHandler.h"
#include "BoardKit/BoardTools.h"
#include "Support/Ids.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

// Contains hex letters, so its lower-cased form is a different text for the same id. No board here
// holds a card with this id: the tests using it stop at the arguments or the operation.
const QString kCard = u"0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0"_s;

// Members are built in the order they are declared, and each needs the ones above it: the store
// takes its folder from the workspace and the tools take the store. They are destroyed in reverse,
// so the workspace outlives the store and the tools.
class BoardToolsTest : public ::testing::Test {
protected:
    TempWorkspace workspace;
    std::shared_ptr<BoardStore> store =
        std::make_shared<BoardStore>(BoardStore::Options{.directory = workspace.path(u"boards"_s)});
    QList<std::shared_ptr<Tool>> tools = BoardTools::all(BoardStoreHandler::make(store)->asHandler());
    ToolContext context{workspace.path(u"project"_s)};

    // The cast is unchecked and relies on BoardTools::all returning nothing but BoardTool objects.
    // A name that is not found throws, so a misspelt name fails the test instead of giving a null
    // tool.
    BoardTool &tool(const QString &name)
    {
        for (const auto &t : tools) {
            if (t->name() == name)
                return static_cast<BoardTool &>(*t);
        }
        throw std::runtime_error("no such tool");
    }

    // Takes the whole path, from parsing through the handler to the store, and runs the task to
    // its end so that tests can check a plain result.
    ToolResult call(const QString &name, const QString &arguments)
    {
        return runTask(tool(name).execute(arguments, context));
    }

    // Stops after parsing: the operation is returned for comparison and the store is not touched.
    BoardOp op(const QString &name, const QString &arguments) { return tool(name).operation(arguments, context); }
};

TEST_F(BoardToolsTest, TenToolsWithTheirFacesInOrder)
{
    QStringList names;
    for (const auto &t : tools) {
        names.append(t->name());
        // board_create is the one tool that is gated, and the next check holds that empty
        // arguments do not change a tool's class.
        EXPECT_EQ(t->safetyClass(), t->name() == u"board_create"_s ? SafetyClass::gated : SafetyClass::auto_);
        EXPECT_EQ(t->safety(u"{}"_s), t->safetyClass());
        EXPECT_FALSE(t->isEdit());
        EXPECT_FALSE(t->changePreview(u"{}"_s, context).has_value());
        // Every schema is a JSON object whose required names are among its properties.
        const QJsonObject schema = QJsonDocument::fromJson(t->parametersJSONSchema().toUtf8()).object();
        // Also catches a schema that is not valid JSON: it would parse to an empty object, whose
        // type reads as an empty string.
        EXPECT_EQ(schema[u"type"_s].toString(), u"object"_s) << t->name().toStdString();
        // A schema without "required", such as that of board_list, gives an empty array here and
        // passes.
        for (const QJsonValue &required : schema[u"required"_s].toArray())
            EXPECT_TRUE(schema[u"properties"_s].toObject().contains(required.toString()));
    }
    EXPECT_EQ(names, (QStringList{u"board_list"_s, u"board_get"_s, u"card_get"_s, u"board_create"_s, u"card_create"_s,
                                  u"card_comment"_s, u"card_update"_s, u"card_move"_s, u"card_reorder"_s,
                                  u"card_delete"_s}));
    // Compared character by character, line breaks included, so a change in the schema's layout
    // alone fails as well.
    EXPECT_EQ(tool(u"board_list"_s).parametersJSONSchema(),
              u"{\"type\":\"object\",\"properties\":{\n  \"include_archived\":{\"type\":\"boolean\",\"description\":\"Also list archived boards (default false)\"}\n}}"_s);
    EXPECT_EQ(tool(u"card_delete"_s).parametersJSONSchema(),
              u"{\"type\":\"object\",\"properties\":{\n  \"card_id\":{\"type\":\"string\",\"description\":\"The card's UUID\"}\n},\"required\":[\"card_id\"]}"_s);
    EXPECT_TRUE(tool(u"board_create"_s).parametersJSONSchema().contains(
        u"\"template\":{\"type\":\"string\",\"enum\":[\"blank\",\"engineering\",\"product\",\"marketing\",\"design\",\"content\"],\"description\":"_s));
    EXPECT_TRUE(tool(u"board_create"_s).parametersJSONSchema().contains(
        u"\"directories\":{\"type\":\"array\",\"items\":{\"type\":\"string\"},\"description\":"_s));
    EXPECT_TRUE(tool(u"card_delete"_s).description().startsWith(u"Delete a card from its board permanently. The card's description, comments, activity, and\nqueued work"_s));
}

TEST_F(BoardToolsTest, ArgumentErrorsReachTheModelAsBoardErrors)
{
    struct Case {
        QString tool;
        QString arguments;
        QString expected;
    };
    // Several rows fix finer rules. A UUID in braces is refused, though QUuid itself would read
    // it. A lone surrogate (0xD800) has no UTF-8 form. A value of the wrong type counts as
    // missing, as with "to_column":3. The first card_reorder row lacks card_id too, yet the error
    // names to_index, so that one is checked first. 9223372036854775808 is 2^63, one more than a
    // signed 64-bit integer holds.
    const Case cases[] = {
        {u"board_get"_s, u"{\"board_id\":\"nope\"}"_s, u"board error: bad arguments: 'board_id' must be a board/card UUID string"_s},
        {u"board_get"_s, u"[1]"_s, u"board error: bad arguments: expected a JSON object"_s},
        {u"board_get"_s, u"\"text\""_s, u"board error: bad arguments: expected a JSON object"_s},
        {u"card_get"_s, u"{\"card_id\":7}"_s, u"board error: bad arguments: 'card_id' must be a board/card UUID string"_s},
        {u"card_get"_s, u"{\"card_id\":\"{"_s + kCard + u"}\"}"_s, u"board error: bad arguments: 'card_id' must be a board/card UUID string"_s},
        {u"card_delete"_s, QString(QChar(0xD800)), u"board error: bad arguments: non-utf8 arguments"_s},
        {u"card_create"_s, u"{\"board_id\":\""_s + kCard + u"\",\"title\":\"\"}"_s, u"board error: bad arguments: 'title' is required"_s},
        {u"card_create"_s, u"{\"title\":\"x\"}"_s, u"board error: bad arguments: 'board_id' must be a board/card UUID string"_s},
        {u"card_comment"_s, u"{\"card_id\":\""_s + kCard + u"\"}"_s, u"board error: bad arguments: 'body' is required"_s},
        {u"card_move"_s, u"{\"card_id\":\""_s + kCard + u"\",\"to_column\":3}"_s, u"board error: bad arguments: 'to_column' is required"_s},
        {u"card_reorder"_s, u"{\"to_index\":2.5}"_s, u"board error: bad arguments: 'to_index' must be an integer"_s},
        {u"card_reorder"_s, u"{\"to_index\":\"2\",\"card_id\":\""_s + kCard + u"\"}"_s, u"board error: bad arguments: 'to_index' must be an integer"_s},
        {u"card_reorder"_s, u"{\"to_index\":9223372036854775808}"_s, u"board error: bad arguments: 'to_index' must be an integer"_s},
        {u"board_create"_s, u"{\"directories\":[\"/a\"]}"_s, u"board error: bad arguments: 'title' is required"_s},
    };
    for (const Case &c : cases) {
        const ToolResult result = call(c.tool, c.arguments);
        EXPECT_EQ(result.modelFacingText, c.expected) << c.tool.toStdString() << " " << c.arguments.toStdString();
        EXPECT_TRUE(result.isError);
        EXPECT_FALSE(result.isRecoverableError);
    }
    // Text that is not JSON: the decoder's own words after the prefix.
    const ToolResult notJson = call(u"card_get"_s, u"{card"_s);
    EXPECT_TRUE(notJson.isError);
    EXPECT_TRUE(notJson.modelFacingText.startsWith(u"board error: "_s));
    EXPECT_FALSE(notJson.modelFacingText.startsWith(u"board error: bad arguments"_s));
    // The board_create row above would have left a board here had it got through without its
    // title.
    EXPECT_TRUE(store->list(false).isEmpty()); // nothing reached the handler
}

TEST_F(BoardToolsTest, ArgumentsBecomeTheirOperations)
{
    const QUuid card(kCard);
    struct Case {
        QString tool;
        QString arguments;
        BoardOp expected;
    };
    const QString root = context.root;
    // board_list never fails on its arguments: text that is not JSON, or "true" as a string, gives
    // the default. Elsewhere an empty optional string counts as absent, while an empty list stays
    // a list, so "labels":[] differs from no labels. Entries that are not strings are dropped:
    // ["a",3,"b",""] becomes a, b and an empty label. Directories lose empty entries too, and
    // ["",4] has none left, so the context's root is used. Spaces, unknown template names and
    // negative indexes pass through unchanged.
    const Case cases[] = {
        {u"board_list"_s, u"{}"_s, {BoardOp::List{}}},
        {u"board_list"_s, u"not json"_s, {BoardOp::List{}}},
        {u"board_list"_s, u"{\"include_archived\":\"true\"}"_s, {BoardOp::List{}}},
        {u"board_list"_s, u"{\"include_archived\":true}"_s, {BoardOp::List{.includeArchived = true}}},
        {u"card_get"_s, u"{\"card_id\":\""_s + kCard.toLower() + u"\"}"_s, {BoardOp::CardGet{.cardID = card}}},
        {u"card_create"_s, u"{\"board_id\":\""_s + kCard + u"\",\"title\":\"   \",\"description\":\"\",\"column\":\"\",\"target_dir\":\"\",\"extra\":1}"_s,
         {BoardOp::CardCreate{.boardID = card, .title = u"   "_s}}},
        {u"card_update"_s, u"{\"card_id\":\""_s + kCard + u"\",\"title\":\"\",\"labels\":[]}"_s,
         {BoardOp::CardUpdate{.cardID = card, .labels = QStringList{}}}},
        {u"card_update"_s, u"{\"card_id\":\""_s + kCard + u"\",\"labels\":[\"a\",3,\"b\",\"\"]}"_s,
         {BoardOp::CardUpdate{.cardID = card, .labels = QStringList{u"a"_s, u"b"_s, u""_s}}}},
        {u"board_create"_s, u"{\"title\":\"T\",\"directories\":[\"\",4]}"_s,
         {BoardOp::BoardCreate{.title = u"T"_s, .linkedDirectories = {root}}}},
        {u"board_create"_s, u"{\"title\":\"T\",\"directories\":[\"/a\",\"\"],\"skills\":[],\"template\":\"kanban\"}"_s,
         {BoardOp::BoardCreate{.title = u"T"_s, .templateID = u"kanban"_s, .linkedDirectories = {u"/a"_s}, .skills = QStringList{}}}},
        {u"card_reorder"_s, u"{\"card_id\":\""_s + kCard + u"\",\"to_index\":2.0}"_s, {BoardOp::CardReorder{.cardID = card, .toIndex = 2}}},
        {u"card_reorder"_s, u"{\"card_id\":\""_s + kCard + u"\",\"to_index\":-1}"_s, {BoardOp::CardReorder{.cardID = card, .toIndex = -1}}},
        {u"card_move"_s, u"{\"card_id\":\""_s + kCard + u"\",\"to_column\":\" Done \"}"_s, {BoardOp::CardMove{.cardID = card, .toColumn = u" Done "_s}}},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(op(c.tool, c.arguments) == c.expected) << c.tool.toStdString() << " " << c.arguments.toStdString();
}

TEST_F(BoardToolsTest, ApprovalSummaryOfBoardCreate)
{
    const BoardTool &create = tool(u"board_create"_s);
    EXPECT_EQ(create.approvalSummary(u"{}"_s), u"Create board \"new board\" (blank template)"_s);
    EXPECT_EQ(create.approvalSummary(u"{\"title\":\"Blog\",\"template\":\"content\",\"directories\":[\"/a\",\"\",\"/b\"]}"_s),
              u"Create board \"Blog\" (content template) linking /a, , /b"_s);
    // Arguments that cannot be parsed give no summary rather than an exception; card_create gives
    // none even for valid JSON.
    EXPECT_EQ(create.approvalSummary(u"nope"_s), std::nullopt);
    EXPECT_EQ(tool(u"card_create"_s).approvalSummary(u"{}"_s), std::nullopt);
}

TEST_F(BoardToolsTest, ATurnCreatesMovesAndFinishesCardsThroughTheTools)
{
    ASSERT_EQ(call(u"board_list"_s, u"{}"_s).modelFacingText,
              u"No boards yet. Create one with card_create after a board exists, or tell the user to make a board in the Boards sidebar."_s);
    const ToolResult created = call(u"board_create"_s, u"{\"title\":\"Launch\",\"template\":\"blank\"}"_s);
    // Ends the test on failure, because the next line takes the first board in the list.
    ASSERT_FALSE(created.isError) << created.modelFacingText.toStdString();
    const QUuid boardID = store->list(false).at(0).id;
    // The call named no directories, so the board is linked to the context's root.
    EXPECT_EQ(store->load(boardID)->linkedDirectories, QStringList{context.root});

    // Holds the key and value without braces, so each call below can add further arguments before
    // closing the object.
    const QString boardArg = u"\"board_id\":\""_s + Ids::uuidText(boardID) + u'"';
    const ToolResult card = call(u"card_create"_s, u"{"_s + boardArg + u",\"title\":\"Ship\",\"description\":\"Do it\"}"_s);
    ASSERT_FALSE(card.isError) << card.modelFacingText.toStdString();
    const QString cardID = Ids::uuidText(store->load(boardID)->cards.at(0).id);
    const QString cardArg = u"\"card_id\":\""_s + cardID + u'"';

    EXPECT_TRUE(call(u"board_get"_s, u"{"_s + boardArg + u"}"_s).modelFacingText.contains(u"• Ship (id "_s + cardID));
    EXPECT_EQ(call(u"card_comment"_s, u"{"_s + cardArg + u",\"body\":\"Shipped it.\"}"_s).modelFacingText,
              u"Commented on \"Ship\"."_s);
    const ToolResult moved = call(u"card_move"_s, u"{"_s + cardArg + u",\"to_column\":\"Done\"}"_s);
    // The reminder about the plan is part of the tool's text and comes only after a move that
    // succeeded.
    EXPECT_EQ(moved.modelFacingText, u"Moved \"Ship\": To Do → Done.\nIf this move completes a step in your todo_write plan, mark it completed now, before ending the turn."_s);
    EXPECT_FALSE(moved.isError);
    // A refused move gets no note.
    const ToolResult refused = call(u"card_move"_s, u"{"_s + cardArg + u",\"to_column\":\"Shipped\"}"_s);
    // The refusal lists the columns by title, so the caller can choose a valid one; they are the
    // three of the blank template.
    EXPECT_EQ(refused.modelFacingText, u"No column \"Shipped\" on this board. Columns: To Do, Doing, Done"_s);
    EXPECT_TRUE(refused.isError);
    EXPECT_TRUE(call(u"card_get"_s, u"{"_s + cardArg + u"}"_s).modelFacingText.contains(u"Column: Done"_s));
    EXPECT_EQ(call(u"card_update"_s, u"{"_s + cardArg + u"}"_s).modelFacingText, u"No changes specified."_s);
    // The board's only card is alone in Done, so index 3 is brought down to the last position, 0,
    // where the card already is.
    EXPECT_EQ(call(u"card_reorder"_s, u"{"_s + cardArg + u",\"to_index\":3}"_s).modelFacingText,
              u"Card is already at position 0."_s);
    EXPECT_FALSE(call(u"card_delete"_s, u"{"_s + cardArg + u"}"_s).isError);
    EXPECT_TRUE(store->load(boardID)->cards.isEmpty());
}

TEST_F(BoardToolsTest, AFailingStoreIsReportedNotThrown)
{
    const QUuid boardID = QUuid::createUuid();
    // Written directly, not through the store, under the name the store gives this board's file,
    // so that board_get finds it and fails to decode it.
    QFile file(store->location() + u'/' + Ids::uuidText(boardID) + u".json"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{ broken");
    // Closing flushes the buffered bytes, so the tool reads the broken text and not an empty file.
    file.close();
    const ToolResult result = call(u"board_get"_s, u"{\"board_id\":\""_s + Ids::uuidText(boardID) + u"\"}"_s);
    EXPECT_TRUE(result.isError);
    // After the prefix the message begins with the store's folder, so the reader can tell which
    // file is damaged.
    EXPECT_TRUE(result.modelFacingText.startsWith(u"board error: "_s + store->location())) << result.modelFacingText.toStdString();
}

} // namespace
