#pragma once

#include "ModelKit/ModelProvider.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <memory>

namespace pellox {

// Writes commit messages and pull-request texts with the helper model from a
// change's diff, falling back to the caller's texts whenever the model is
// missing, fails, hangs or answers with nothing usable. An immutable value.
struct CommitMessageGenerator {
    struct PRText {
        QString title{};
        QString body{};
        friend bool operator==(const PRText &, const PRText &) = default;
    };

    // A helper that has not finished its reply by then counts as failed.
    static constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(60);
    // The diff is cut in the middle to this many characters.
    static constexpr qsizetype maxDiffChars = 12000;

    std::shared_ptr<const ModelProvider> provider{}; // none when no helper is available
    QString model{};
    std::chrono::milliseconds timeout = defaultTimeout;

    bool isAvailable() const { return provider != nullptr; }

    // The message for `diff` (unified, from git) and `stat` ("git diff
    // --stat"), or `fallback`. Never fails.
    QCoro::Task<QString> commitMessage(QString diff, QString stat, QString fallback) const;
    // The title and body; a field that comes out empty is the fallback's. Never fails.
    QCoro::Task<PRText> pullRequest(QString diff, QString stat, PRText fallback) const;

    // "Files changed (git diff --stat):\n<stat>\n\n" (when there is a stat),
    // "Diff:\n" and the diff cut to maxDiffChars.
    static QString diffBlock(const QString &stat, const QString &diff);
    // The reply without reasoning, fences and a leading label line; "" when
    // nothing usable remains.
    static QString sanitizeCommit(const QString &text);
    static PRText parsePR(const QString &text, const PRText &fallback);

    static const QString &commitInstruction();
    static const QString &pullRequestInstruction();

private:
    // The reply's text, "" on any failure.
    QCoro::Task<QString> complete(QString prompt) const;
    static bool isRefusal(const QString &text);
};

} // namespace pellox
