// The failure rules of a model call: which failures are waited out and sent
// again, and the texts a failed turn shows.
#include "AgentCore/Agent.h"
#include "ModelKit/ProviderError.h"
#include "ModelKit/TransportError.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Where an OpenRouter key's limit is managed, named by the credit text.
constexpr QStringView keyManagementAddress = u"https://openrouter.ai/settings/keys";

// Narrows an error to a provider failure of the HTTP kind and gives null for everything else, so
// callers can read status and body without further checks. The pointer refers into `error` itself
// and is valid only as long as that exception lives.
const ProviderError *httpFailure(const std::exception &error)
{
    const auto *provider = dynamic_cast<const ProviderError *>(&error);
    return provider && provider->kind() == ProviderError::Kind::http ? provider : nullptr;
}

// Without a caller-supplied source the global generator is used. Its value lies in [0, 1), so the
// result stays below `upper`.
double draw(const std::function<double(double)> &random, double upper)
{
    if (random)
        return random(upper);
    return QRandomGenerator::global()->generateDouble() * upper;
}

// The first run of number characters after `from`, as a decimal integer.
std::optional<qint64> numberAfter(const QString &text, qsizetype from)
{
    qsizetype start = from;
    while (start < text.size() && !text.at(start).isNumber())
        ++start;
    if (start >= text.size())
        return std::nullopt;
    qsizetype end = start;
    while (end < text.size() && text.at(end).isNumber())
        ++end;
    const QStringView digits = QStringView(text).mid(start, end - start);
    // isNumber() also accepts digits of other scripts and signs such as ½. A run holding one of
    // them gives none instead of a misread amount.
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    // A run of digits too long for qint64 clears `ok` and ends as none, not as a wrapped number.
    const qint64 value = digits.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

std::optional<double> Agent::rateLimitBackoff(const std::exception &error, int attempt,
                                              const std::function<double(double)> &random)
{
    const ProviderError *http = httpFailure(error);
    static const QList<int> retried{429, 500, 501, 502, 503, 529};
    if (!http || !retried.contains(http->status()))
        return std::nullopt;
    // The server's own wait takes precedence and ignores `attempt`. Half a second is added so the
    // retry does not arrive just before the limit lifts, and 120 caps it: 10 gives 10.5, 300 gives
    // 120.
    if (const auto after = http->retryAfter())
        return std::min(*after + 0.5, 120.0);
    // Doubles per attempt with up to one second of jitter, so that clients do not retry in step.
    // Attempt 3 waits 8 to 9 seconds; attempt 6 and later would be 64, are capped at 60, and wait
    // 60 to 61.
    return std::min(std::pow(2.0, std::min(attempt, 6)), 60.0) + draw(random, 1.0);
}

bool Agent::isRetryableTransport(const std::exception &error)
{
    const auto *transport = dynamic_cast<const TransportError *>(&error);
    if (!transport)
        return false;
    // There is no default label, so a compiler can warn when a new kind is added without a
    // decision here. A cancelled request is not retried, because it was ended on purpose.
    switch (transport->kind()) {
    case TransportError::Kind::connectionLost:
    case TransportError::Kind::timedOut:
    case TransportError::Kind::cannotConnect:
    case TransportError::Kind::hostNotFound:
    case TransportError::Kind::tlsFailed:
        return true;
    case TransportError::Kind::cancelled:
    case TransportError::Kind::other:
        return false;
    }
    return false;
}

std::optional<double> Agent::transientNetworkBackoff(const std::exception &error, int attempt,
                                                     const std::function<double(double)> &random)
{
    if (!isRetryableTransport(error))
        return std::nullopt;
    // Starts shorter than the rate-limit wait: attempt 0 gives 0.5 seconds, attempt 2 gives 2,
    // attempt 4 and later 8, each plus up to half a second of jitter.
    return std::min(0.5 * std::pow(2.0, std::min(attempt, 4)), 8.0) + draw(random, 0.5);
}

bool Agent::isInsufficientCredits(const std::exception &error)
{
    const ProviderError *http = httpFailure(error);
    if (!http || http->status() != 402)
        return false;
    // Status 402 alone is not enough; the body must also hold one of the phrases. The body is
    // lowercased first, so a phrase added here must be written in lower case to match.
    const QString body = http->body().toLower();
    for (const auto phrase : {u"more credits", u"can only afford", u"requires more", u"limit exceeded", u"adjust the key"}) {
        if (body.contains(phrase))
            return true;
    }
    return false;
}

std::optional<qint64> Agent::affordableOutputTokens(const std::exception &error)
{
    if (!isInsufficientCredits(error))
        return std::nullopt;
    // The check above returns true only for an HTTP failure, so httpFailure() cannot be null here.
    const QString &body = httpFailure(error)->body();
    const qsizetype at = body.indexOf(u"afford"_s, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    // Skips the six letters of "afford" and takes the next number: "can only afford 512" gives
    // 512.
    return numberAfter(body, at + 6);
}

std::optional<qint64> Agent::promptTokenLimit(const std::exception &error)
{
    const ProviderError *http = httpFailure(error);
    if (!http || http->status() != 402 || !http->body().toLower().contains(u"prompt tokens limit exceeded"))
        return std::nullopt;
    // The limit stands to the right of the comparison in the message: a body with "9000 > 4000"
    // gives 4000, not the prompt's own size.
    const qsizetype at = http->body().indexOf(u'>');
    if (at < 0)
        return std::nullopt;
    return numberAfter(http->body(), at + 1);
}

QString Agent::creditErrorMessage(const std::exception &error)
{
    const ProviderError *http = httpFailure(error);
    if (!http) {
        const auto *ours = dynamic_cast<const Error *>(&error);
        return ours ? ours->description() : QString::fromUtf8(error.what());
    }
    QString text = ProviderError::concise(http->body())
        + u"\n\nThis is the OpenRouter API key's own spend limit, not your account balance."_s;
    // Only whether a limit could be read matters here; the number itself is not shown.
    if (promptTokenLimit(error))
        text += u" The prompt is larger than the key's remaining daily budget allows at this model's input price — "
                u"switch to a cheaper model (more of the prompt fits), or raise the key's daily limit / top up."_s;
    else
        text += u" Raise the key's limit or top up credits."_s;
    return text + u" Manage: "_s + keyManagementAddress.toString() + u" (run /usage to see what's left)."_s;
}

QString Agent::networkErrorSummary(const std::exception &error)
{
    const auto *transport = dynamic_cast<const TransportError *>(&error);
    if (!transport)
        return u"Network error"_s;
    switch (transport->kind()) {
    case TransportError::Kind::connectionLost:
        return u"The connection to the model service was lost mid-response"_s;
    case TransportError::Kind::timedOut:
        return u"The request to the model service timed out"_s;
    case TransportError::Kind::cannotConnect:
    case TransportError::Kind::hostNotFound:
        return u"Couldn't reach the model service"_s;
    case TransportError::Kind::tlsFailed:
        return u"A secure connection to the model service failed"_s;
    case TransportError::Kind::cancelled:
    case TransportError::Kind::other:
        break;
    }
    return u"Network error ("_s + QString::number(transport->code()) + u')';
}

std::optional<QString> Agent::networkErrorMessage(const std::exception &error)
{
    const auto *transport = dynamic_cast<const TransportError *>(&error);
    if (!transport || transport->kind() == TransportError::Kind::cancelled)
        return std::nullopt;
    QString text = u"🌐 "_s + networkErrorSummary(error);
    if (!transport->failingUrl().host().isEmpty())
        text += u" ("_s + transport->failingUrl().host() + u')';
    return text + u". This is a network/connectivity issue, not a problem with your request — check your connection "
                  u"and try again. Transient drops mid-response usually succeed on a retry."_s;
}

QString Agent::userFacingError(const std::exception &error)
{
    // Credit failures are tested first because they have their own advice. Other HTTP failures and
    // cancelled requests match neither special text and fall through to the error's own
    // description.
    if (isInsufficientCredits(error))
        return creditErrorMessage(error);
    if (auto network = networkErrorMessage(error))
        return *network;
    const auto *ours = dynamic_cast<const Error *>(&error);
    return ours ? ours->description() : QString::fromUtf8(error.what());
}

QString Agent::userFacingError(const std::exception_ptr &error)
{
    try {
        // Rethrowing is the way to get at the object behind an exception_ptr. The pointer must not
        // be null, since rethrowing a null one is undefined. Anything not derived from
        // std::exception goes to describeError().
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return userFacingError(e);
    } catch (...) {
        return describeError(error);
    }
}

} // namespace pellox
