#pragma once

#include "ToolKit/DecodeArgs.h"
#include "ToolKit/Subprocess.h"
#include "ToolKit/Tool.h"

#include <optional>

namespace pellox {

// `search`: ripgrep over the workspace with flags chosen for a model to read
// (no colour or headings, line numbers, per-file and line-width caps, smart
// case, hidden files), in three modes: content, files, count.
class SearchTool : public Tool {
public:
    static constexpr int kMaxCountPerFile = 20;
    static constexpr int kMaxColumns = 200;
    static constexpr int kMaxContext = 10;
    static constexpr qsizetype kOutputCap = 20'000;
    static constexpr double kTimeoutSeconds = 120;

    // Folders ripgrep is told to leave out (glob too), in argument order.
    static const QStringList &excludedDirs();

    struct Args {
        QString query;
        std::optional<QString> path;
        std::optional<bool> fixed;
        std::optional<qint64> context;
        std::optional<QString> mode;
        std::optional<QString> type;
        std::optional<QString> include;
        std::optional<bool> multiline;
        static Args decode(const ArgReader &in);
    };

    QString name() const override;
    QString description() const override;
    SafetyClass safetyClass() const override { return SafetyClass::auto_; }
    QString parametersJSONSchema() const override;

    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;

    // The program arguments after "/usr/bin/env": "rg", its flags, "--", the query and the path.
    static QStringList ripgrepArguments(const Args &args);

    // The path ripgrep is given for a location the containment check
    // resolved: relative to the working directory when below it, else absolute.
    static QString searchedPath(const QString &location, const QString &workingDirectory);

    // How a ripgrep run of search or glob becomes the model's text: exit 1 is
    // "(no matches)"; exit 2 or more is an error unless matches were printed
    // (kept, with ripgrep's complaint as a note); a time-out or a stop says so.
    struct ResultOptions {
        qsizetype cap = kOutputCap;
        bool stripDotSlash = true; // paths printed for the search root "." lose their "./"
    };
    static ToolResult ripgrepResult(const Subprocess::Output &run, ResultOptions options);

    // How `search` and `glob` run ripgrep: inside the sandbox of read-only
    // commands where it can start, so that ripgrep reads nothing such a
    // command could not. The containment check approves a path, not what a
    // link on it (or below it, where ripgrep walks) points to when ripgrep
    // opens it; a link swapped in between leads only into what that sandbox
    // shows. Where it cannot start, ripgrep runs as the application.
    static Subprocess::Options ripgrepRunOptions(const ToolContext &context, double timeoutSeconds);
};

} // namespace pellox
