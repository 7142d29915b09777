/*
 * Offers the board operations as tools a model can call, each with a name, a description, a JSON
 * schema and a safety class. BoardTool::execute() is the common path: the subclass's operation()
 * turns the JSON arguments into a BoardOp, the handler given at construction carries it out, and
 * the answer becomes a ToolResult. The readers in the unnamed namespace check the arguments and
 * throw on bad ones, which execute() turns into an error result without calling the handler.
 * Whether a board, card or column exists is left to the handler.
 */
#include "BoardKit/BoardTools.h"

#include "BoardKit/BoardPaths.h"
#include "NotebookKit/JSONValue.h"
#include "Support/Error.h"

#include <QStringEncoder>

#include <cmath>
#include <exception>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

using Face = BoardTool::Face;

// What a schema property carries besides its type and description.
enum class Extra { none, stringItems, templateEnum };

// Name and description are pasted into the schema as they are, without JSON escaping, so they must
// not contain double quotes, backslashes or line breaks.
struct Property {
    QString name;
    QString type;
    Extra extra = Extra::none;
    QString description;
};

// The schema text laid out as the model has always been shown it: one
// property a line, no other white space.
QString schema(const QList<Property> &properties, const QStringList &required)
{
    // Builds the JSON by hand, which keeps the properties in the order given. The one property of
    // board_get becomes a line that starts with two spaces and
    // "board_id":{"type":"string","description": followed by its text.
    QStringList lines;
    for (const Property &property : properties) {
        QString line = u"  \""_s + property.name + u"\":{\"type\":\""_s + property.type + u'"';
        // The enum below repeats the ids of BoardTemplates::starterLibrary(), in the same order. A
        // template added there is not offered to the model until it is added here too.
        if (property.extra == Extra::stringItems)
            line += u",\"items\":{\"type\":\"string\"}"_s;
        else if (property.extra == Extra::templateEnum)
            line += u",\"enum\":[\"blank\",\"engineering\",\"product\",\"marketing\",\"design\",\"content\"]"_s;
        line += u",\"description\":\""_s + property.description + u"\"}"_s;
        lines.append(line);
    }
    QString text = u"{\"type\":\"object\",\"properties\":{\n"_s + lines.join(u",\n"_s) + u"\n}"_s;
    // Without required properties the member is left out altogether, as for board_list, where an
    // empty list is passed.
    if (!required.isEmpty()) {
        QStringList quoted;
        for (const QString &name : required)
            quoted.append(u'"' + name + u'"');
        text += u",\"required\":["_s + quoted.join(u',') + u']';
    }
    return text + u'}';
}

// Like the other face functions, builds its texts on the first call and returns the same object
// afterwards; the BoardTool constructor takes its fields from it.
const Face &boardListFace()
{
    static const Face face{
        .name = u"board_list"_s,
        .description = u"List the user's project boards (Kanban) — id, title, and card count for each. Call this first to discover boards before board_get/card_create. Pass include_archived:true to also list archived boards."_s,
        .safetyClass = SafetyClass::auto_,
        .schema = schema(
            {
                {u"include_archived"_s, u"boolean"_s, Extra::none, u"Also list archived boards (default false)"_s},
            },
            {}),
    };
    return face;
}

const Face &boardGetFace()
{
    static const Face face{
        .name = u"board_get"_s,
        .description = u"Get one board in full: its columns (in order, with any automation) and every card (id, title, target directory, queue/comment counts, truncated description). Use the board_id from board_list."_s,
        .safetyClass = SafetyClass::auto_,
        .schema = schema(
            {
                {u"board_id"_s, u"string"_s, Extra::none, u"The board's UUID (from board_list)"_s},
            },
            {u"board_id"_s}),
    };
    return face;
}

const Face &cardGetFace()
{
    static const Face face{
        .name = u"card_get"_s,
        .description = u"Get one card in full: its description, comment thread, pending @pellox queue, linked session, and recent activity. Use the card_id shown by board_get."_s,
        .safetyClass = SafetyClass::auto_,
        .schema = schema(
            {
                {u"card_id"_s, u"string"_s, Extra::none, u"The card's UUID (from board_get)"_s},
            },
            {u"card_id"_s}),
    };
    return face;
}

