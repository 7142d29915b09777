#pragma once

#include "Support/RawValue.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace pellox {

// How much of a turn's tool use runs without asking the user. Calls that are
// safe by their arguments never ask; critical calls always ask unless their
// tool is exempted (PolicyBox).
enum class ApprovalPolicy {
    manual,
    autoApproveReads,
    autoApproveEdits,
    autoApproveAll,
};

constexpr CaseTexts<ApprovalPolicy, 4> rawValues(ApprovalPolicy)
{
    return {{
        {ApprovalPolicy::manual, u"manual"},
        {ApprovalPolicy::autoApproveReads, u"reads"},
        {ApprovalPolicy::autoApproveEdits, u"edits"},
        {ApprovalPolicy::autoApproveAll, u"all"},
    }};
}

// Exact and case-sensitive.
inline std::optional<ApprovalPolicy> approvalPolicyFromRawValue(QStringView raw)
{
    return RawValue::find<ApprovalPolicy>(raw);
}

// The policy menu's short name, symbol and one-line explanation.
QString label(ApprovalPolicy policy);
QString symbol(ApprovalPolicy policy);
QString help(ApprovalPolicy policy);

// The policy and the exempted tool names of one agent, shared with its running
// turn so that a change reaches the turn at its next approval. Used only on
// the agent's thread; boxes are never shared between agents.
struct PolicyBox {
    ApprovalPolicy value = ApprovalPolicy::manual;
    QSet<QString> exemptedTools{};
};

} // namespace pellox
