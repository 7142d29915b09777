/*
 * Checks the starter skills that ship as text with the program. One test parses each starter and
 * compares it with tables written out here, so a change to a shipped text that alters its name,
 * headings or quoted tools must be matched in this file. The others install the library into
 * temporary folders and ask which installed copies have an update pending. The library's order
 * ties them together: installed names and pending updates are both expected in the sequence of
 * `libraryOrder`.
 */
#include "AgentCore/Frontmatter.h"
#include "AgentCore/SkillCatalog.h"
#include "AgentCore/SkillDefinition.h"
#include "ToolKit/DefaultTools.h"
#include "ToolKit/ToolDeclarations.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::TempWorkspace;
using SkillCatalog::Starter;
using SkillCatalog::SkillUpdate;

namespace {

// The order is part of the contract: tests compare position i here with position i of the library
// and of the update list. A new starter has to be entered at the same position in both, and the
// literal counts 17 and 16 below change with it.
const QStringList libraryOrder = {
    u"commit-messages"_s, u"code-review"_s,    u"pr-description"_s,    u"release-notes"_s, u"brand-guidelines"_s,
    u"ui-design"_s,       u"design-review"_s,  u"landing-page-copy"_s, u"seo"_s,           u"social-posts"_s,
    u"data-analysis"_s,   u"data-mapreduce"_s, u"web-scraping"_s,      u"pptx-deck"_s,     u"xlsx-report"_s,
    u"docx"_s,            u"computer-use"_s,
};

// The headings of each starter, in order ("##" and "###" kept).
const QHash<QString, QStringList> &expectedHeadings()
{
    // Built once on first use, so the returned reference stays valid for the whole run. A starter
    // with no entry gets an empty list from `value()` and therefore fails as soon as its body has
    // a heading.
    static const QHash<QString, QStringList> headings = [] {
        QHash<QString, QStringList> h;
        // Nine starters share one shape and differ only in the title of the first heading, so
        // "On-page SEO playbook" expands to that heading, then "## Method", then "##
        // Implementation (run it here)".
        const auto threePart = [&](const QString &name, const QString &playbook) {
            h.insert(name, {u"## "_s + playbook, u"## Method"_s, u"## Implementation (run it here)"_s});
        };
        threePart(u"commit-messages"_s, u"Commit message playbook"_s);
        threePart(u"pr-description"_s, u"Pull-request description playbook"_s);
        threePart(u"release-notes"_s, u"Release notes playbook"_s);
        threePart(u"brand-guidelines"_s, u"Brand guidelines playbook"_s);
        threePart(u"ui-design"_s, u"UI design playbook"_s);
        threePart(u"design-review"_s, u"Design review playbook"_s);
        threePart(u"landing-page-copy"_s, u"Landing-page copy playbook"_s);
        threePart(u"seo"_s, u"On-page SEO playbook"_s);
        threePart(u"social-posts"_s, u"Social posts playbook"_s);
        h.insert(u"code-review"_s, {u"## Code-review playbook"_s, u"## Implementation (run it here)"_s});
        h.insert(u"data-analysis"_s, {u"## EDA playbook"_s});
        h.insert(u"data-mapreduce"_s,
                 {u"## Map-reduce over a large corpus"_s, u"### 0. Pick the right lever first"_s,
                  u"### 1. Shard deterministically before any dispatch"_s,
                  u"### 2. Map with one sub-agent per shard in one dispatch call"_s, u"### 3. Reduce in the session"_s,
                  u"### Caps and honesty"_s});
        h.insert(u"web-scraping"_s,
                 {u"## Web scraping playbook"_s, u"### 0. Be a good citizen"_s, u"### 1. Get the HTML"_s,
                  u"### 2. Find the right URL"_s, u"### 3. Parse robustly"_s, u"### 4. Structure the output"_s,
                  u"### Implementation (run it here)"_s});
        h.insert(u"pptx-deck"_s, {u"## PPTX playbook"_s, u"## Workflow"_s, u"## Design principles"_s, u"## Avoid"_s,
                                  u"## Visual QA loop"_s});
        h.insert(u"xlsx-report"_s, {u"## XLSX playbook"_s, u"## Formulas, not hard-coded values"_s, u"## Workflow"_s,
                                    u"## Number formatting"_s, u"## Colour-coding financial models"_s});
        h.insert(u"docx"_s, {u"## DOCX playbook"_s, u"## Creating a polished document"_s, u"## Workflow"_s,
                             u"## Avoid"_s});
        h.insert(u"computer-use"_s,
                 {u"## Computer-use playbook"_s, u"## Reading the screen as text and scrolling"_s,
                  u"## Screenshots go stale"_s, u"## Focus discipline"_s, u"## Hard rules"_s});
        return h;
    }();
    return headings;
}

// Every tool a turn may register, and the programs and libraries the
// starters name.
QSet<QString> knownWords()
{
    // Tool names come from the live tool lists, so renaming a tool makes each starter that still
    // quotes the old name fail. The names added by hand below are not checked against any list and
    // must be kept up to date here.
    QSet<QString> words;
    for (const auto &tool : DefaultTools::all())
        words.insert(tool->name());
    for (const ToolDeclaration &declaration : ToolDeclarations::all())
        words.insert(declaration.name);
    for (const QString &name : {u"generate_image"_s, u"generate_video"_s, u"http_request"_s, u"list_integrations"_s,
                                u"use_skill"_s, u"dispatch_subagent"_s, u"apply_subagent_changes"_s})
        words.insert(name);
    for (const QString &program : {u"git"_s, u"gh"_s, u"soffice"_s, u"pdftoppm"_s, u"pandas"_s, u"plotly"_s,
                                   u"openpyxl"_s, u"requests"_s})
        words.insert(program);
    return words;
}

QStringList headingsOf(const QString &body)
{
    QStringList headings;
    // Lines inside a code fence are skipped, because a "## step" comment in a shell or Python
    // sample would otherwise count as a heading. The fence marker must stand at the start of the
    // line to flip the state.
    bool inFence = false;
    for (const QString &line : body.split(u'\n')) {
        if (line.startsWith(u"```"_s))
            inFence = !inFence;
        else if (!inFence && line.startsWith(u"##"_s))
            headings.append(line);
    }
    return headings;
}

// The folded `description` block of a file, joined as the front-matter reader does.
QString foldedDescription(const QString &contents)
{
    const QStringList lines = contents.split(u'\n');
    // The whole line has to equal "description: >". Any other spelling gives an empty result,
    // which the caller's comparison with a non-empty description then reports.
    const qsizetype start = lines.indexOf(u"description: >"_s);
    if (start < 0)
        return {};
    QStringList parts;
    // The block ends at the first line without two leading spaces, a blank line included. For
    // example "  Write" and "  commits" followed by "category: x" give "Write commits".
    for (qsizetype i = start + 1; i < lines.size() && lines[i].startsWith(u"  "_s); ++i)
        parts.append(lines[i].trimmed());
    return parts.join(u' ');
}

QStringList namesIn(const QString &dir)
{
    // Looks exactly one folder deep, giving entries such as "marketing/seo.md". A file lying
    // directly in `dir` is not reported, and a folder that does not exist gives an empty list.
    QStringList found;
    for (const QFileInfo &folder : QDir(dir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        for (const QFileInfo &file : QDir(folder.absoluteFilePath()).entryInfoList(QDir::Files, QDir::Name))
            found.append(folder.fileName() + u'/' + file.fileName());
    }
    return found;
}

} // namespace

TEST(StarterSkills, LibraryFilesReadBackAsTheirSkills)
{
    const QList<Starter> &library = SkillCatalog::starterLibrary();
    // Must stop the test on a mismatch, since the loop uses the same index into `libraryOrder`,
    // and a longer library would read past its end.
    ASSERT_EQ(library.size(), 17);
    const QSet<QString> known = knownWords();
    const QRegularExpression backticked(u"`([^`\\n]+)`"_s);
    // Only a quoted text that is a single word is looked up: `git` is checked, while `git diff` or
    // a file name with a dot is passed over.
    const QRegularExpression loneWord(u"^[A-Za-z_][A-Za-z0-9_-]*$"_s);
    for (qsizetype i = 0; i < library.size(); ++i) {
        const Starter &starter = library[i];
        SCOPED_TRACE(starter.filename.toStdString());
        EXPECT_EQ(starter.name(), libraryOrder[i]);
        // No starter is named "fallback", so the name comparison below succeeds only if the name
        // was really read from the header.
        const auto skill = SkillDefinition::parse(starter.contents, u"/x"_s, u"fallback"_s, u"Fallback"_s);
        ASSERT_TRUE(skill.has_value());
        EXPECT_EQ(skill->name, starter.name());
        EXPECT_EQ(skill->category, starter.category);
        EXPECT_EQ(skill->kind, SkillDefinition::Kind::textOnly);
        EXPECT_FALSE(skill->description.isEmpty());
        // Two separate readings of the same block must agree: the parser's and the plain line
        // joining above.
        EXPECT_EQ(skill->description, foldedDescription(starter.contents));
        EXPECT_EQ(headingsOf(skill->instructions), expectedHeadings().value(starter.name()));
        const QString body = Frontmatter::split(starter.contents).body;
        // Measured in UTF-8 bytes rather than characters, so a long dash counts as three.
        EXPECT_LT(body.toUtf8().size(), 16384);
        for (const QString &banned : {u"macOS"_s, u"Finder"_s, u"brew"_s, u"⌘"_s})
            EXPECT_FALSE(starter.contents.contains(banned)) << banned.toStdString();
        for (auto it = backticked.globalMatch(starter.contents); it.hasNext();) {
            const QString word = it.next().captured(1);
            if (loneWord.match(word).hasMatch())
                EXPECT_TRUE(known.contains(word)) << "`" << word.toStdString() << "`";
        }
    }
    // The name is taken from the file name without its extension; the empty contents show that no
    // header is needed for it.
    const Starter docx{.category = u"Documents"_s, .filename = u"docx.md"_s, .contents = {}};
    EXPECT_EQ(docx.name(), u"docx"_s);
}

TEST(StarterSkills, Installing)
{
    TempWorkspace ws;
    const QString dir = ws.path(u"skills"_s);
    // The return value lists the names that were written, in library order, not in the order of
    // the folders on disk.
    EXPECT_EQ(SkillCatalog::installStarters(dir), libraryOrder);
    const QStringList files = namesIn(dir);
    EXPECT_EQ(files.size(), 17);
    // Files are grouped by category, with the folder name in lower case, so the 17 starters share
    // seven folders.
    EXPECT_EQ(QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 7);
    EXPECT_TRUE(files.contains(u"engineering/commit-messages.md"_s));
    EXPECT_TRUE(files.contains(u"automation/computer-use.md"_s));
    // Index 8 is "seo" in `libraryOrder`. Comparing bytes shows that the text is stored unchanged.
    EXPECT_EQ(ws.read(u"skills/marketing/seo.md"_s), SkillCatalog::starterLibrary()[8].contents.toUtf8());
    // With every file already there, a second run writes nothing and reports nothing.
    EXPECT_EQ(SkillCatalog::installStarters(dir), QStringList());

    TempWorkspace only;
    EXPECT_EQ(SkillCatalog::installStarters(only.path(u"s"_s), QSet<QString>{u"seo"_s}), QStringList{u"seo"_s});
    EXPECT_EQ(namesIn(only.path(u"s"_s)), QStringList{u"marketing/seo.md"_s});
    // An empty set means install none, whereas leaving the argument out installs the whole
    // library. The two must not be treated alike.
    EXPECT_EQ(SkillCatalog::installStarters(only.path(u"t"_s), QSet<QString>{}), QStringList());
    EXPECT_TRUE(namesIn(only.path(u"t"_s)).isEmpty());

    TempWorkspace edited;
    // A file at a starter's path is kept whatever it holds, and its name is left out of the
    // result: 17 starters less this one gives 16.
    edited.write(u"s/engineering/code-review.md"_s, "my own review rules");
    const QStringList written = SkillCatalog::installStarters(edited.path(u"s"_s));
    EXPECT_EQ(written.size(), 16);
    EXPECT_FALSE(written.contains(u"code-review"_s));
    EXPECT_EQ(edited.read(u"s/engineering/code-review.md"_s), "my own review rules");
}

TEST(StarterSkills, PendingUpdates)
{
    // A single made-up starter stands in for the library, so the three texts being compared stay
    // short and visible in the table.
    const Starter shipped{.category = u"Automation"_s, .filename = u"computer-use.md"_s, .contents = u"new text"_s};
    // An update is due only if there is a record, it differs from the shipped text, and the file
    // exists and decodes as UTF-8. `userModified` then compares the file with the record, not with
    // the shipped text: record "old text" and file "new text" count as modified although nothing
    // is left to merge.
    const struct {
        const char *label;
        std::optional<QString> record; // none: no entry
        std::optional<QByteArray> file; // none: deleted
        std::optional<bool> userModified; // none: no update
    } cases[] = {
        {"record equals shipped text", u"new text"_s, QByteArray("edited by the user"), std::nullopt},
        {"file equal to the record", u"old text"_s, QByteArray("old text"), false},
        {"file differs from the record", u"old text"_s, QByteArray("old text, edited"), true},
        {"file already the new text", u"old text"_s, QByteArray("new text"), true},
        {"no record", std::nullopt, QByteArray("old text"), std::nullopt},
        {"deleted file", u"old text"_s, std::nullopt, std::nullopt},
        {"file not UTF-8", u"old text"_s, QByteArray("\xff\xfe"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TempWorkspace ws;
        if (c.file)
            ws.write(u"skills/automation/computer-use.md"_s, *c.file);
        // The entry "other" matches no starter and must never lead to an update, not even in the
        // case that has no record of its own.
        QHash<QString, QString> seed{{u"other"_s, u"x"_s}};
        if (c.record)
            seed.insert(u"computer-use"_s, *c.record);
        const QList<SkillUpdate> updates = SkillCatalog::pendingUpdates({shipped}, seed, ws.path(u"skills"_s));
        // Leaves before the optionals are dereferenced below. Each row that expects an update has
        // both a record and a file, and a new row must keep to that.
        if (!c.userModified) {
            EXPECT_TRUE(updates.isEmpty());
            continue;
        }
        ASSERT_EQ(updates.size(), 1);
        // The three sides of a merge: `base` is the recorded text, `theirs` is what lies on disk
        // and `ours` is the newly shipped text.
        const SkillUpdate expected{
            .name = u"computer-use"_s,
            .category = u"Automation"_s,
            .filename = u"computer-use.md"_s,
            .base = *c.record,
            .theirs = QString::fromUtf8(*c.file),
            .ours = u"new text"_s,
        };
        EXPECT_EQ(updates[0], expected);
        EXPECT_EQ(updates[0].userModified(), *c.userModified);
        // The path is built from the folder passed in, with the category in lower case, so
        // "Automation" under "/g" becomes "/g/automation".
        EXPECT_EQ(updates[0].fileURL(u"/g"_s), u"/g/automation/computer-use.md"_s);
    }
}

TEST(StarterSkills, PendingUpdatesFollowTheStartersOrder)
{
    TempWorkspace ws;
    const QString dir = ws.path(u"skills"_s);
    SkillCatalog::installStarters(dir);
    QHash<QString, QString> seed;
    // Each record differs from the shipped text, which makes every starter due for an update. The
    // hash has no order of its own, so the order of the result can only come from the starters.
    for (const Starter &starter : SkillCatalog::starterLibrary())
        seed.insert(starter.name(), u"an older text"_s);
    const QList<SkillUpdate> updates = SkillCatalog::pendingUpdates(SkillCatalog::starterLibrary(), seed, dir);
    ASSERT_EQ(updates.size(), 17);
    for (qsizetype i = 0; i < updates.size(); ++i) {
        EXPECT_EQ(updates[i].name, libraryOrder[i]);
        // The files were just installed and equal the shipped text, yet they differ from the
        // recorded "an older text" and so still count as modified.
        EXPECT_EQ(updates[i].theirs, updates[i].ours);
        EXPECT_TRUE(updates[i].userModified());
    }
}