// The one face here in the gated class; the others are auto_. Its tool is also the one that
// defines approvalSummary(). The template list in the description is prose, separate from the
// schema's enum and from the library, so a change to the templates has to be made here as well.
const Face &boardCreateFace()
{
    static const Face face{
        .name = u"board_create"_s,
        .description = u"Create a NEW project board (Kanban) from a starter template and populate it with sane columns, per-column automation actions, and suggested skills — e.g. when the user asks mid-chat to \"make me a content board\". Pick a template that fits the work:\n  • blank — To Do / Doing / Done\n  • engineering — Backlog→In Review→Done, with a diff-review action + code-review skills\n  • product — Ideas→Shipped\n  • marketing — Ideas→Published, with a draft-review action\n  • design — Brief→Final\n  • content — Backlog→Published writing pipeline\nCards work in the board's linked directories; if you omit `directories`, the board links the current session's workspace. Skills default to the template's suggestions; pass `skills` to override. To ADD a card to an EXISTING board use card_create instead — call board_list first to check whether a suitable board already exists."_s,
        .safetyClass = SafetyClass::gated,
        .schema = schema(
            {
                {u"title"_s, u"string"_s, Extra::none, u"Board title"_s},
                {u"template"_s, u"string"_s, Extra::templateEnum, u"Starter template — sets columns, column actions, and suggested skills (default: blank)"_s},
                {u"directories"_s, u"array"_s, Extra::stringItems, u"Absolute paths cards may work in (default: the current session's workspace directory)"_s},
                {u"skills"_s, u"array"_s, Extra::stringItems, u"Skill names to attach (card sessions inherit them). Default: the template's suggested skills"_s},
            },
            {u"title"_s}),
    };
    return face;
}

// The defaults promised for column and target_dir are not filled in by the tool: CardCreateTool
// leaves both absent in the request, and CardOps::create() receives it that way.
const Face &cardCreateFace()
{
    static const Face face{
        .name = u"card_create"_s,
        .description = u"Create a card on a board — e.g. to spin off a discovered subtask, or to bulk-add cards from a brain-dump. Specify the board_id and a title; optionally a description, the column to place it in (by name; defaults to the first column), and a target directory (must be one of the board's linked dirs; defaults to the first)."_s,
        .safetyClass = SafetyClass::auto_,
        .schema = schema(
            {
                {u"board_id"_s, u"string"_s, Extra::none, u"The board's UUID"_s},
                {u"title"_s, u"string"_s, Extra::none, u"Card title"_s},
                {u"description"_s, u"string"_s, Extra::none, u"Card description (markdown)"_s},
                {u"column"_s, u"string"_s, Extra::none, u"Column name to place it in (default: first column)"_s},
                {u"target_dir"_s, u"string"_s, Extra::none, u"Directory the card works in (default: board's first linked dir)"_s},
            },
            {u"board_id"_s, u"title"_s}),
    };
    return face;
}

const Face &cardCommentFace()
{
    static const Face face{
        .name = u"card_comment"_s,
        .description = u"Add a comment to a card — leave a summary/handback of work you did, or a discussion note. Comments are visible to the user and feed the card's session on its next turn."_s,
        .safetyClass = SafetyClass::auto_,
        .schema = schema(
            {
                {u"card_id"_s, u"string"_s, Extra::none, u"The card's UUID"_s},
                {u"body"_s, u"string"_s, Extra::none, u"The comment text (markdown)"_s},
            },
            {u"card_id"_s, u"body"_s}),
    };
    return face;
}

// "Only the fields you want to change" works because CardUpdateTool leaves a field absent when its
// argument is missing.
const Face &cardUpdateFace()
{
    static const Face face{
        .name = u"card_update"_s,
        .description = u"Update a card's title, description, and/or labels. Pass only the fields you want to change."_s,
        .safetyClass = SafetyClass::auto_,
        .schema = schema(
            {
                {u"card_id"_s, u"string"_s, Extra::none, u"The card's UUID"_s},
                {u"title"_s, u"string"_s, Extra::none, u"New title"_s},
                {u"description"_s, u"string"_s, Extra::none, u"New description (markdown)"_s},
                {u"labels"_s, u"array"_s, Extra::stringItems, u"Replacement label set"_s},
            },
            {u"card_id"_s}),
    };
    return face;
}

