/*
 * Derives the approval and retry bars' words from the request or the error text alone, keeping no
 * state. The safety class decides most of the approval side: a critical request gets its tool
 * named in the allow-all texts, and a repeated one also moves the default button. The caller
 * supplies the prompt counts, which are only read here.
 */
#include "AppModel/SessionPane/SessionBars.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace pellox::SessionPane {

bool showsPreview(const ApprovalRequest &request)
{
    // A preview with equal texts has no diff to show, so `approvalDetail` falls back to the
    // summary for it as it does for a missing preview.
    return request.preview && request.preview->before != request.preview->after;
}

QString approvalDetail(const ApprovalRequest &request)
{
    if (!showsPreview(request))
        return request.summary;
    const QString verb = request.preview->kind == ChangePreview::Kind::create ? u"Create"_s : u"Edit"_s;
    return verb + u' ' + request.preview->path;
}

QString approvalTitle(const ApprovalRequest &request)
{
    return u"Approve "_s + request.toolName + u'?';
}

bool isRepeatedCritical(const ApprovalRequest &request, const QMap<QString, qint64> &criticalPromptCounts)
{
    // A tool missing from the map counts as 0. A count of 1 leaves Return on Allow, and 2 moves it
    // to Allow all; requests that are not critical never move it.
    return request.safety == SafetyClass::critical && criticalPromptCounts.value(request.toolName, 0) > 1;
}

std::optional<QString> approvalNote(const ApprovalRequest &request)
{
    if (request.safety != SafetyClass::critical || request.toolName != u"computer"_s)
        return std::nullopt;
    return u"Approving one action at a time interrupts the app being driven (each Allow click moves focus here) — "
           u"“Allow all” keeps the automation smooth."_s;
}

QString allowAllTitle(const ApprovalRequest &request)
{
    if (request.safety == SafetyClass::critical)
        return u"Allow all “"_s + request.toolName + u"” actions"_s;
    return u"Allow all"_s;
}

QString allowAllHelp(const ApprovalRequest &request)
{
    if (request.safety == SafetyClass::critical)
        return u"Approve this and stop asking for “"_s + request.toolName
               + u"” actions (and everything else) for the rest of the session"_s;
    return u"Approve this and stop asking for the rest of the session"_s;
}

ApprovalDefault approvalDefault(const ApprovalRequest &request, const QMap<QString, qint64> &criticalPromptCounts)
{
    return isRepeatedCritical(request, criticalPromptCounts) ? ApprovalDefault::allowAll : ApprovalDefault::allow;
}

std::optional<QString> retryHint(const QString &text)
{
    // The text is lowered once, so every pattern below must be in lower case to match.
    const QString lower = text.toLower();
    const auto any = [&lower](const QStringList &patterns) {
        return std::any_of(patterns.begin(), patterns.end(), [&lower](const QString &p) { return lower.contains(p); });
    };
    // Rules are tried from top to bottom and the first match wins, so their order matters. "429:
    // insufficient_quota" gets the billing hint, because "insufficient" is tested before "429".
    // Patterns match anywhere in the text, digits within a longer number included.
    if (any({u"401"_s, u"invalid_api_key"_s, u"no auth"_s}))
        return u"Authentication failed — check this backend's API key in Settings (Ctrl+,)."_s;
    if (any({u"402"_s, u"insufficient"_s, u"billing"_s, u"quota"_s, u"credit"_s}))
        return u"Billing/credit issue — top up or check your account, then retry."_s;
    if (any({u"404"_s, u"model_not_found"_s, u"does not exist"_s}))
        return u"Model not available on this account — pick another model or backend."_s;
    if (any({u"429"_s, u"rate limit"_s, u"overloaded"_s}))
        return u"Rate-limited or overloaded — wait a moment, then retry."_s;
    if (any({u"/v1/responses"_s, u"reasoning_effort"_s}))
        return u"The backend rejected a request parameter for this model."_s;
    // "context" alone is too common a word, so a second one about size is needed: "maximum context
    // length" matches, "context canceled" does not.
    if (lower.contains(u"context"_s) && any({u"length"_s, u"window"_s, u"maximum"_s}))
        return u"Context too long — /compact or start a new session."_s;
    if (any({u"timed out"_s, u"timeout"_s, u"network"_s, u"connection"_s}))
        return u"Network problem reaching the backend — check your connection, then retry."_s;
    return std::nullopt;
}

QString retryTitle(bool hasMessage)
{
    return hasMessage ? u"Request failed"_s : u"Last request didn't finish."_s;
}

} // namespace pellox::SessionPane
