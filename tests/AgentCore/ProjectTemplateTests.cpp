/*
 * Checks the template catalogue from both ends: the built-in starters, and the user's folder of
 * Markdown files laid over them. The folder tests write real files into a temporary workspace,
 * read them back through the catalogue and compare whole templates, so a change to any compared
 * field shows up. The remaining tests cover the prompt built from a template and the copying of
 * starters into a folder. Expected names are English, so the tests that compare them set the
 * default locale first.
 */
#include "AgentCore/ProjectTemplate.h"
#include "support/TempWorkspace.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::TempWorkspace;
namespace Catalog = ProjectTemplateCatalog;

namespace {

QStringList names(const QList<ProjectTemplate> &templates)
{
    QStringList result;
    for (const ProjectTemplate &t : templates)
        result.append(t.name);
    return result;
}

// Returns a copy, or nullopt when no template has the slug. Comparing two such optionals therefore
// covers presence and contents in one step.
std::optional<ProjectTemplate> bySlug(const QList<ProjectTemplate> &templates, const QString &slug)
{
    for (const ProjectTemplate &t : templates) {
        if (t.slug == slug)
            return t;
    }
    return std::nullopt;
}

} // namespace

TEST(ProjectTemplates, StartersAsShipped)
{
    // The default locale belongs to the whole process and is not put back here, so a test that
    // depends on it sets it for itself.
    QLocale::setDefault(QLocale(QLocale::English));
    const QList<ProjectTemplate> starters = Catalog::starterTemplates();
    EXPECT_EQ(names(starters),
              QStringList({u"Data analysis"_s, u"Web app (Frontend + Backend)"_s, u"Website"_s}));
    const auto website = bySlug(starters, u"website"_s);
    // An assertion rather than an expectation, because the lines below dereference the optional.
    ASSERT_TRUE(website);
    EXPECT_EQ(website->description, u"Static site or simple web app (HTML/CSS/JS)"_s);
    EXPECT_EQ(website->symbol, u"globe"_s);
    EXPECT_TRUE(website->instructions.startsWith(u"Set up a **website**"_s));
    EXPECT_EQ(bySlug(starters, u"data-analysis"_s)->symbol, u"chart.bar.xaxis"_s);
    EXPECT_EQ(bySlug(starters, u"web-app"_s)->description, u"Full-stack web app — frontend + backend API"_s);
    EXPECT_EQ(bySlug(starters, u"web-app"_s)->symbol, u"square.stack.3d.up"_s);
    // Without a user folder the offer equals the starters, order included.
    EXPECT_EQ(Catalog::available(std::nullopt), starters);
}