const Face &cardMoveFace()
{
    static const Face face{
        .name = u"card_move"_s,
        .description = u"Move a card to another column (by name) — e.g. advance it to Review when the work is done. Every move is recorded on the card's activity trail. When you finish a card's work, post a card_comment summary and then card_move it to the appropriate next column."_s,
        .safetyClass = SafetyClass::auto_,
        .schema = schema(
            {
                {u"card_id"_s, u"string"_s, Extra::none, u"The card's UUID"_s},
                {u"to_column"_s, u"string"_s, Extra::none, u"Destination column name"_s},
            },
            {u"card_id"_s, u"to_column"_s}),
    };
    return face;
}

// The index promised here is the one BoardStoreHandler::reorder() uses: counted from 0 within the
// column, with numbers beyond either end pulled to that end.
const Face &cardReorderFace()
{
    static const Face face{
        .name = u"card_reorder"_s,
        .description = u"Reorder a card within its CURRENT column to a new position (0-based index into the column's ordered cards). Use this to re-prioritize cards inside a column without moving them to another column. `to_index` is the target slot after the reorder; 0 = top. No-op (not an error) if `to_index` equals the card's current position. Use board_get to see the current card order within a column."_s,
        .safetyClass = SafetyClass::auto_,
        .schema = schema(
            {
                {u"card_id"_s, u"string"_s, Extra::none, u"The card's UUID"_s},
                {u"to_index"_s, u"integer"_s, Extra::none, u"Target 0-based position within the card's current column (0 = top)"_s},
            },
            {u"card_id"_s, u"to_index"_s}),
    };
    return face;
}

// The tool does not check who created the card. It passes on the id alone, and the answer to the
// model is what CardOps::remove() returns to the handler.
const Face &cardDeleteFace()
{
    static const Face face{
        .name = u"card_delete"_s,
        .description = u"Delete a card from its board permanently. The card's description, comments, activity, and\nqueued work are removed. Use this for cards that are no longer needed — typically you'll\nwant to post a card_comment summary first if the card carried work. Requires a card_id.\n\nYou may only delete cards YOU created (via card_create) — not cards created by the user.\nIf the card was user-created, the delete is refused; use card_move to reorganize instead,\nor ask the user to delete it."_s,
        .safetyClass = SafetyClass::auto_,
        .schema = schema(
            {
                {u"card_id"_s, u"string"_s, Extra::none, u"The card's UUID"_s},
            },
            {u"card_id"_s}),
    };
    return face;
}


// The arguments object. Text that is not JSON fails with the decoder's own error.
JSONValue::Object argumentsObject(const QString &argumentsJSON)
{
    // A lone surrogate has no UTF-8 form; refuse rather than substitute.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    // encode() converts lazily, when its result is turned into a QByteArray. The explicit type is
    // therefore needed: with auto, hasError() would be asked before the conversion had run. The
    // Stateless flag makes half a surrogate pair at the end of the text an error too, where it
    // would otherwise be held back for a next call.
    const QByteArray utf8 = encoder.encode(argumentsJSON);
    if (encoder.hasError())
        throw BoardToolError::badArguments(u"non-utf8 arguments"_s);
    const JSONValue value = JSONValue::decode(utf8);
    // Valid JSON of another kind, such as [] or 5, is refused here.
    const JSONValue::Object *object = value.asObject();
    if (!object)
        throw BoardToolError::badArguments(u"expected a JSON object"_s);
    // Returns a copy, since `object` points into `value`, which ends with this function.
    return *object;
}

// The member readers: none trims or otherwise changes a text.
QUuid requireUUID(const JSONValue::Object &args, const QString &key)
{
    // The value is kept in a local, here and in the readers below, because the pointer taken from
    // it must not outlive it. A missing key, a value that is not a string and a text that is no id
    // end in the same error, which names the key.
    const JSONValue value = args.value(key);
    if (const QString *text = value.asString()) {
        if (const auto id = BoardPaths::idFromText(*text))
            return *id;
    }
    throw BoardToolError::badArguments(u"'"_s + key + u"' must be a board/card UUID string"_s);
}

QString requireString(const JSONValue::Object &args, const QString &key)
{
    const JSONValue value = args.value(key);
    // Only the empty text is refused; one made of spaces passes.
    if (const QString *text = value.asString(); text && !text->isEmpty())
        return *text;
    throw BoardToolError::badArguments(u"'"_s + key + u"' is required"_s);
}

