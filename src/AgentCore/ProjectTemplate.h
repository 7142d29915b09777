#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace pellox {

// How to set up a new project of one kind in a new, empty folder: a Markdown
// file whose header names it and whose body tells the agent what to build.
struct ProjectTemplate {
    QString slug{};        // the file name without its extension; the identity
    QString name{};        // shown on the card; the sort key
    QString description{}; // may be empty
    QString symbol{};      // a symbol name ("globe"); "folder" when the file gives none
    QString instructions{};

    const QString &id() const { return slug; }

    // The first message of a new project made from this template.
    QString kickoffPrompt(const QString &projectName, const QString &description) const;

    friend bool operator==(const ProjectTemplate &, const ProjectTemplate &) = default;
};

// The built-in templates and the user's own ("templates" in the user's data
// folder; a file there named like a built-in one replaces it). Holds nothing
// between calls; file-system problems only mean fewer templates.
namespace ProjectTemplateCatalog {

inline constexpr qsizetype maxInstructionBytes = 16384;

// `$XDG_DATA_HOME/pellox/templates` (not created by reading).
QString directory();

// The built-in templates merged with `dir`'s, by slug, sorted by name.
QList<ProjectTemplate> available(const std::optional<QString> &dir);
// The built-in templates, sorted.
QList<ProjectTemplate> starterTemplates();
// The ".md" files (extension in any case) directly in `dir`, sorted; none
// when there is no folder.
QList<ProjectTemplate> load(const std::optional<QString> &dir);
// One file's template, or none when it holds neither header fields nor body.
std::optional<ProjectTemplate> parse(const QString &markdown, const QString &fallbackSlug);
// Writes the built-in files missing from `dir`; the slugs written, in order.
QStringList installStarters(const QString &dir);
// (file name, text) of the built-in templates, in order.
const QList<std::pair<QString, QString>> &starterLibrary();

} // namespace ProjectTemplateCatalog
} // namespace pellox
