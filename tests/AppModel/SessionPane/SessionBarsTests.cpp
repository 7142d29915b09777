// The approval bar's texts and its Return button by safety and count, and
// the retry bar's hint by every rule, their order and upper case.
#include "AppModel/SessionPane/SessionBars.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::SessionPane;

namespace {

// Without a preview argument the request carries none, so approvalDetail falls back to the
// summary. That summary is fixed, and the tests below expect it word for word; changing it here
// means changing them too.
ApprovalRequest request(const QString &tool, SafetyClass safety, std::optional<ChangePreview> preview = std::nullopt)
{
    ApprovalRequest made;
    made.id = QUuid::createUuid();
    made.toolName = tool;
    made.summary = u"Run `ls -la` in the workspace"_s;
    made.safety = safety;
    made.preview = std::move(preview);
    return made;
}

// The path is fixed because the expected details end in it. The before and after texts are free,
// since whether they differ decides if the preview is shown at all.
ChangePreview preview(ChangePreview::Kind kind, const QString &before, const QString &after)
{
    ChangePreview made;
    made.path = u"docs/plan.md"_s;
    made.kind = kind;
    made.before = before;
    made.after = after;
    return made;
}

} // namespace

// The kind of change picks the verb and the preview's path follows it: modify gives "Edit
// docs/plan.md" and create gives "Create docs/plan.md". A request without a preview shows its
// summary unchanged.
TEST(SessionBarsTest, ApprovalDetailByPreview)
{
    EXPECT_EQ(approvalDetail(request(u"bash"_s, SafetyClass::gated)), u"Run `ls -la` in the workspace"_s);
    EXPECT_EQ(approvalDetail(request(u"edit_file"_s, SafetyClass::gated, preview(ChangePreview::Kind::modify, u"a"_s, u"b"_s))),
              u"Edit docs/plan.md"_s);
    EXPECT_EQ(approvalDetail(request(u"write_file"_s, SafetyClass::gated, preview(ChangePreview::Kind::create, {}, u"b"_s))),
              u"Create docs/plan.md"_s);
    // Equal texts: no diff, the summary.
    const ApprovalRequest same = request(u"edit_file"_s, SafetyClass::gated, preview(ChangePreview::Kind::modify, u"a"_s, u"a"_s));
    // Both texts are "a" here, so the preview is present but has nothing to show. The detail must
    // then agree with showsPreview, or the bar would promise an edit with no diff behind it.
    EXPECT_FALSE(showsPreview(same));
    EXPECT_EQ(approvalDetail(same), u"Run `ls -la` in the workspace"_s);
    EXPECT_EQ(approvalTitle(same), u"Approve edit_file?"_s);
}

// The Return button moves from allow to allowAll only when the tool is critical and its own count
// has reached two.
TEST(SessionBarsTest, ReturnButtonAndAllowAllBySafetyAndCount)
{
    struct Case {
        SafetyClass safety;
        qint64 count;
        ApprovalDefault pressed;
        QString allowAll;
    };
    // The gated rows use 0 and 5 to show that the count has no effect there. The critical rows
    // stand on both sides of the step: 1 still gives allow, 2 gives allowAll, and 7 stays with it.
    // The title depends on the safety class alone, so it is the same for all critical counts.
    const Case cases[] = {
        {SafetyClass::gated, 0, ApprovalDefault::allow, u"Allow all"_s},
        {SafetyClass::gated, 5, ApprovalDefault::allow, u"Allow all"_s},
        {SafetyClass::critical, 1, ApprovalDefault::allow, u"Allow all “computer” actions"_s},
        {SafetyClass::critical, 2, ApprovalDefault::allowAll, u"Allow all “computer” actions"_s},
        {SafetyClass::critical, 7, ApprovalDefault::allowAll, u"Allow all “computer” actions"_s},
    };
    for (const Case &c : cases) {
        const ApprovalRequest asked = request(u"computer"_s, c.safety);
        // Counts are looked up by tool name, so the key has to match the name given to request()
        // above.
        const QMap<QString, qint64> counts{{u"computer"_s, c.count}};
        EXPECT_EQ(approvalDefault(asked, counts), c.pressed) << c.count;
        EXPECT_EQ(allowAllTitle(asked), c.allowAll);
    }
    // Another tool's count does not make this one repeated.
    EXPECT_EQ(approvalDefault(request(u"bash"_s, SafetyClass::critical), {{u"computer"_s, 3}}), ApprovalDefault::allow);
    EXPECT_EQ(allowAllHelp(request(u"computer"_s, SafetyClass::critical)),
              u"Approve this and stop asking for “computer” actions (and everything else) for the rest of the session"_s);
    EXPECT_EQ(allowAllHelp(request(u"bash"_s, SafetyClass::gated)), u"Approve this and stop asking for the rest of the session"_s);
    // The note needs both conditions, the tool "computer" and the critical class; the two lines
    // after this one each take one of them away.
    EXPECT_TRUE(approvalNote(request(u"computer"_s, SafetyClass::critical)));
    EXPECT_FALSE(approvalNote(request(u"computer"_s, SafetyClass::gated)));
    EXPECT_FALSE(approvalNote(request(u"bash"_s, SafetyClass::critical)));
}

// Rules are tried in a fixed order and the first match gives the hint, so a text that fits two
// rules shows which comes first.
TEST(SessionBarsTest, RetryHintByRuleOrderAndCase)
{
    const QString auth = u"Authentication failed — check this backend's API key in Settings (Ctrl+,)."_s;
    const QString billing = u"Billing/credit issue — top up or check your account, then retry."_s;
    const QString model = u"Model not available on this account — pick another model or backend."_s;
    const QString rate = u"Rate-limited or overloaded — wait a moment, then retry."_s;
    const QString parameter = u"The backend rejected a request parameter for this model."_s;
    const QString context = u"Context too long — /compact or start a new session."_s;
    const QString network = u"Network problem reaching the backend — check your connection, then retry."_s;
    struct Case {
        QString text;
        std::optional<QString> hint;
    };
    // "429 and credit" fits both the rate rule and the billing rule and must give billing, so
    // billing has to be tested before rate. "RATE LIMIT reached" matches despite its capitals.
    // "context missing" gets no hint because the word context alone is not enough; it needs
    // company such as "length" or "window".
    const Case cases[] = {
        {u"HTTP 401: Unauthorized"_s, auth},
        {u"invalid_api_key"_s, auth},
        {u"No auth credentials found"_s, auth},
        {u"402 insufficient credits"_s, billing},
        {u"quota exceeded"_s, billing},
        {u"429 and credit"_s, billing},
        {u"404 model_not_found"_s, model},
        {u"The model does not exist"_s, model},
        {u"HTTP 429"_s, rate},
        {u"RATE LIMIT reached"_s, rate},
        {u"Provider overloaded"_s, rate},
        {u"POST /v1/responses failed"_s, parameter},
        {u"unsupported reasoning_effort"_s, parameter},
        {u"maximum context length is 8192"_s, context},
        {u"context window exceeded"_s, context},
        {u"context missing"_s, std::nullopt},
        {u"The request timed out"_s, network},
        {u"connection reset by peer"_s, network},
        {u"something odd"_s, std::nullopt},
    };
    // The message is printed on failure, because the rows have no names of their own.
    for (const Case &c : cases)
        EXPECT_EQ(retryHint(c.text), c.hint) << c.text.toStdString();
    EXPECT_EQ(retryTitle(true), u"Request failed"_s);
    EXPECT_EQ(retryTitle(false), u"Last request didn't finish."_s);
}
