/*
 * Turns a session's text into a few known category names by asking a helper model and filtering
 * its reply. tags() shortens the text, obtains the helper and passes both to viaModel(), which
 * sends the prompt and has matches() read the answer. Blank text, no helper and a failed reply all
 * give an empty list.
 */
#include "AppModel/Commands/SessionTagger.h"

#include "AppModel/Commands/SessionCategory.h"
#include "ModelKit/HelperReply.h"
#include "Support/Text.h"

#include <chrono>

using namespace Qt::StringLiterals;

namespace pellox::SessionTagger {

namespace {

constexpr std::chrono::seconds replyTimeout{60};

// Takes its arguments by value because the coroutine still needs them after it suspends.
QCoro::Task<QStringList> viaModel(QString content, std::shared_ptr<const ModelProvider> provider, QString model)
{
    ModelRequest request;
    request.model = std::move(model);
    request.messages = {ChatMessage{
        ChatMessage::Role::user,
        u"Classify this developer work session with 1 to 4 tags from this list ONLY:\n"_s + categories().join(u", "_s)
            + u".\nReply with the tags as a comma-separated list, most relevant first, nothing else.\n\nSession:\n"_s
            + content}};
    const HelperReply reply = co_await HelperReply::read(std::move(provider), std::move(request), replyTimeout);
    if (reply.failed())
        co_return QStringList{};
    co_return matches(reply.text);
}

} // namespace

const QStringList &categories()
{
    // Built once on first use, in the order of the enum's table.
    static const QStringList names = [] {
        QStringList list;
        for (const auto &entry : rawValues(SessionCategory{}))
            list.append(entry.text.toString());
        return list;
    }();
    return names;
}

QCoro::Task<QStringList> tags(QString content, SessionHelperFactory helper)
{
    const QString text = Text::leftGraphemes(content.trimmed(), contentCharacters);
    if (text.isEmpty())
        co_return QStringList{};
    // The helper is asked for only now, so blank text never causes a model to be set up.
    const std::optional<SessionHelperModel> model = helper ? helper() : std::nullopt;
    if (!model || !model->provider)
        co_return QStringList{};
    co_return co_await viaModel(text, model->provider, model->model);
}

QStringList matches(const QString &reply)
{
    // Cuts the reply into runs of letters and digits and keeps those that are categories:
    // "Debugging, back-end, API." gives "debugging" and "api", as neither "back" nor "end" is one.
    const QString lower = reply.toLower();
    QStringList kept;
    QString run;
    const auto close = [&] {
        if (!run.isEmpty() && categories().contains(run) && !kept.contains(run))
            kept.append(run);
        run.clear();
    };
    const QList<uint> codePoints = lower.toUcs4();
    for (const char32_t c : codePoints) {
        if (kept.size() >= maxTags)
            break;
        if (QChar::isLetterOrNumber(c))
            run += QString::fromUcs4(&c, 1);
        else
            close();
    }
    // The last word may have no separator after it to close it.
    if (kept.size() < maxTags)
        close();
    return kept;
}

QStringList dedupedCapped(const QStringList &names)
{
    // The first occurrence keeps its place; names are not checked against the categories.
    QStringList kept;
    for (const QString &name : names) {
        if (kept.size() >= maxTags)
            break;
        if (!kept.contains(name))
            kept.append(name);
    }
    return kept;
}

} // namespace pellox::SessionTagger
