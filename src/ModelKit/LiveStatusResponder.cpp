/*
 * Turns session state into a helper prompt and the helper's reply into text for the user. For a
 * question, snapshot() renders the state, prompt() frames it and answer() has HelperReply read the
 * reply; acknowledgment() frames the user's request instead and needs no state. Both send a single
 * user message without a character limit. They differ on failure: answer() reports it in its text,
 * while acknowledgment() throws if no usable text came.
 */
#include "ModelKit/LiveStatusResponder.h"

#include "ModelKit/HelperReply.h"
#include "ModelKit/TextSanitizer.h"
#include "Support/Error.h"
#include "Support/Text.h"

using namespace Qt::StringLiterals;

namespace pellox::LiveStatusResponder {

namespace {

QString promptHead()
{
    return u"You are the live status assistant for an AI coding session. The main agent is actively working RIGHT "
           u"NOW; you are a read-only side channel that answers the user's question from the live session state "
           u"below, WITHOUT interrupting or changing the run.\n\n"
           u"Answer concisely — 2 to 4 sentences, or a short list. Use ONLY the state below. If the answer isn't "
           u"there, say plainly what IS visible instead of guessing. Never invent file contents, tool results, or "
           u"progress that isn't shown. Speak in the present tense about what is happening now.\n\n"
           u"--- Live session state ---\n"_s;
}

// Closes the state block that promptHead() opens, so the question stands apart from session data
// that may itself contain sentences or questions.
QString promptTail()
{
    return u"\n--- End state ---\n\nUser's question: "_s;
}

QString acknowledgmentHead()
{
    return u"You are an AI coding assistant. The user just sent you this request:\n\n\""_s;
}

QString acknowledgmentTail()
{
    return u"\"\n\nWrite ONE sentence (maximum 25 words) acknowledging the request and summarizing briefly what "
           u"you're about to do.\nFor example: \"I'll explore the auth module, then refactor the token refresh "
           u"logic.\"\nNever attempt, judge, or refuse the request itself — it is not yours to do. Only acknowledge "
           u"it."_s;
}

// Trimming last lets both callers recognise a reply that is blank once stripped with a plain
// isEmpty().
QString cleaned(const QString &text)
{
    return TextSanitizer::stripInlineImages(text).trimmed();
}

ModelRequest oneMessageRequest(const QString &model, const QString &content)
{
    ModelRequest request;
    request.model = model;
    request.messages = {ChatMessage{ChatMessage::Role::user, content}};
    return request;
}

// A lane named scout can give "• scout [m1, basic tier] — running, 3 tool calls"; with 0 calls the
// count is left out.
QString laneEntry(const Lane &lane)
{
    QString entry = u"  • "_s + lane.name + u" ["_s + lane.model + u", "_s + lane.tier + u" tier] — "_s + lane.phase;
    if (lane.toolCalls >= 1)
        entry += u", "_s + QString::number(lane.toolCalls) + u" tool calls"_s;
    // The summary takes precedence over the last activity. The detail goes on an indented line of
    // its own, cut to 240 graphemes so that one lane cannot crowd out the others.
    const QString detail = (!lane.summary.isEmpty() ? lane.summary : lane.lastActivity).trimmed();
    if (!detail.isEmpty())
        entry += u"\n      "_s + Text::leftGraphemes(detail, 240);
    return entry;
}

} // namespace

// Apart from the sub-agents, an empty or absent field leaves no line, so the helper is not shown
// blank labels.
QString snapshot(const State &state)
{
    QStringList lines;
    if (!state.model.isEmpty())
        lines.append(u"Model: "_s + state.model);
    if (state.elapsed)
        lines.append(u"Running for: "_s + *state.elapsed);
    if (!state.activity.isEmpty())
        lines.append(u"Main agent: "_s + state.activity);
    if (!state.working.isEmpty())
        lines.append(u"Status line: "_s + state.working);
    // Having no lanes is stated outright, so the helper can answer a question about sub-agents
    // instead of finding nothing on them.
    if (state.lanes.isEmpty()) {
        lines.append(u"Sub-agents: none dispatched this turn."_s);
    } else {
        lines.append(u"Sub-agents ("_s + QString::number(state.lanes.size()) + u"):"_s);
        for (const Lane &lane : state.lanes)
            lines.append(laneEntry(lane));
    }
    if (!state.todos.isEmpty()) {
        lines.append(u"Plan:"_s);
        for (const QString &item : state.todos.mid(0, 20))
            lines.append(u"  "_s + item);
    }
    if (state.currentFile)
        lines.append(u"Current file: "_s + *state.currentFile);
    if (!state.edited.isEmpty())
        lines.append(u"Edited this turn: "_s + state.edited.mid(0, 15).join(u", "_s));
    if (!state.reading.isEmpty())
        lines.append(u"Read this turn: "_s + state.reading.mid(0, 15).join(u", "_s));
    return lines.join(u'\n');
}

QString prompt(const QString &question, const State &state)
{
    return promptHead() + snapshot(state) + promptTail() + question;
}

QCoro::Task<QString> answer(QString question, State state, std::shared_ptr<const ModelProvider> provider,
                            QString model, std::chrono::milliseconds timeout)
{
    const HelperReply reply =
        co_await HelperReply::read(std::move(provider), oneMessageRequest(model, prompt(question, state)), timeout);
    if (reply.failed()) {
        // A partial answer beats an error; it is shown as it came.
        if (!reply.text.isEmpty())
            co_return reply.text;
        // Reached only with no text at all, so the reason takes the place of the answer.
        co_return u"(couldn't reach the status model: "_s + describeError(reply.error) + u")"_s;
    }
    const QString text = cleaned(reply.text);
    co_return text.isEmpty() ? u"(no answer)"_s : text;
}

QCoro::Task<std::optional<QString>> acknowledgment(QString userPrompt, std::shared_ptr<const ModelProvider> provider,
                                                   QString model, std::chrono::milliseconds timeout)
{
    // Only the first 2000 graphemes of the request are quoted, which bounds the prompt while
    // leaving the instruction after it whole.
    const QString content = acknowledgmentHead() + Text::leftGraphemes(userPrompt, 2000) + acknowledgmentTail();
    const HelperReply reply = co_await HelperReply::read(std::move(provider), oneMessageRequest(model, content), timeout);
    const QString text = cleaned(reply.text);
    // Text is judged before the failure, so a sentence that arrived before a time-out is still
    // returned and the error is dropped.
    if (text.isEmpty()) {
        if (reply.failed())
            std::rethrow_exception(reply.error);
        co_return std::nullopt;
    }
    co_return text;
}

} // namespace pellox::LiveStatusResponder
