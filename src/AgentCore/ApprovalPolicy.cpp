/*
 * Maps an approval policy to its menu label, symbol name and explanation through three constexpr
 * tables with one row per enumerator. The raw values sit in a separate table in the header, so
 * wording can change here without touching them. A new policy needs a row in each table and a
 * larger table size.
 */
#include "AgentCore/ApprovalPolicy.h"

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

constexpr CaseTexts<ApprovalPolicy, 4> labels{{
    {ApprovalPolicy::manual, u"Manual"},
    {ApprovalPolicy::autoApproveReads, u"Reads Only"},
    {ApprovalPolicy::autoApproveEdits, u"Edits Only"},
    {ApprovalPolicy::autoApproveAll, u"All Auto"},
}};

constexpr CaseTexts<ApprovalPolicy, 4> symbols{{
    {ApprovalPolicy::manual, u"lock.shield"},
    {ApprovalPolicy::autoApproveReads, u"eye"},
    {ApprovalPolicy::autoApproveEdits, u"pencil.and.list.clipboard"},
    {ApprovalPolicy::autoApproveAll, u"checkmark.shield"},
}};

constexpr CaseTexts<ApprovalPolicy, 4> helps{{
    {ApprovalPolicy::manual, u"Ask before every edit or tool"},
    {ApprovalPolicy::autoApproveReads, u"Auto-approve reads; ask for edits & tools"},
    {ApprovalPolicy::autoApproveEdits, u"Auto-approve edits; ask before bash, run_code, etc."},
    {ApprovalPolicy::autoApproveAll, u"Auto-approve everything"},
}};

} // namespace

QString label(ApprovalPolicy policy)
{
    // The table holds a view of a literal; toString copies it into a string the caller owns.
    return RawValue::textOf(labels, policy).toString();
}

QString symbol(ApprovalPolicy policy)
{
    return RawValue::textOf(symbols, policy).toString();
}

QString help(ApprovalPolicy policy)
{
    return RawValue::textOf(helps, policy).toString();
}

} // namespace pellox
