#include "ComputerKit/Subprocess.h"

#include "Support/ChildProcess.h"
#include "Support/Error.h"
#include "Support/Text.h"

#include <chrono>
#include <cmath>

using namespace Qt::StringLiterals;

namespace pellox::ComputerKit::Subprocess {

namespace {

// Far above anything a desktop tool prints, low enough that one read cannot exhaust memory.
constexpr qint64 kOutputCap = 16 * 1024 * 1024;

QString decoded(const QByteArray &bytes)
{
    return Text::decodeUtf8(bytes).value_or(QString()).trimmed();
}

} // namespace

QCoro::Task<Result> run(QString executable, QStringList arguments, double timeoutSeconds)
{
    const double milliseconds = std::isfinite(timeoutSeconds) ? std::max(0.0, timeoutSeconds * 1000) : 0.0;
    ProcessOptions options;
    options.timeout = std::chrono::milliseconds(qint64(std::min(milliseconds, 1e12)));
    options.outputCap = kOutputCap;
    options.outputFileTag = u"computer"_s;
    ProcessOutcome outcome;
    try {
        outcome = co_await ChildProcess::run(std::move(executable), std::move(arguments), std::move(options));
    } catch (const IoError &) {
        co_return Result{.stderr = u"could not open capture files"_s};
    }
    if (outcome.failedToStart)
        co_return Result{.stderr = u"spawn failed: "_s + QString::fromUtf8(outcome.standardError).trimmed()};
    co_return Result{
        .stdout = decoded(outcome.standardOutput),
        .stderr = decoded(outcome.standardError),
        .code = outcome.exitCode,
        .timedOut = outcome.timedOut,
    };
}

} // namespace pellox::ComputerKit::Subprocess
