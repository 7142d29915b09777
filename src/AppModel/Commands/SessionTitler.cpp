/*
 * Asks a small helper model for a session title and turns its free-text reply into one. title()
 * cuts the request and checks that a provider is there, viaModel() sends a single user message and
 * awaits the reply, and sanitize() cleans or rejects the text. Each failure handled here ends in
 * an empty optional, so a caller has one "no title" case to deal with.
 */
#include "AppModel/Commands/SessionTitler.h"

#include "ModelKit/HelperReply.h"
#include "Support/Text.h"

#include <QStringList>
#include <array>
#include <chrono>

using namespace Qt::StringLiterals;

namespace pellox::SessionTitler {

namespace {

// A helper that never answers must not hold its task for ever.
constexpr std::chrono::seconds replyTimeout{60};

// Entries must stay lower case: sanitize() looks for them in the lower-cased line, so one with a
// capital would never match.
constexpr std::array<QStringView, 7> refusalPhrases{
    u"i'm sorry", u"i am sorry", u"i cannot", u"i can't", u"i apologize", u"cannot assist", u"can't assist",
};

QCoro::Task<std::optional<QString>> viaModel(QString request, std::shared_ptr<const ModelProvider> provider,
                                             QString model)
{
    ModelRequest modelRequest;
    modelRequest.model = std::move(model);
    modelRequest.messages = {ChatMessage{
        ChatMessage::Role::user,
        u"Write a short title (3 to 8 words) for a developer work session that starts with the request below — "
        u"like a short issue title. Reply with ONLY the title: no quotes, no trailing period, nothing else."
        u"\n\nRequest:\n"_s
            + request}};
    const HelperReply reply = co_await HelperReply::read(std::move(provider), std::move(modelRequest), replyTimeout);
    if (reply.failed())
        co_return std::nullopt;
    co_return sanitize(reply.text);
}

} // namespace

QCoro::Task<std::optional<QString>> title(QString request, SessionHelperFactory helper)
{
    const QString text = Text::leftGraphemes(request.trimmed(), requestCharacters);
    if (text.isEmpty())
        co_return std::nullopt;
    const std::optional<SessionHelperModel> model = helper ? helper() : std::nullopt;
    if (!model || !model->provider)
        co_return std::nullopt;
    co_return co_await viaModel(text, model->provider, model->model);
}

std::optional<QString> sanitize(const QString &reply)
{
    QString text = reply;
    // Fences go before the split, so a line that held nothing but a fence is empty and the loop
    // moves on to the title below it.
    text.remove(u"```"_s);
    QString line;
    for (const QString &candidate : text.split(u'\n', Qt::SkipEmptyParts)) {
        line = Text::trimBlanks(candidate);
        if (!line.isEmpty())
            break;
    }
    if (line.startsWith(u"title:"_s, Qt::CaseInsensitive))
        line = line.mid(6);
    if (line.startsWith(u"session title:"_s, Qt::CaseInsensitive))
        line = line.mid(14);
    line = Text::trimCharacters(line, u"\"'`*# ");
    while (line.endsWith(u'.'))
        line.chop(1);
    // A reply without a usable line arrives here empty and is rejected by the same test.
    if (Text::graphemeCount(line) < 3)
        return std::nullopt;
    const QString lower = line.toLower();
    for (const QStringView phrase : refusalPhrases) {
        if (lower.contains(phrase))
            return std::nullopt;
    }
    // The cut can fall just after a space, hence the second trim.
    return Text::trimBlanks(Text::leftGraphemes(line, titleCharacters));
}

} // namespace pellox::SessionTitler