// An empty text counts as not given.
std::optional<QString> optString(const JSONValue::Object &args, const QString &key)
{
    // A value of the wrong type also counts as not given, so a number sent as a title is ignored
    // and not reported.
    const JSONValue value = args.value(key);
    if (const QString *text = value.asString(); text && !text->isEmpty())
        return *text;
    return std::nullopt;
}

// The string elements of an array, others left out; anything but an array is not given.
std::optional<QStringList> optStrings(const JSONValue::Object &args, const QString &key)
{
    // An empty array is kept apart from a missing one: [] gives an empty list, a missing key gives
    // nothing. ["a", 3, "b"] gives a and b.
    const JSONValue value = args.value(key);
    const JSONValue::Array *array = value.asArray();
    if (!array)
        return std::nullopt;
    QStringList strings;
    for (const JSONValue &element : *array) {
        if (const QString *text = element.asString())
            strings.append(*text);
    }
    return strings;
}

bool flag(const JSONValue::Object &args, const QString &key)
{
    // Only a JSON true switches the flag on; the text "true" and a missing key both read as false.
    const JSONValue value = args.value(key);
    const bool *on = value.asBool();
    return on && *on;
}

qint64 integer(const JSONValue::Object &args, const QString &key)
{
    const JSONValue value = args.value(key);
    const double *number = value.asNumber();
    // 2^63 itself is a double, and the first one out of range.
    constexpr double limit = 9223372036854775808.0;
    // 2.0 passes as 2 and 2.5 is refused. NaN fails the first comparison because it differs from
    // itself, and the infinities fail the limits. -2^63 is allowed, as it is the lowest qint64.
    // These checks have to precede the cast, since converting a double outside the range is
    // undefined behaviour.
    if (!number || std::trunc(*number) != *number || *number < -limit || *number >= limit)
        throw BoardToolError::badArguments(u"'"_s + key + u"' must be an integer"_s);
    // Whole numbers beyond 2^53 may already have been rounded when they were read as a double:
    // 9007199254740993 arrives as 9007199254740992.
    return qint64(*number);
}

} // namespace

BoardTool::BoardTool(const Face &face, BoardOpHandler handler)
    : m_name(face.name)
    , m_description(face.description)
    , m_safetyClass(face.safetyClass)
    , m_schema(face.schema)
    , m_handler(std::move(handler))
{
}

