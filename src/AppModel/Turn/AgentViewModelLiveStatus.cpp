// Questions typed while a turn runs: answered beside the turn, in aside rows,
// by a small helper model from a snapshot of what the session shows. The
// turn is neither paused nor told.
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/SubagentLane.h"
#include "AppModel/Turn/LiveStatusSnapshot.h"
#include "ModelKit/LiveStatusResponder.h"
#include "ModelKit/MLXModel.h"
#include "ModelKit/MLXModelProvider.h"
#include "ModelKit/ModelCatalog.h"

#include <QFileInfo>
#include <QPointer>
#include <algorithm>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

constexpr int helperMaxTokens = 256;

QString lastPathComponent(const QString &path)
{
    return QFileInfo(path).fileName();
}

// The last row of `kind`, searched from the end; only the latest counts, even an empty one.
const TranscriptItem *latestRow(const QList<TranscriptItem> &rows, TranscriptItem::Kind kind)
{
    const auto found = std::find_if(rows.crbegin(), rows.crend(), [kind](const TranscriptItem &row) {
        return row.kind == kind;
    });
    return found == rows.crend() ? nullptr : &*found;
}

QCoro::Task<> answerLiveStatus(QPointer<AgentViewModel> self, QUuid answerRow, QString question,
                               LiveStatusResponder::State state, Backend backend,
                               ProviderFactory::Environment environment)
{
    if (!self)
        co_return;
    // The key is read off the GUI thread.
    const QString key = co_await AgentViewModel::apiKey(backend);
    if (!self)
        co_return;
    std::shared_ptr<const ModelProvider> provider;
    QString model;
    if (std::shared_ptr<const MLXModelProvider> local = MLXModel::readyProvider(helperMaxTokens)) {
        provider = std::move(local);
        model = u"local"_s;
    } else if (!key.isEmpty()) {
        model = ModelCatalog::bestModel(backend, ModelTier::minimal, {Modality::text}, true, false, 0, {});
        provider = ProviderFactory::makeCloud(model, backend, key, std::nullopt, std::nullopt, environment);
    }
    if (!provider) {
        self->setAside(answerRow, LiveStatusSnapshot::needsModelText.toString());
        co_return;
    }
    const QString answer = co_await LiveStatusResponder::answer(std::move(question), std::move(state), provider, model);
    if (self)
        self->setAside(answerRow, answer);
}

} // namespace

void AgentViewModel::askLiveStatus(const QString &question)
{
    TranscriptItem asked;
    asked.kind = TranscriptItem::Kind::user;
    asked.title = u"you"_s;
    asked.body = question;
    asked.isAside = true;
    append(std::move(asked));
    TranscriptItem answer;
    answer.kind = TranscriptItem::Kind::assistant;
    answer.title = u"live"_s;
    answer.body = u"…"_s;
    answer.isAside = true;
    // Found again by id: the running turn keeps appending rows meanwhile.
    const QUuid answerRow = answer.id;
    append(std::move(answer));

    answerLiveStatus(QPointer<AgentViewModel>(this), answerRow, question, buildLiveState(), m_backend,
                     m_providerEnvironment); // nobody waits for it
}

LiveStatusResponder::State AgentViewModel::buildLiveState() const
{
    LiveStatusResponder::State state;
    state.model = shortModelName(m_model);
    state.activity = LiveStatusSnapshot::activityText(activity());
    state.working = m_workingMessage;
    if (m_runStartedAt)
        state.elapsed = elapsedLabel(*m_runStartedAt);
    const QList<TranscriptItem> &rows = m_transcript->items();
    if (const TranscriptItem *card = latestRow(rows, TranscriptItem::Kind::subagents)) {
        for (const SubagentLane &lane : card->subagents)
            state.lanes.append(LiveStatusSnapshot::lane(lane));
    }
    if (const TranscriptItem *plan = latestRow(rows, TranscriptItem::Kind::todos)) {
        for (const TodoItem &todo : plan->todos)
            state.todos.append(LiveStatusSnapshot::todoLine(todo));
    }
    if (const std::optional<QString> &file = currentFile())
        state.currentFile = lastPathComponent(*file);
    for (auto it = touchedFiles().cbegin(); it != touchedFiles().cend(); ++it) {
        QStringList &list = it.value() == FileTouch::edited ? state.edited : state.reading;
        list.append(lastPathComponent(it.key()));
    }
    state.edited.sort();
    state.reading.sort();
    return state;
}

void AgentViewModel::setAside(const QUuid &id, const QString &text)
{
    // A cleared transcript no longer holds the row: the late answer goes.
    const qsizetype row = m_transcript->rowOf(id);
    if (row < 0)
        return;
    m_transcript->change(row, [&](TranscriptItem &item) { item.body = text; });
}

} // namespace pellox
