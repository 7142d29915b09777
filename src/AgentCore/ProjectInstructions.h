#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellox {

// Bounds on the search below a workspace for instruction files, so that a
// workspace such as a home folder cannot hold up a turn: the search stops,
// with a detail saying so, at either.
struct InstructionScanLimits {
    static constexpr int maxScannedFolders = 10000;
    static constexpr qint64 maxScannedEntries = 100000;

    int folders = maxScannedFolders;    // folders listed
    qint64 entries = maxScannedEntries; // entries seen in them
};

// The instruction files ("CLAUDE.md", "AGENTS.md") loaded for one turn: the
// global file, those in the folders from the repository root down to the
// workspace, and those below it; with a line for everything that was cut or
// dropped. Sizes are UTF-8 bytes.
struct ProjectInstructions {
    struct File {
        QString path{};        // absolute, without "." or ".." parts
        QString displayPath{}; // relative to the workspace, or "AGENTS.md (global)"
        QString contents{};    // as read, untrimmed, or cut with the truncation marker
        friend bool operator==(const File &, const File &) = default;
    };

    QList<File> files{};             // prompt order; never empty in a loaded value
    bool truncated = false;          // exactly when truncationDetails is not empty
    QStringList truncationDetails{}; // one line per cut, drop or skip, in order

    static const QStringList &fileNames();      // "CLAUDE.md", "AGENTS.md"
    static const QStringList &skipDirectories(); // never descended into
    static constexpr int maxFiles = 24;
    static constexpr qint64 maxFileBytes = 24 * 1024;
    static constexpr qint64 maxTotalBytes = 32 * 1024;
    static constexpr int maxDescendantDepth = 5;
    using ScanLimits = InstructionScanLimits;

    // `$XDG_DATA_HOME/pellox/AGENTS.md`.
    static QString globalInstructionsPath();

    // The files for the workspace `root`, or none when no file was kept. Never
    // fails: what cannot be read is skipped.
    static std::optional<ProjectInstructions> load(const QString &root, const std::optional<QString> &globalPath,
                                                   ScanLimits limits = {});

    // The prompt section: the rules paragraph, each file under its header, and
    // the details of what was cut.
    QString systemPromptBlock() const;
    // The display paths joined by ", ".
    QString summary() const;
    // The user's warning, or none when nothing was cut.
    std::optional<QString> warningSummary() const;

    // The global file's text, or "" when it cannot be read.
    static QString readGlobal(const QString &path);
    // Removes the file for a blank text, else writes it atomically (creating
    // its folder). Throws IoError.
    static void writeGlobal(const QString &text, const QString &path);

    // Folders from the enclosing repository's root down to the root's parent,
    // outermost first; none outside a repository, at the repository root, or
    // when the upward walk reaches the home folder first.
    static QStringList ancestorDirectories(const QString &root);

    struct DescendantScan {
        QStringList folders{};       // below the root, breadth-first
        bool stoppedEarly = false;   // a scan bound was reached
        QString stopDetail{};        // why, when it was
    };
    // Folders below `root` down to maxDescendantDepth, skipping hidden and
    // skipped folders and never following a symbolic link.
    static DescendantScan descendantDirectories(const QString &root, ScanLimits limits = {});

    // `path` relative to `base`, with ".." for each unshared part of the base.
    static QString relativePath(const QString &path, const QString &base);

    friend bool operator==(const ProjectInstructions &, const ProjectInstructions &) = default;
};

} // namespace pellox
