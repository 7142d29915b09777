// The starter skills shipped with the application and the updates of the
// copies users have of them.

#include "AgentCore/SkillCatalog.h"

#include "AgentCore/AgentText.h"
#include "AgentCore/BuiltInTexts.h"
#include "Support/BoundedRead.h"
#include "Support/Error.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace pellox::SkillCatalog {

namespace {

// The one place that lays out a starter's path, so installing, checking for updates and fileURL()
// agree: "Marketing" and "seo.md" give `dir`/marketing/seo.md.
QString starterPath(const QString &dir, const QString &category, const QString &filename)
{
    return dir + u'/' + categoryFolder(category) + u'/' + filename;
}

} // namespace

// This name is the key for `only` in installStarters() and for the seed state in pendingUpdates(),
// so renaming a file cuts the link to texts seeded under its old name.
QString Starter::name() const
{
    return QString(filename).remove(u".md"_s);
}

const QList<Starter> &starterLibrary()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QList<Starter> library = [] {
        const std::pair<const char16_t *, const char16_t *> order[] = {
            {u"Engineering", u"commit-messages.md"}, {u"Engineering", u"code-review.md"},
            {u"Product", u"pr-description.md"},      {u"Product", u"release-notes.md"},
            {u"Design", u"brand-guidelines.md"},     {u"Design", u"ui-design.md"},
            {u"Design", u"design-review.md"},        {u"Marketing", u"landing-page-copy.md"},
            {u"Marketing", u"seo.md"},               {u"Marketing", u"social-posts.md"},
            {u"Analysis", u"data-analysis.md"},      {u"Analysis", u"data-mapreduce.md"},
            {u"Analysis", u"web-scraping.md"},       {u"Documents", u"pptx-deck.md"},
            {u"Documents", u"xlsx-report.md"},       {u"Documents", u"docx.md"},
            {u"Automation", u"computer-use.md"},
        };
        QList<Starter> starters;
        for (const auto &[category, filename] : order) {
            Starter starter{.category = QString::fromUtf16(category), .filename = QString::fromUtf16(filename),
                            .contents = {}};
            // The built-in text is looked up under the same category folder name as on disk, for
            // example "skills/marketing/seo.md".
            starter.contents =
                BuiltInTexts::text(u"skills/"_s + categoryFolder(starter.category) + u'/' + starter.filename);
            starters.append(std::move(starter));
        }
        return starters;
    }();
    return library;
}

QStringList installStarters(const QString &dir, const std::optional<QSet<QString>> &only)
{
    QStringList written;
    for (const Starter &starter : starterLibrary()) {
        // No set means all starters, while an empty set matches none. Skipping before mkpath()
        // keeps folders from being created for starters that were not asked for.
        if (only && !only->contains(starter.name()))
            continue;
        // The category folder has to exist before the file is written; mkpath() also creates
        // missing parents and accepts a folder that is already there.
        QDir().mkpath(dir + u'/' + categoryFolder(starter.category));
        if (BuiltInTexts::writeIfAbsent(starterPath(dir, starter.category, starter.filename), starter.contents))
            written.append(starter.name());
    }
    return written;
}

QString SkillUpdate::fileURL(const QString &dir) const
{
    return starterPath(dir, category, filename);
}

// Compares the seeded text with the shipped one, not with the user's file, so an edited copy is
// still offered the update. With seed "v1", shipped "v2" and a file holding "v1 edited", the
// update has that file as `theirs` and userModified() is true.
QList<SkillUpdate> pendingUpdates(const QList<Starter> &starters, const QHash<QString, QString> &seedState,
                                  const QString &dir)
{
    QList<SkillUpdate> updates;
    for (const Starter &starter : starters) {
        const auto seeded = seedState.constFind(starter.name());
        // Without a seeded text there is no base to merge from, and a seed equal to the shipped
        // text means nothing new.
        if (seeded == seedState.constEnd() || *seeded == starter.contents)
            continue;
        // Never waiting on a FIFO or reading a device without end.
        QByteArray bytes;
        try {
            bytes = BoundedRead::readFile(starterPath(dir, starter.category, starter.filename), maxSkillFileBytes);
        } catch (const Error &) {
            // A copy that cannot be read, such as one the user deleted, drops only this starter;
            // the others are still checked.
            continue;
        }
        std::optional<QString> theirs = AgentText::decodeUtf8(bytes);
        if (!theirs)
            continue;
        updates.append(SkillUpdate{
            .name = starter.name(),
            .category = starter.category,
            .filename = starter.filename,
            .base = *seeded,
            .theirs = std::move(*theirs),
            .ours = starter.contents,
        });
    }
    return updates;
}

} // namespace pellox::SkillCatalog
