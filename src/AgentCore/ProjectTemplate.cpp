/*
 * Turns Markdown files into project templates and a chosen template into the first message for the
 * agent. Built-in texts and the user's own files both pass through parse(), which takes the header
 * fields for the card and the body for the instructions. available() merges the two sets by slug,
 * while installStarters() copies the built-in texts into a folder where the user can edit them.
 */
#include "AgentCore/ProjectTemplate.h"

#include "AgentCore/AgentText.h"
#include "AgentCore/BuiltInTexts.h"
#include "AgentCore/Frontmatter.h"
#include "Support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox {

QString ProjectTemplate::kickoffPrompt(const QString &projectName, const QString &projectDescription) const
{
    QString prompt = AgentText::trimmedWithLineBreaks(instructions) + u"\n\n---\nProject name: "_s + projectName;
    // A blank description leaves its line out, so the agent is not shown an empty wish.
    if (const QString wanted = AgentText::trimmedWithLineBreaks(projectDescription); !wanted.isEmpty())
        prompt += u"\nWhat the user wants: "_s + wanted;
    return prompt
        + u"\n\nYou are in the new, empty project folder now. Scaffold it: create the folder structure and starter "
          "files, an AGENTS.md capturing conventions, and a README. Keep it minimal and runnable, then summarize what "
          "you created and how to run it."_s;
}

namespace ProjectTemplateCatalog {

namespace {

void sortByName(QList<ProjectTemplate> &templates)
{
    // The sort is stable, so templates with equal names keep the order they came in; from load()
    // that is file name order.
    std::stable_sort(templates.begin(), templates.end(), [](const ProjectTemplate &a, const ProjectTemplate &b) {
        return AgentText::localizedCaseInsensitiveLess(a.name, b.name);
    });
}

QString slugOf(const QString &filename)
{
    // Meant for the starter names, which hold ".md" once, at the end: "web-app.md" becomes
    // "web-app".
    return QString(filename).remove(u".md"_s);
}

} // namespace

QString directory()
{
    return Paths::userDataDir() + u"/templates"_s;
}

const QList<std::pair<QString, QString>> &starterLibrary()
{
    // Built on the first call and kept for the life of the program, so references to it stay
    // valid.
    static const QList<std::pair<QString, QString>> library = [] {
        QList<std::pair<QString, QString>> files;
        for (const QString &filename : {u"website.md"_s, u"data-analysis.md"_s, u"web-app.md"_s})
            files.append({filename, BuiltInTexts::text(u"templates/"_s + filename)});
        return files;
    }();
    return library;
}

std::optional<ProjectTemplate> parse(const QString &markdown, const QString &fallbackSlug)
{
    const Frontmatter::Split split = Frontmatter::split(markdown);
    QString body = AgentText::trimmedWithLineBreaks(split.body);
    // Either half is enough: a header without a body is still a template, with empty instructions.
    if (split.frontmatter.fields.isEmpty() && body.isEmpty())
        return std::nullopt;
    // The limit is in UTF-8 bytes, not characters, so the cut is made on the encoded form, after
    // trimming.
    if (const QByteArray bytes = body.toUtf8(); bytes.size() > maxInstructionBytes)
        body = QString::fromUtf8(bytes.first(maxInstructionBytes)); // a cut character decodes as U+FFFD
    const auto field = [&](const QString &key) {
        return AgentText::trimmed(split.frontmatter.text(key).value_or(QString()));
    };
    ProjectTemplate result{
        .slug = fallbackSlug,
        .name = field(u"name"_s),
        .description = field(u"description"_s),
        .symbol = field(u"symbol"_s),
        .instructions = body,
    };
    // A file without a name shows its slug. The slug itself comes from the caller, not from the
    // header, so editing the name does not change the template's identity.
    if (result.name.isEmpty())
        result.name = fallbackSlug;
    if (result.symbol.isEmpty())
        result.symbol = u"folder"_s;
    return result;
}

QList<ProjectTemplate> starterTemplates()
{
    QList<ProjectTemplate> templates;
    for (const auto &[filename, text] : starterLibrary()) {
        if (auto parsed = parse(text, slugOf(filename)))
            templates.append(std::move(*parsed));
    }
    sortByName(templates);
    return templates;
}

QList<ProjectTemplate> load(const std::optional<QString> &dir)
{
    if (!dir)
        return {};
    QList<ProjectTemplate> templates;
    const QFileInfoList entries =
        QDir(*dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // "Notes.MD" is accepted too. completeBaseName below drops only the last extension, so
        // "web.app.md" has the slug "web.app".
        if (entry.suffix().toLower() != u"md")
            continue;
        QFile file(entry.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Files that cannot be opened or are not valid UTF-8 are left out without stopping the
        // rest.
        const std::optional<QString> text = AgentText::decodeUtf8(file.readAll());
        if (!text)
            continue;
        if (auto parsed = parse(*text, entry.completeBaseName()))
            templates.append(std::move(*parsed));
    }
    sortByName(templates);
    return templates;
}

QList<ProjectTemplate> available(const std::optional<QString> &dir)
{
    QHash<QString, ProjectTemplate> bySlug;
    for (ProjectTemplate &starter : starterTemplates())
        bySlug.insert(starter.slug, std::move(starter));
    // Must run after the starters: inserting an existing key replaces its value, so the user's
    // website.md takes the place of the built-in one whatever name its header gives.
    for (ProjectTemplate &own : load(dir))
        bySlug.insert(own.slug, std::move(own));
    QList<ProjectTemplate> templates = bySlug.values();
    // The hash has no useful order, so the merged list has to be sorted again.
    sortByName(templates);
    return templates;
}

QStringList installStarters(const QString &dir)
{
    QDir().mkpath(dir);
    QStringList written;
    for (const auto &[filename, text] : starterLibrary()) {
        // Only slugs for which writeIfAbsent returns true are listed.
        if (BuiltInTexts::writeIfAbsent(dir + u'/' + filename, text))
            written.append(slugOf(filename));
    }
    return written;
}

} // namespace ProjectTemplateCatalog
} // namespace pellox
