#pragma once

#include "BoardKit/CardAttachment.h"
#include "BoardKit/CardEvent.h"
#include "BoardKit/Comment.h"
#include "BoardKit/QueuedInstruction.h"
#include "Support/RawValue.h"
#include "ToolKit/TodoItem.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace pellox {

// One task on a board. Optional members stay absent when read (nothing is
// defaulted) and are written only when present; the resolved accessors supply
// the defaults. Complexity is kept as the text read.
struct Card {
    // The user's rating of the work.
    enum class Complexity { unspecified, trivial, simple, moderate, complex, involved };

    QUuid id;
    QString title;
    QString description{};
    QUuid columnID;
    qint64 order = 0;
    QString targetDirectory{};
    std::optional<QUuid> sessionID{};
    QList<QueuedInstruction> queue{};
    std::optional<QString> externalSessionID{};
    std::optional<QueuedInstruction::Executor> externalSessionExecutor{};
    std::optional<QString> pendingQuestion{};
    QList<Comment> comments{};
    std::optional<QStringList> labels{};
    QList<CardEvent> events{};
    std::optional<QList<TodoItem>> plan{};
    std::optional<qint64> actionChainDepth{};
    std::optional<QDateTime> updatedAt{};
    std::optional<bool> completed{};
    std::optional<QList<CardAttachment>> attachments{};
    std::optional<QString> complexity{}; // raw value of a Complexity
    std::optional<double> costUSD{};
    QJsonObject unknownMembers{}; // members a newer version wrote

    qint64 resolvedActionChainDepth() const { return actionChainDepth.value_or(0); }
    QList<CardAttachment> resolvedAttachments() const { return attachments.value_or(QList<CardAttachment>{}); }
    QStringList resolvedLabels() const { return labels.value_or(QStringList{}); }
    QList<TodoItem> resolvedPlan() const { return plan.value_or(QList<TodoItem>{}); }
    bool resolvedCompleted() const { return completed.value_or(false); }
    double resolvedCostUSD() const { return costUSD.value_or(0.0); }
    // The case whose raw value is exactly `complexity`, else `unspecified`.
    Complexity resolvedComplexity() const;
    // The later of `updatedAt` and the latest event; the distant past without either.
    QDateTime resolvedUpdatedAt() const;
    bool isAwaitingAnswer() const { return pendingQuestion.has_value(); }
    // The first "createdBy" event names "pellox" as its actor.
    bool isAgentCreated() const;
    // The external session id when it belongs to `executor`.
    std::optional<QString> externalSessionIDFor(QueuedInstruction::Executor executor) const;
    // The trimmed query is in the title, the description or a label,
    // ignoring letter case; accents count.
    bool matches(const QString &query) const;
    // "$0.42" from a cent up, "$0.0050" below; none without spend.
    std::optional<QString> costLabel() const;

    QJsonObject toJson() const;
    // Fails on a missing required member, a wrong type, a bad UUID or date, or
    // an "externalSessionExecutor" that names no executor.
    static Card fromJson(const QJsonValue &json);
};

constexpr CaseTexts<Card::Complexity, 6> rawValues(Card::Complexity)
{
    return {{
        {Card::Complexity::unspecified, u"unspecified"},
        {Card::Complexity::trivial, u"trivial"},
        {Card::Complexity::simple, u"simple"},
        {Card::Complexity::moderate, u"moderate"},
        {Card::Complexity::complex, u"complex"},
        {Card::Complexity::involved, u"involved"},
    }};
}

// The words shown on the complexity control.
constexpr CaseTexts<Card::Complexity, 6> complexityLabels()
{
    return {{
        {Card::Complexity::unspecified, u"Complexity"},
        {Card::Complexity::trivial, u"Trivial"},
        {Card::Complexity::simple, u"Simple"},
        {Card::Complexity::moderate, u"Moderate"},
        {Card::Complexity::complex, u"Complex"},
        {Card::Complexity::involved, u"Involved"},
    }};
}

inline std::optional<Card::Complexity> complexityFromRawValue(QStringView raw)
{
    return RawValue::find<Card::Complexity>(raw);
}

QString label(Card::Complexity complexity);
// The sentence handed to agents about the rating; empty for `unspecified`.
QString guidance(Card::Complexity complexity);

} // namespace pellox
