#pragma once

#include "AgentCore/ApprovalRequest.h"

#include <QMap>
#include <QString>
#include <optional>

// The approval and retry bars: their texts, and which button takes Return.
namespace pellox::SessionPane {

// "Create path" or "Edit path" for a preview that changes something, else the summary.
QString approvalDetail(const ApprovalRequest &request);
// Whether the request shows its diff: a preview whose texts differ.
bool showsPreview(const ApprovalRequest &request);
QString approvalTitle(const ApprovalRequest &request);
// A critical request of a tool asked about more than once this session.
bool isRepeatedCritical(const ApprovalRequest &request, const QMap<QString, qint64> &criticalPromptCounts);
// The note under the detail line, for critical `computer` calls only.
std::optional<QString> approvalNote(const ApprovalRequest &request);
QString allowAllTitle(const ApprovalRequest &request);
QString allowAllHelp(const ApprovalRequest &request);

// The one button Return presses.
enum class ApprovalDefault { allow, allowAll };
ApprovalDefault approvalDefault(const ApprovalRequest &request, const QMap<QString, qint64> &criticalPromptCounts);

// A hint chosen from an error text, by the first rule whose words it holds.
std::optional<QString> retryHint(const QString &text);
QString retryTitle(bool hasMessage);

} // namespace pellox::SessionPane