// Takes its parameters by value because a coroutine keeps only its own copies while it is
// suspended; references could dangle by the time the handler answers.
QCoro::Task<ToolResult> BoardTool::execute(QString argumentsJSON, ToolContext context)
{
    // The "board error: " prefix marks bad arguments and exceptions. A refusal that the handler
    // returns as an answer is passed on in its own words.
    const auto failed = [](const QString &why) {
        return ToolResult::text(u"board error: "_s + why, {.isError = true});
    };
    // Held here: the answer may come after the caller has let the tool go.
    const BoardOpHandler handler = m_handler;
    // Asked for before the wait, because afterSuccess() needs this object, which may be gone
    // afterwards. From the co_await on, only locals are used.
    const QString successNote = afterSuccess();

    std::optional<BoardOp> op;
    // Parsing happens before the first suspension, so operation() can still use the object, and
    // bad arguments end the call with the handler not yet involved.
    try {
        op = operation(argumentsJSON, context);
    } catch (...) {
        co_return failed(describeError(std::current_exception()));
    }
    std::optional<BoardToolResult> answer;
    QString failure;
    try {
        // The request is moved out, so `op` must not be read after this. `answer` stays empty only
        // if the handler throws, and `failure` then holds the description.
        answer = co_await handler(std::move(*op));
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (!answer)
        co_return failed(failure);
    QString text = answer->text;
    // The note follows successful answers only, so a refused move does not tell the model to tick
    // off a step.
    if (!answer->isError)
        text += successNote;
    co_return ToolResult::text(text, {.isError = answer->isError});
}

BoardListTool::BoardListTool(BoardOpHandler handler)
    : BoardTool(boardListFace(), std::move(handler))
{
}

BoardOp BoardListTool::operation(const QString &argumentsJSON, const ToolContext &) const
{
    // Listing is harmless: arguments it cannot read ask for the plain list.
    JSONValue::Object args;
    // If parsing throws, `args` stays empty and the flag below reads as false. Only Error is
    // swallowed; other exceptions reach execute().
    try {
        args = argumentsObject(argumentsJSON);
    } catch (const Error &) {
    }
    return {BoardOp::List{.includeArchived = flag(args, u"include_archived"_s)}};
}

BoardGetTool::BoardGetTool(BoardOpHandler handler)
    : BoardTool(boardGetFace(), std::move(handler))
{
}

BoardOp BoardGetTool::operation(const QString &argumentsJSON, const ToolContext &) const
{
    // Without a readable object and a well-formed id this throws, so the handler does not see a
    // Get that lacks its board id.
    const JSONValue::Object args = argumentsObject(argumentsJSON);
    return {BoardOp::Get{.boardID = requireUUID(args, u"board_id"_s)}};
}

CardGetTool::CardGetTool(BoardOpHandler handler)
    : BoardTool(cardGetFace(), std::move(handler))
{
}

BoardOp CardGetTool::operation(const QString &argumentsJSON, const ToolContext &) const
{
    const JSONValue::Object args = argumentsObject(argumentsJSON);
    return {BoardOp::CardGet{.cardID = requireUUID(args, u"card_id"_s)}};
}

BoardCreateTool::BoardCreateTool(BoardOpHandler handler)
    : BoardTool(boardCreateFace(), std::move(handler))
{
}

BoardOp BoardCreateTool::operation(const QString &argumentsJSON, const ToolContext &context) const
{
    const JSONValue::Object args = argumentsObject(argumentsJSON);
    // Empty texts are dropped before the test for emptiness, so ["", "/work"] links /work alone,
    // while [""], [] and a missing argument fall back to the session's root.
    QStringList directories = optStrings(args, u"directories"_s).value_or(QStringList{});
    directories.removeAll(QString());
    if (directories.isEmpty())
        directories = {context.root};
    BoardOp::BoardCreate request{.linkedDirectories = directories};
    request.title = requireString(args, u"title"_s);
    request.templateID = optString(args, u"template"_s);
    // An empty array is passed on as an empty list, not as absent. BoardTemplates::instantiate()
    // takes that as no skills, where a missing argument takes the template's suggestions.
    request.skills = optStrings(args, u"skills"_s);
    return {request};
}

// Describes the request for approval without running it. Arguments that cannot be parsed give no
// summary rather than an error, and a missing title reads as "new board", although operation()
// would refuse it. A full summary reads: Create board "Blog" (content template) linking /a, /b.
std::optional<QString> BoardCreateTool::approvalSummary(const QString &argumentsJSON) const
{
    JSONValue::Object args;
    try {
        args = argumentsObject(argumentsJSON);
    } catch (const Error &) {
        return std::nullopt;
    }
    QString summary = u"Create board \""_s + optString(args, u"title"_s).value_or(u"new board"_s) + u"\" ("_s
        + optString(args, u"template"_s).value_or(u"blank"_s) + u" template)"_s;
    // Only directories named in the arguments are shown; the default root comes from the
    // ToolContext, which this method does not receive.
    if (const QStringList directories = optStrings(args, u"directories"_s).value_or(QStringList{}); !directories.isEmpty())
        summary += u" linking "_s + directories.join(u", "_s);
    return summary;
}

CardCreateTool::CardCreateTool(BoardOpHandler handler)
    : BoardTool(cardCreateFace(), std::move(handler))
{
}

BoardOp CardCreateTool::operation(const QString &argumentsJSON, const ToolContext &) const
{
    const JSONValue::Object args = argumentsObject(argumentsJSON);
    BoardOp::CardCreate request;
    request.boardID = requireUUID(args, u"board_id"_s);
    request.title = requireString(args, u"title"_s);
    // A missing description becomes an empty text, whereas column and target_dir stay absent so
    // that the code placing the card can tell "not given" from a name.
    request.description = optString(args, u"description"_s).value_or(QString());
    request.column = optString(args, u"column"_s);
    request.targetDir = optString(args, u"target_dir"_s);
    return {request};
}

CardCommentTool::CardCommentTool(BoardOpHandler handler)
    : BoardTool(cardCommentFace(), std::move(handler))
{
}

BoardOp CardCommentTool::operation(const QString &argumentsJSON, const ToolContext &) const
{
    const JSONValue::Object args = argumentsObject(argumentsJSON);
    BoardOp::CardComment request;
    request.cardID = requireUUID(args, u"card_id"_s);
    // The body has to be present and not empty, and it goes into the request with its white space
    // and markdown unchanged.
    request.body = requireString(args, u"body"_s);
    return {request};
}

CardUpdateTool::CardUpdateTool(BoardOpHandler handler)
    : BoardTool(cardUpdateFace(), std::move(handler))
{
}

BoardOp CardUpdateTool::operation(const QString &argumentsJSON, const ToolContext &) const
{
    const JSONValue::Object args = argumentsObject(argumentsJSON);
    BoardOp::CardUpdate request;
    request.cardID = requireUUID(args, u"card_id"_s);
    // An empty title or description reads as not given, so this request cannot ask for either to
    // be cleared. Labels differ: [] is passed on as an empty set, while a missing argument leaves
    // them absent.
    request.title = optString(args, u"title"_s);
    request.description = optString(args, u"description"_s);
    request.labels = optStrings(args, u"labels"_s);
    return {request};
}

CardMoveTool::CardMoveTool(BoardOpHandler handler)
    : BoardTool(cardMoveFace(), std::move(handler))
{
}

BoardOp CardMoveTool::operation(const QString &argumentsJSON, const ToolContext &) const
{
    const JSONValue::Object args = argumentsObject(argumentsJSON);
    BoardOp::CardMove request;
    request.cardID = requireUUID(args, u"card_id"_s);
    // Just a name at this point. BoardStoreHandler::move() looks it up among the titles of the
    // card's board, ignoring case, and refuses with the list of columns if none fits.
    request.toColumn = requireString(args, u"to_column"_s);
    return {request};
}

// Appended to the answer on a line of its own. It also follows the answer for a card that was
// already in the column, since the handler reports that as success.
QString CardMoveTool::afterSuccess() const
{
    return u"\nIf this move completes a step in your todo_write plan, mark it completed now, before ending the turn."_s;
}

CardReorderTool::CardReorderTool(BoardOpHandler handler)
    : BoardTool(cardReorderFace(), std::move(handler))
{
}

BoardOp CardReorderTool::operation(const QString &argumentsJSON, const ToolContext &) const
{
    const JSONValue::Object args = argumentsObject(argumentsJSON);
    BoardOp::CardReorder request;
    // Read before the card id, so if both are wrong the error speaks of to_index. Negative and too
    // large numbers pass here, because only the handler knows the column's length, and it clamps
    // them.
    request.toIndex = integer(args, u"to_index"_s);
    request.cardID = requireUUID(args, u"card_id"_s);
    return {request};
}

CardDeleteTool::CardDeleteTool(BoardOpHandler handler)
    : BoardTool(cardDeleteFace(), std::move(handler))
{
}

BoardOp CardDeleteTool::operation(const QString &argumentsJSON, const ToolContext &) const
{
    const JSONValue::Object args = argumentsObject(argumentsJSON);
    // Carries the id alone; the handler finds the board that holds the card.
    return {BoardOp::CardDelete{.cardID = requireUUID(args, u"card_id"_s)}};
}

namespace BoardTools {

// Each tool keeps its own copy of the handler. With one from BoardStoreHandler::asHandler() the
// copies share a single BoardStoreHandler, which lives as long as one of the tools does. A new
// tool class has to be added here to be part of the set.
QList<std::shared_ptr<Tool>> all(const BoardOpHandler &handler)
{
    return {
        std::make_shared<BoardListTool>(handler),   std::make_shared<BoardGetTool>(handler),
        std::make_shared<CardGetTool>(handler),     std::make_shared<BoardCreateTool>(handler),
        std::make_shared<CardCreateTool>(handler),  std::make_shared<CardCommentTool>(handler),
        std::make_shared<CardUpdateTool>(handler),  std::make_shared<CardMoveTool>(handler),
        std::make_shared<CardReorderTool>(handler), std::make_shared<CardDeleteTool>(handler),
    };
}

} // namespace BoardTools

} // namespace pellox
