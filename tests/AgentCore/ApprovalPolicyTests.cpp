#include "AgentCore/ApprovalPolicy.h"
#include "AgentCore/ApprovalRequest.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

TEST(ApprovalPolicy, RawValuesAndTexts)
{
    EXPECT_EQ(RawValue::all<ApprovalPolicy>(),
              (QList<ApprovalPolicy>{ApprovalPolicy::manual, ApprovalPolicy::autoApproveReads,
                                     ApprovalPolicy::autoApproveEdits, ApprovalPolicy::autoApproveAll}));
    EXPECT_EQ(approvalPolicyFromRawValue(u"manual"), ApprovalPolicy::manual);
    EXPECT_EQ(approvalPolicyFromRawValue(u"edits"), ApprovalPolicy::autoApproveEdits);
    EXPECT_FALSE(approvalPolicyFromRawValue(u"Manual"));
    EXPECT_EQ(toString(ApprovalPolicy::autoApproveReads), u"reads"_s);
    EXPECT_EQ(label(ApprovalPolicy::autoApproveAll), u"All Auto"_s);
    EXPECT_EQ(symbol(ApprovalPolicy::autoApproveEdits), u"pencil.and.list.clipboard"_s);
    EXPECT_EQ(help(ApprovalPolicy::manual), u"Ask before every edit or tool"_s);
}

TEST(ApprovalRequest, EqualWhenAllFiveFieldsAre)
{
    const QUuid id = QUuid::createUuid();
    const ApprovalRequest a{.id = id, .toolName = u"bash"_s, .summary = u"bash ls"_s};
    ApprovalRequest b = a;
    EXPECT_EQ(a, b);
    b.id = QUuid::createUuid();
    EXPECT_NE(a, b);
    ApprovalRequest c = a;
    c.preview = ChangePreview(u"f"_s, ChangePreview::Kind::create, {}, u"x"_s);
    EXPECT_NE(a, c);
}

} // namespace
