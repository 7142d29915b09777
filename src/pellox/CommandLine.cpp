/*
 * Turns the command line into either an exit code or a go-ahead for the application. `answer`
 * decodes argv, `requestOf` picks one request from it, and the result is nothing, a printed text,
 * or the report of `checkInstall`, which runs under a QCoreApplication made just for it. Both
 * printing paths gather their whole output first, write it once in the locale's encoding and give
 * 1 when the flush fails.
 */
#include "pellox/CommandLine.h"

#include "AppModel/Settings/AppUpdater.h"
#include "AppUI/Shell/WebEngineStart.h"
#include "Support/ChildProcess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <qcoro/qcorotask.h>

namespace pellox::CommandLine {

Request requestOf(const QStringList &arguments)
{
    // Index 0 is the program's name. The first match wins: `pellox -v --help` gives the version.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // What follows a bare "--" is no option: `pellox -- --help` runs the application.
        if (argument == QLatin1String("--"))
            break;
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            return Request::help;
        if (argument == QLatin1String("--version") || argument == QLatin1String("-v"))
            return Request::version;
        if (argument == QLatin1String("--check-install"))
            return Request::checkInstall;
    }
    return Request::run;
}

QString helpText()
{
    return QStringLiteral("Usage: pellox [options]\n"
                          "An AI agent for coding and data analysis.\n"
                          "\n"
                          "Without options, opens the main window; when pellox already runs on the same\n"
                          "data folder, brings its window to the front instead.\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help         Show this help and exit.\n"
                          "  -v, --version      Show the version and exit.\n"
                          "  --check-install    Show where the helpers were found, run one command\n"
                          "                     through the reaper and exit (non-zero when one is missing).\n");
}

QString versionText()
{
    // With no version known, the name stands alone, without a trailing space. The line break is
    // left to `answer`.
    const QString version = AppUpdater::projectVersion();
    return version.isEmpty() ? QStringLiteral("pellox") : QStringLiteral("pellox ") + version;
}

int checkInstall(std::FILE *out)
{
    QString text;
    // Only ever lowered, so a missing helper fails the check without cutting the report short.
    bool complete = true;
    const QString reaper = ChildProcess::reaperPath();
    text += QStringLiteral("reaper: ") + (reaper.isEmpty() ? QStringLiteral("not found") : reaper) + u'\n';
    complete = complete && !reaper.isEmpty();
    const QString module = WebEngineStart::modulePath();
    // An empty path or a directory counts as not found.
    const bool moduleFound = QFileInfo(module).isFile();
    text += QStringLiteral("web engine module: ") + (moduleFound ? module : QStringLiteral("not found")) + u'\n';
    complete = complete && moduleFound;
    if (!reaper.isEmpty()) {
        const QByteArray word = "pellox-check-install";
        // Blocks here, running an event loop, until the command has ended.
        const ProcessOutcome outcome =
            QCoro::waitFor(ChildProcess::run(QStringLiteral("echo"), {QString::fromLatin1(word)}, ProcessOptions{}));
        // A zero exit code is not enough: the word must come back too, trimmed because echo ends
        // it with a line break.
        const bool ran = !outcome.failedToStart && outcome.exitCode == 0 && outcome.standardOutput.trimmed() == word;
        text += QStringLiteral("command through the reaper: ") +
                (ran ? QStringLiteral("ran") : QStringLiteral("failed: ") + QString::fromLocal8Bit(outcome.standardError.trimmed())) +
                u'\n';
        complete = complete && ran;
    }
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    // The flush comes first in the condition, so it happens even when a helper is missing.
    return std::fflush(out) == 0 && complete ? 0 : 1;
}

std::optional<int> answer(int argc, char **argv, std::FILE *out)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QString text;
    switch (requestOf(arguments)) {
    case Request::run:
        // Nothing has been printed and argv is unchanged, so the caller can still hand it to its
        // own application object.
        return std::nullopt;
    case Request::help:
        text = helpText();
        break;
    case Request::version:
        text = versionText() + QLatin1Char('\n');
        break;
    case Request::checkInstall: {
        // Headless: no window system, no bus; only the program's own folder.
        QCoreApplication application(argc, argv);
        return checkInstall(out);
    }
    }
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    return std::fflush(out) == 0 ? 0 : 1;
}

} // namespace pellox::CommandLine
