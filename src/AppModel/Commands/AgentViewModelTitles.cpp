// Session titles and tags: the helper model's title for a first request, the
// user's rename, and the tags recomputed after every turn.
#include "AppModel/Session/AgentViewModel.h"

#include "AppModel/Commands/SessionHelperModel.h"
#include "AppModel/Commands/SessionTagger.h"
#include "AppModel/Commands/SessionTitler.h"
#include "Support/Text.h"

#include <QPointer>
#include <algorithm>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// What the tagger reads of the session: the last six user messages and the
// start of the last reply.
constexpr qsizetype taggedUserMessages = 6;
constexpr qsizetype taggedReplyCharacters = 400;

SessionHelperFactory helperFactory(Backend backend, QString apiKey, ProviderFactory::Environment environment)
{
    return [backend, apiKey = std::move(apiKey), environment = std::move(environment)] {
        return SessionHelperModel::make(backend, apiKey, environment);
    };
}

// The key is read off the GUI thread; a title the user or a later step set
// meanwhile is never replaced.
QCoro::Task<> titleTask(QPointer<AgentViewModel> self, QString prompt, QString seed, Backend backend,
                        ProviderFactory::Environment environment)
{
    const QString key = co_await AgentViewModel::apiKey(backend);
    if (!self)
        co_return;
    const std::optional<QString> title =
        co_await SessionTitler::title(std::move(prompt), helperFactory(backend, key, std::move(environment)));
    if (!self || !title || *title == seed || self->sessionTitle() != seed)
        co_return;
    self->rename(*title);
}

} // namespace

void AgentViewModel::generateSessionTitle(const QString &prompt, const QString &seed)
{
    titleTask(QPointer<AgentViewModel>(this), prompt, seed, m_backend, m_providerEnvironment); // nobody waits for it
}

void AgentViewModel::rename(const QString &to)
{
    const QString title = to.trimmed();
    if (title.isEmpty() || title == m_sessionTitle || m_isReadOnly)
        return;
    setSessionTitle(title);
    storeRenamedTitle();
}

QString AgentViewModel::taggingContent() const
{
    QStringList lines{m_sessionTitle};
    const QList<TranscriptItem> &rows = m_transcript->items();
    QStringList users;
    for (auto row = rows.crbegin(); row != rows.crend() && users.size() < taggedUserMessages; ++row) {
        if (row->kind == TranscriptItem::Kind::user)
            users.prepend(row->body);
    }
    lines.append(users);
    const auto reply = std::find_if(rows.crbegin(), rows.crend(), [](const TranscriptItem &row) {
        return row.kind == TranscriptItem::Kind::assistant;
    });
    if (reply != rows.crend() && !reply->body.isEmpty())
        lines.append(Text::leftGraphemes(reply->body, taggedReplyCharacters));
    return lines.join(u'\n');
}

QCoro::Task<> AgentViewModel::tagSession()
{
    const QString content = taggingContent();
    if (content.isEmpty())
        co_return;
    QPointer<AgentViewModel> self(this);
    const Backend backend = m_backend;
    const ProviderFactory::Environment environment = m_providerEnvironment;
    const QString key = co_await apiKey(backend);
    if (!self)
        co_return;
    const QStringList tags = co_await SessionTagger::tags(content, helperFactory(backend, key, environment));
    if (!self || tags.isEmpty() || tags == self->m_sessionTags)
        co_return;
    self->setSessionTags(tags);
    co_await self->persist(false);
}

} // namespace pellox
