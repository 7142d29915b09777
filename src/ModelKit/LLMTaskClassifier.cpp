/*
 * Picks a model tier for a task, with the heuristic as the fallback for a helper model. tier()
 * copies the classifier into a coroutine that rates the task locally, asks the helper only if
 * needed, and reads the answer with parseTier(). The local rating comes first, so each later way
 * out has a tier to return.
 */
#include "ModelKit/LLMTaskClassifier.h"

#include "ModelKit/HelperReply.h"
#include "ModelKit/ModelRouter.h"
#include "Support/Text.h"

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

QCoro::Task<ModelTier> classifyWithHelper(LLMTaskClassifier classifier, QString task)
{
    const TaskComplexity complexity = classifier.heuristic.classify(task);
    // Twelve words or fewer with no complex signal end here, so such requests cost no helper call
    // and no waiting.
    if (complexity == TaskComplexity::trivial)
        co_return ModelTier::minimal;
    const ModelTier fallback = ModelRouter::heuristicBaseTier(complexity);
    if (!classifier.helper)
        co_return fallback;

    ModelRequest request;
    request.model = classifier.helperModel;
    request.messages = {
        ChatMessage{ChatMessage::Role::system, LLMTaskClassifier::systemPrompt()},
        ChatMessage{ChatMessage::Role::user,
                    u"Task: "_s + Text::leftGraphemes(task, LLMTaskClassifier::maxTaskChars) + u"\n\nTier:"_s},
    };
    // Hitting the character limit is not a failure: the text read so far is still parsed. A
    // time-out or stream error does set the error, and then even a partial reply that names a tier
    // is ignored.
    const HelperReply reply = co_await HelperReply::read(classifier.helper, std::move(request), classifier.timeout,
                                                         LLMTaskClassifier::maxReplyChars);
    if (reply.failed())
        co_return fallback;
    co_return LLMTaskClassifier::parseTier(reply.text).value_or(fallback);
}

} // namespace

QString LLMTaskClassifier::systemPrompt()
{
    // The words offered here have to agree with label(), because parseTier() searches the reply
    // for those labels.
    return u"You rate how capable a model must be to handle a task well. Reply with EXACTLY ONE word — one of: "
           u"minimal, basic, standard, advanced, frontier.\n"
           u"- minimal: greetings, trivial Q&A, one-liners.\n"
           u"- basic: simple short tasks, a single easy step.\n"
           u"- standard: everyday coding/analysis, a few steps or tool calls, web lookups and browsing.\n"
           u"- advanced: multi-step reasoning, well-specified single-area refactors, careful debugging, images, "
           u"controlling desktop apps (opening apps, playing media, clicking, typing, screenshots).\n"
           u"- frontier: the hardest reasoning (architecture, concurrency and races, deep root-cause); tasks needing "
           u"real judgment calls (design choices, API shape, tradeoffs, ambiguous or underspecified requirements); "
           u"or changes likely to touch subtle interactions across multiple files or components.\n"
           u"Answer with only the single word."_s;
}

QCoro::Task<ModelTier> LLMTaskClassifier::tier(QString task) const
{
    // A copy runs the request, so the caller's value may go away meanwhile.
    return classifyWithHelper(*this, std::move(task));
}

std::optional<ModelTier> LLMTaskClassifier::parseTier(const QString &reply)
{
    const QString lower = reply.toLower();
    std::optional<ModelTier> earliest;
    qsizetype earliestAt = -1;
    for (ModelTier tier : allModelTiers()) {
        const qsizetype at = lower.indexOf(label(tier));
        // The position decides, not the order of allModelTiers(): in "Basic, maybe advanced" basic
        // stands at 0 and advanced at 13, so basic wins whichever is tried first.
        if (at >= 0 && (earliestAt < 0 || at < earliestAt)) {
            earliest = tier;
            earliestAt = at;
        }
    }
    return earliest;
}

} // namespace pellox
