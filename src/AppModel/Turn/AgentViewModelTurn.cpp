// Sending a message and launching a turn. The turn itself (the agent, its
// events, the rows it streams) is run by the turn execution.
#include "AppModel/Session/AgentViewModel.h"

#include "ModelKit/ModelCatalog.h"

#include <QPointer>

namespace pellox {

using namespace Qt::StringLiterals;

QCoro::Task<> AgentViewModel::submit()
{
    const QString text = m_input.trimmed();
    if (text.startsWith(u'/')) {
        setInput(QString());
        handleCommand(text);
        co_return;
    }
    if (m_isRunning) {
        if (!text.isEmpty())
            askLiveStatus(text);
        co_return;
    }
    if (text.isEmpty() && m_attachments.isEmpty())
        co_return;
    QPointer<AgentViewModel> self(this);
    const bool ready = co_await ensureModelReady();
    if (!self || !ready)
        co_return;
    const QList<Attachment> attachments = self->m_attachments;
    self->setInput(QString());
    self->setAttachments({});
    QStringList images;
    QSet<Modality> required{Modality::text};
    const QString message = composedMessage(text, attachments);
    for (const Attachment &attachment : attachments) {
        if (attachment.imageDataURL) {
            images.append(*attachment.imageDataURL);
            required.insert(Modality::image);
        }
    }
    self->launchTurn(text, message, text, attachments, images, required);
}

QCoro::Task<bool> AgentViewModel::ensureModelReady()
{
    // A cloud model (or the automatic choice) needs its back-end's key.
    if (m_model == u"local"_s)
        co_return true;
    QPointer<AgentViewModel> self(this);
    const QString key = co_await apiKey(m_backend);
    if (!self)
        co_return false;
    if (!key.isEmpty())
        co_return true;
    TranscriptItem row;
    row.kind = TranscriptItem::Kind::setup;
    row.title = label(self->m_backend);
    row.body = u"Add an API key for %1 in Settings to start."_s.arg(label(self->m_backend));
    self->m_transcript->append(std::move(row));
    co_return false;
}

void AgentViewModel::launchTurn(QString displayBody, QString agentMessage, QString titleSeed,
                                QList<Attachment> attachments, QStringList images, QSet<Modality> required)
{
    noteTurnIntent();
    setTurnPromptTokens(0);
    setTurnCompletionTokens(0);
    setTurnSteps(0);
    setTurnCachedTokens(0);
    setTurnHasCacheInfo(false);
    setTurnCostUSD(0.0);
    setTurnSubagentPromptTokens(0);
    setTurnSubagentCompletionTokens(0);
    if (m_boardTurnContext)
        agentMessage += u"\n\n"_s + m_boardTurnContext();
    TranscriptItem row;
    row.kind = TranscriptItem::Kind::user;
    row.body = displayBody;
    row.attachments = attachments;
    m_transcript->append(std::move(row));
    setLastTurn(PendingTurn{std::move(displayBody), std::move(agentMessage), std::move(titleSeed),
                            std::move(attachments), std::move(images), std::move(required)});
}

} // namespace pellox
