#include "pellox/CommandLine.h"

#include "AppModel/Settings/AppUpdater.h"

namespace pellox::CommandLine {

Request requestOf(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            return Request::help;
        if (argument == QLatin1String("--version") || argument == QLatin1String("-v"))
            return Request::version;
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
                          "  -h, --help     Show this help and exit.\n"
                          "  -v, --version  Show the version and exit.\n");
}

QString versionText()
{
    const QString version = AppUpdater::projectVersion();
    return version.isEmpty() ? QStringLiteral("pellox") : QStringLiteral("pellox ") + version;
}

std::optional<int> answer(int argc, char **argv, std::FILE *out)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QString text;
    switch (requestOf(arguments)) {
    case Request::run:
        return std::nullopt;
    case Request::help:
        text = helpText();
        break;
    case Request::version:
        text = versionText() + QLatin1Char('\n');
        break;
    }
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    return std::fflush(out) == 0 ? 0 : 1;
}

} // namespace pellox::CommandLine