TEST(ProjectTemplates, FoldersOfTheUser)
{
    QLocale::setDefault(QLocale(QLocale::English));
    // Longer than the 16384 characters that the matching row expects to be kept.
    const QByteArray body20k(20000, 'a');
    // "é" takes two bytes in UTF-8, so a cut after 16384 bytes keeps the 16383 letters and the
    // first byte of "é". That lone byte decodes to U+FFFD, which the last row expects at the end.
    const QByteArray cutInCharacter = QByteArray(16383, 'b') + "é tail";
    const struct {
        const char *label;
        QList<std::pair<QString, QByteArray>> files; // relative path, contents
        // Left empty, the list is not compared, and the row relies on its single template alone.
        // Filled lists also fix the order: a replaced starter moves to the place of its new name,
        // as Portfolio does before Web app.
        QStringList names;                            // what `available` lists
        std::optional<ProjectTemplate> check{};       // one template to compare whole
    } cases[] = {
        {"missing folder", {}, {u"Data analysis"_s, u"Web app (Frontend + Backend)"_s, u"Website"_s}},
        {"a starter replaced",
         {{u"website.md"_s, "---\nname: Portfolio\n---\nBuild a portfolio."}},
         {u"Data analysis"_s, u"Portfolio"_s, u"Web app (Frontend + Backend)"_s},
         ProjectTemplate{u"website"_s, u"Portfolio"_s, u""_s, u"folder"_s, u"Build a portfolio."_s}},
        {"upper-case extension; markdown extension and sub-folder ignored",
         {{u"Notes.MD"_s, "Body"}, {u"other.markdown"_s, "x"}, {u"sub/inner.md"_s, "x"}},
         {u"Data analysis"_s, u"Notes"_s, u"Web app (Frontend + Backend)"_s, u"Website"_s},
         ProjectTemplate{u"Notes"_s, u"Notes"_s, u""_s, u"folder"_s, u"Body"_s}},
        {"no header", {{u"plain.md"_s, "\n\n  Just text.\n\n"}}, {},
         ProjectTemplate{u"plain"_s, u"plain"_s, u""_s, u"folder"_s, u"Just text."_s}},
        {"empty and blank files", {{u"empty.md"_s, ""}, {u"blank.md"_s, " \n\t\n"}},
         {u"Data analysis"_s, u"Web app (Frontend + Backend)"_s, u"Website"_s}},
        {"header only", {{u"h.md"_s, "---\nname: Header\ndescription: d\n---\n"}}, {},
         ProjectTemplate{u"h"_s, u"Header"_s, u"d"_s, u"folder"_s, u""_s}},
        {"symbol as a list", {{u"l.md"_s, "---\nsymbol: [a, b]\n---\nx"}}, {},
         ProjectTemplate{u"l"_s, u"l"_s, u""_s, u"a, b"_s, u"x"_s}},
        {"name of spaces", {{u"s.md"_s, "---\nname: \"   \"\n---\nx"}}, {},
         ProjectTemplate{u"s"_s, u"s"_s, u""_s, u"folder"_s, u"x"_s}},
        {"not UTF-8", {{u"bad.md"_s, "---\nname: Bad\n---\n\xff"}},
         {u"Data analysis"_s, u"Web app (Frontend + Backend)"_s, u"Website"_s}},
        {"20,000 ASCII characters", {{u"big.md"_s, body20k}}, {},
         ProjectTemplate{u"big"_s, u"big"_s, u""_s, u"folder"_s, QString(16384, u'a')}},
        {"cut inside a character", {{u"cut.md"_s, cutInCharacter}}, {},
         ProjectTemplate{u"cut"_s, u"cut"_s, u""_s, u"folder"_s, QString(16383, u'b') + QChar(0xFFFD)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // A new workspace for each row keeps files of one case out of the next. A row without
        // files writes nothing, which is how the "missing folder" case arises.
        TempWorkspace ws;
        for (const auto &[path, contents] : c.files)
            ws.write(u"templates/"_s + path, contents);
        const QList<ProjectTemplate> offered = Catalog::available(ws.path(u"templates"_s));
        if (!c.names.isEmpty())
            EXPECT_EQ(names(offered), c.names);
        if (c.check) {
            // Both sides are optionals, so a template that was not found fails as nullopt against
            // a value instead of being dereferenced.
            EXPECT_EQ(bySlug(offered, c.check->slug), c.check);
            // The folder read on its own must give the same template as the merged offer, so
            // merging may not alter it.
            EXPECT_EQ(bySlug(Catalog::load(ws.path(u"templates"_s)), c.check->slug), c.check);
        }
    }
    EXPECT_TRUE(Catalog::load(std::nullopt).isEmpty());
}

TEST(ProjectTemplates, KickoffPrompt)
{
    // The line breaks and the space around the instructions are there to be trimmed: the prompts
    // below start directly with "Build it."
    const ProjectTemplate t{u"s"_s, u"S"_s, u""_s, u"folder"_s, u"\n Build it.\n"_s};
    const QString closing = u"You are in the new, empty project folder now. Scaffold it: create the folder structure "
                            "and starter files, an AGENTS.md capturing conventions, and a README. Keep it minimal and "
                            "runnable, then summarize what you created and how to run it."_s;
    EXPECT_EQ(t.kickoffPrompt(u"Shop"_s, u"  a shop for tea \n"_s),
              u"Build it.\n\n---\nProject name: Shop\nWhat the user wants: a shop for tea\n\n"_s + closing);
    // A wish of nothing but white space counts as none, and its whole line is left out, while the
    // blank line before the closing text stays.
    EXPECT_EQ(t.kickoffPrompt(u"Shop"_s, u" \n "_s), u"Build it.\n\n---\nProject name: Shop\n\n"_s + closing);
}

TEST(ProjectTemplates, InstallingStarters)
{
    TempWorkspace ws;
    // A file already in place under a starter's name must survive. Its slug is then absent from
    // the returned list, which names just the starters that were written.
    ws.write(u"templates/website.md"_s, "mine");
    EXPECT_EQ(Catalog::installStarters(ws.path(u"templates"_s)), QStringList({u"data-analysis"_s, u"web-app"_s}));
    EXPECT_EQ(ws.read(u"templates/website.md"_s), "mine");
    // The library holds pairs whose second part is the file's text. Index 2 must be the web-app
    // entry, so reordering the library breaks this line.
    EXPECT_EQ(ws.read(u"templates/web-app.md"_s), Catalog::starterLibrary()[2].second.toUtf8());
    // By now all three files exist, so a second run writes nothing and reports an empty list.
    EXPECT_EQ(Catalog::installStarters(ws.path(u"templates"_s)), QStringList());
}
