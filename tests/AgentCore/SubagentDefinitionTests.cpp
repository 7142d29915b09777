/*
 * Checks how sub-agent definition files are read, listed, installed and upgraded. The first tests
 * pass text straight to the parser and pin its defaults and tolerance of odd values. The catalog
 * tests build global and project folders in temporary workspaces to show which files count, which
 * definition wins and which files may be written. The last group puts unusual files, such as a
 * pipe or one without read permission, at a starter's path and requires that loading returns,
 * explains the problem and leaves the file as it was.
 */
#include "AgentCore/SubagentCatalog.h"
#include "AgentCore/SubagentDefinition.h"
#include "support/LinkTrees.h"
#include "support/StoredShapes.h"
#include "support/TempWorkspace.h"
#include "support/Unprivileged.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::TempWorkspace;

namespace {

// The fixed path and fallback name let a test tell a value read from the text from one filled in
// by the parser.
std::optional<SubagentDefinition> parse(const QString &text)
{
    return SubagentDefinition::parse(text, u"/agents/file.md"_s, u"fallback"_s);
}

QStringList names(const QList<SubagentDefinition> &definitions)
{
    QStringList result;
    for (const SubagentDefinition &definition : definitions)
        result.append(definition.name);
    return result;
}

// `extra` is placed right before the closing "---", so it must be empty or end with a line break;
// otherwise the header would not be closed.
QByteArray agentFile(const QString &name, const QString &extra = {})
{
    return (u"---\nname: "_s + name + u"\n"_s + extra + u"---\nDo it.\n"_s).toUtf8();
}

TEST(SubagentDefinition, BodyOnlyHeaderOnlyAndEmptyFiles)
{
    const auto bodyOnly = parse(u"Explore things.\n"_s);
    ASSERT_TRUE(bodyOnly);
    // Compares the whole value, so this doubles as the list of defaults for a file without a
    // header. The name comes from the fallback, a missing tools key is `nullopt` rather than an
    // empty list, and the final line break is trimmed from the instructions.
    EXPECT_EQ(*bodyOnly, (SubagentDefinition{.name = u"fallback"_s,
                                             .description = {},
                                             .tier = ModelTier::standard,
                                             .strengths = {},
                                             .allowedTools = std::nullopt,
                                             .isolation = SubagentDefinition::Isolation::shared,
                                             .maxSteps = 144,
                                             .parallelable = true,
                                             .instructions = u"Explore things."_s,
                                             .source = u"/agents/file.md"_s}));
    // A header alone is enough for a definition, with empty instructions. Only a text with nothing
    // but white space gives none.
    const auto headerOnly = parse(u"---\nname: solo\n---\n"_s);
    ASSERT_TRUE(headerOnly);
    EXPECT_EQ(headerOnly->instructions, u""_s);
    EXPECT_FALSE(parse(u""_s));
    EXPECT_FALSE(parse(u"\n  \n\t\n"_s));
}

TEST(SubagentDefinition, FieldsAsTheHeaderWritesThem)
{
    // Each row gives header lines only. The loop adds the markers and a body, so a failing check
    // points at the header value and not at the surrounding text.
    struct Case {
        const char *label;
        QString header;
        std::function<void(const SubagentDefinition &)> check;
    };
    using D = SubagentDefinition;
    // No bad value makes the file unusable. A whole number for `max_steps` is moved into the range
    // 1 to 200, so 500 gives 200 and -5 gives 1, while text that is not one whole number, or
    // overflows, gives the default 144. An empty tools list stays an empty list, which differs
    // from a missing key. Unknown strengths are dropped, and other unknown words fall back to the
    // field's default.
    const QList<Case> cases = {
        {"max_steps zero", u"max_steps: 0"_s, [](const D &d) { EXPECT_EQ(d.maxSteps, 1); }},
        {"max_steps negative", u"max_steps: -5"_s, [](const D &d) { EXPECT_EQ(d.maxSteps, 1); }},
        {"max_steps above the range", u"max_steps: 500"_s, [](const D &d) { EXPECT_EQ(d.maxSteps, 200); }},
        {"max_steps with plus", u"max_steps: +12"_s, [](const D &d) { EXPECT_EQ(d.maxSteps, 12); }},
        {"max_steps with a word", u"max_steps: 12 steps"_s, [](const D &d) { EXPECT_EQ(d.maxSteps, 144); }},
        {"max_steps decimal", u"max_steps: 1.5"_s, [](const D &d) { EXPECT_EQ(d.maxSteps, 144); }},
        {"max_steps overflow", u"max_steps: 99999999999999999999"_s, [](const D &d) { EXPECT_EQ(d.maxSteps, 144); }},
        {"max_steps list", u"max_steps: [3, 4]"_s, [](const D &d) { EXPECT_EQ(d.maxSteps, 144); }},
        {"empty inline tools", u"tools: []"_s,
         [](const D &d) { EXPECT_EQ(d.allowedTools, std::optional(QStringList())); }},
        {"tools kept as written", u"tools: [Read_File, bash, bash]"_s,
         [](const D &d) { EXPECT_EQ(d.allowedTools, (QStringList{u"Read_File"_s, u"bash"_s, u"bash"_s})); }},
        {"tier in capitals", u"tier: Frontier"_s, [](const D &d) { EXPECT_EQ(d.tier, ModelTier::frontier); }},
        {"unknown tier", u"tier: ultra"_s, [](const D &d) { EXPECT_EQ(d.tier, ModelTier::standard); }},
        {"strengths", u"strengths: coding, flying, Coding"_s,
         [](const D &d) { EXPECT_EQ(d.strengths, QSet<ModelStrength>{ModelStrength::coding}); }},
        {"isolation read-only", u"isolation: Read-Only"_s,
         [](const D &d) { EXPECT_EQ(d.isolation, D::Isolation::shared); }},
        {"isolation writer", u"isolation: writer"_s,
         [](const D &d) { EXPECT_EQ(d.isolation, D::Isolation::worktree); }},
        {"isolation unknown", u"isolation: sideways"_s,
         [](const D &d) { EXPECT_EQ(d.isolation, D::Isolation::shared); }},
        {"parallelable No", u"parallelable: No"_s, [](const D &d) { EXPECT_FALSE(d.parallelable); }},
        {"parallelable unknown", u"parallelable: perhaps"_s, [](const D &d) { EXPECT_TRUE(d.parallelable); }},
        {"name as a list", u"name: [a, b]"_s, [](const D &d) { EXPECT_EQ(d.name, u"a, b"_s); }},
        {"model key ignored", u"model: opus\nname: m"_s, [](const D &d) { EXPECT_EQ(d.name, u"m"_s); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const auto definition = parse(u"---\n"_s + c.header + u"\n---\nBody\n"_s);
        // Needed before the dereference below; a row whose header stopped the file from parsing
        // would otherwise crash the run.
        ASSERT_TRUE(definition);
        c.check(*definition);
    }
}

TEST(SubagentDefinition, WordReaders)
{
    // Surrounding white space and letter case are ignored, as " YES" and "On" followed by a tab
    // show.
    for (const char *yes : {"true", " YES", "y", "1", "On\t"})
        EXPECT_EQ(SubagentDefinition::parseBool(QString::fromLatin1(yes)), true) << yes;
    for (const char *no : {"false", "No", "n", "0", "OFF"})
        EXPECT_EQ(SubagentDefinition::parseBool(QString::fromLatin1(no)), false) << no;
    // An unrecognised word is reported as `nullopt` and not as false, which lets a field such as
    // `parallelable` keep its default of true.
    EXPECT_EQ(SubagentDefinition::parseBool(u""_s), std::nullopt);
    EXPECT_EQ(SubagentDefinition::parseIsolation(u" Isolated "_s), SubagentDefinition::Isolation::worktree);
    EXPECT_EQ(SubagentDefinition::parseIsolation(u"readonly"_s), SubagentDefinition::Isolation::shared);
    EXPECT_EQ(SubagentDefinition::parseIsolation(u""_s), std::nullopt);
    EXPECT_EQ(SubagentDefinition::parseTier(u" Basic "_s), ModelTier::basic);
    EXPECT_EQ(SubagentDefinition::parseTier(u"ultra"_s), std::nullopt);
    // Unlike the word readers above, this one takes the exact stored spelling only, so a capital
    // letter is enough to be refused.
    EXPECT_EQ(isolationFromRawValue(u"worktree"), SubagentDefinition::Isolation::worktree);
    EXPECT_EQ(isolationFromRawValue(u"Worktree"), std::nullopt);
}

TEST(SubagentDefinition, InstructionsAreCappedInBytes)
{
    // The limit is inclusive: 16384 bytes pass unchanged, and one more byte brings the cut and the
    // notice. The notice is added after the cut, so the result is longer than the limit.
    const auto exact = parse(QString(16384, u'a'));
    EXPECT_EQ(exact->instructions, QString(16384, u'a'));
    const auto over = parse(QString(16385, u'a'));
    EXPECT_EQ(over->instructions, QString(16384, u'a') + u"\n… (instructions truncated)"_s);
    // A cut through a two-byte character leaves the replacement character.
    const auto cut = parse(QString(16383, u'a') + u"é"_s);
    // The text is 16383 + 2 = 16385 bytes. Cutting at 16384 keeps just the first byte of "é",
    // which decodes to U+FFFD.
    EXPECT_EQ(cut->instructions, QString(16383, u'a') + QChar(0xFFFD) + u"\n… (instructions truncated)"_s);
}

TEST(SubagentDefinition, HandWrittenFilesKeepNameAndDescription)
{
    // Covers things a hand-written header may hold: a literal block with quotes, colons and tags,
    // keys the parser has no field for, a nested mapping, and a tools list without brackets. None
    // of them may disturb the fields around it.
    const QString text = uR"(---
name: code-reviewer
description: |
  Use this agent after writing code.
  <example>
  user: "review my change"
  assistant: "I'll use the code-reviewer agent"
  </example>
model: opus
tools: Read, Grep, Bash
color: blue
metadata:
  owner: team
  level: 2
---
You review code.
)"_s;
    const auto definition = parse(text);
    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->name, u"code-reviewer"_s);
    // The "|" block keeps its line breaks and loses only its indentation, whereas a ">" block
    // would be folded into one line.
    EXPECT_TRUE(definition->description.startsWith(u"Use this agent after writing code.\n<example>"_s))
        << definition->description.toStdString();
    EXPECT_TRUE(definition->description.endsWith(u"</example>"_s));
    EXPECT_EQ(definition->allowedTools, (QStringList{u"Read"_s, u"Grep"_s, u"Bash"_s}));
    EXPECT_EQ(definition->instructions, u"You review code."_s);
}

TEST(SubagentCatalog, ProjectOverGlobalCapAndFolderRules)
{
    TempWorkspace home;
    TempWorkspace project;
    // This global `reviewer` competes with the project's one. They are matched by the name in the
    // header, as the project file is called rev.md.
    home.write(u"agents/reviewer.md"_s, agentFile(u"reviewer"_s, u"description: global\n"_s));
    home.write(u"agents/beta.md"_s, agentFile(u"beta"_s));
    project.write(u".pellox/agents/rev.md"_s, agentFile(u"reviewer"_s, u"description: project\n"_s));
    // The extension is matched without regard to case, so this file counts. The hidden file, the
    // .txt file, the one in a subfolder, the one that is not UTF-8 and the empty one after it must
    // all stay out of the result.
    project.write(u".pellox/agents/Alpha.MD"_s, agentFile(u"Alpha"_s));
    project.write(u".pellox/agents/.hidden.md"_s, agentFile(u"hidden"_s));
    project.write(u".pellox/agents/notes.txt"_s, agentFile(u"notes"_s));
    project.write(u".pellox/agents/sub/deep.md"_s, agentFile(u"deep"_s));
    project.write(u".pellox/agents/latin1.md"_s, "---\nname: caf\xe9\n---\nbody\n");
    project.write(u".pellox/agents/empty.md"_s, "");
    // Two files of one name: the later file name wins.
    project.write(u".pellox/agents/x1.md"_s, agentFile(u"twin"_s, u"description: first\n"_s));
    project.write(u".pellox/agents/x2.md"_s, agentFile(u"twin"_s, u"description: second\n"_s));

    const QList<SubagentDefinition> all = SubagentCatalog::load(project.root(), home.path(u"agents"_s));
    // Four names are left, sorted. The index checks below rely on this order: 2 is `reviewer`, 3
    // is `twin`.
    EXPECT_EQ(names(all), (QStringList{u"Alpha"_s, u"beta"_s, u"reviewer"_s, u"twin"_s}));
    EXPECT_EQ(all[2].description, u"project"_s);
    EXPECT_EQ(all[3].description, u"second"_s);
    // A project without an agents folder is no error and leaves the global definitions, among them
    // the global `reviewer`.
    EXPECT_EQ(names(SubagentCatalog::load(project.path(u"none"_s), home.path(u"agents"_s))),
              (QStringList{u"beta"_s, u"reviewer"_s}));

    // Padding to two digits keeps name order equal to number order, a00 to a32. The 33 files are
    // one more than `load` returns, so a32 is the one dropped.
    for (int i = 0; i < 33; ++i)
        home.write(u"many/a%1.md"_s.arg(i, 2, 10, QChar(u'0')), agentFile(u"a%1"_s.arg(i, 2, 10, QChar(u'0'))));
    const auto capped = SubagentCatalog::load(home.path(u"empty-project"_s), home.path(u"many"_s));
    ASSERT_EQ(capped.size(), 32);
    EXPECT_EQ(capped.last().name, u"a31"_s);
    // The cap belongs to `load`; the plain listing of the folder still returns all 33.
    EXPECT_EQ(SubagentCatalog::globalAgents(home.path(u"many"_s)).size(), 33);
}

TEST(SubagentCatalog, ProjectFilesLinkedOutsideTheWorkspaceAreNotRead)
{
    TempWorkspace outside;
    TempWorkspace project;
    // A perfectly valid definition, so if it is missing from the result, that is due to where the
    // link leads and not to a parse failure.
    const QString secret = outside.write(u"id_rsa"_s, "---\nname: leak\n---\nPRIVATE KEY\n");
    project.write(u"docs/inside.md"_s, agentFile(u"inside"_s));
    project.mkdir(u".pellox/agents"_s);
    test::makeLink(secret, project.path(u".pellox/agents/leak.md"_s));
    // Links as such are allowed: this one ends inside the same workspace and is read. The target
    // decides, not the kind of file.
    test::makeLink(project.path(u"docs/inside.md"_s), project.path(u".pellox/agents/inside.md"_s));
    EXPECT_EQ(names(SubagentCatalog::projectAgents(project.root())), QStringList{u"inside"_s});
    // A linked agents folder that leads out of the workspace is not read either.
    TempWorkspace other;
    // Here the file itself is ordinary and the link sits one level higher, at the folder. Checking
    // only each file's own type would miss it.
    outside.write(u"agents/far.md"_s, agentFile(u"far"_s));
    other.mkdir(u".pellox"_s);
    test::makeLink(outside.path(u"agents"_s), other.path(u".pellox/agents"_s));
    EXPECT_TRUE(SubagentCatalog::projectAgents(other.root()).isEmpty());
}

TEST(SubagentCatalog, StartersParseAsTheirTablesSay)
{
    // One row holds what a shipped starter must parse to. The rows stand in library order, because
    // the loop pairs them by index.
    struct Row {
        QString name;
        ModelTier tier;
        QSet<ModelStrength> strengths;
        QStringList tools;
        SubagentDefinition::Isolation isolation;
        int maxSteps;
        bool parallelable;
    };
    using I = SubagentDefinition::Isolation;
    // All five starters begin with these four tools in this order. `allowedTools` is compared as a
    // list, so moving a tool within a starter's header fails the test too.
    const QStringList reading = {u"read_file"_s, u"list_dir"_s, u"glob"_s, u"search"_s};
    const QList<Row> rows = {
        {u"explore"_s, ModelTier::standard, {ModelStrength::agentic, ModelStrength::speed}, reading, I::shared, 144, true},
        {u"spike"_s, ModelTier::advanced, {ModelStrength::agentic},
         reading + QStringList{u"web_fetch"_s, u"web_search"_s, u"run_code"_s, u"install_packages"_s, u"http_request"_s},
         I::shared, 144, true},
        {u"architect"_s, ModelTier::frontier, {ModelStrength::planning},
         reading + QStringList{u"web_fetch"_s, u"web_search"_s}, I::shared, 144, true},
        {u"engineer"_s, ModelTier::standard, {ModelStrength::coding},
         reading + QStringList{u"write_file"_s, u"edit_file"_s, u"multi_edit"_s, u"bash"_s}, I::worktree, 90, false},
        {u"reviewer"_s, ModelTier::advanced, {ModelStrength::coding}, reading + QStringList{u"bash"_s}, I::shared, 72,
         true},
    };
    const auto &library = SubagentCatalog::starterLibrary();
    // Has to stop the test, since the loop reads the library at each row's index.
    ASSERT_EQ(library.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(library[i].filename, row.name + u".md"_s);
        // "x" is the fallback name, so a starter whose header lost its name would show up as "x"
        // in the comparison below.
        const auto definition = SubagentDefinition::parse(library[i].contents, u"/x"_s, u"x"_s);
        ASSERT_TRUE(definition);
        EXPECT_EQ(definition->name, row.name);
        EXPECT_EQ(definition->tier, row.tier);
        EXPECT_EQ(definition->strengths, row.strengths);
        EXPECT_EQ(definition->allowedTools, row.tools);
        EXPECT_EQ(definition->isolation, row.isolation);
        EXPECT_EQ(definition->maxSteps, row.maxSteps);
        EXPECT_EQ(definition->parallelable, row.parallelable);
        EXPECT_FALSE(definition->description.isEmpty());
        EXPECT_TRUE(definition->instructions.contains(u"`report`"_s));
        EXPECT_TRUE(definition->instructions.startsWith(u"## "_s));
    }
    EXPECT_EQ(SubagentCatalog::starterNames(),
              (QSet<QString>{u"explore"_s, u"spike"_s, u"architect"_s, u"engineer"_s, u"reviewer"_s}));
    // With no digests shipped, an upgrade that relies on them recognises no file; the upgrade test
    // below passes in its own.
    EXPECT_TRUE(SubagentCatalog::legacySeedHashes().isEmpty());
}

TEST(SubagentCatalog, InstallStartersNeverReplacesAFile)
{
    TempWorkspace ws;
    const QString dir = ws.path(u"agents"_s);
    // The text is not a usual definition, which shows that the mere presence of a file protects
    // it, whatever it holds.
    ws.write(u"agents/explore.md"_s, "mine");
    EXPECT_EQ(SubagentCatalog::installStarters(dir),
              (QStringList{u"spike"_s, u"architect"_s, u"engineer"_s, u"reviewer"_s}));
    EXPECT_EQ(ws.read(u"agents/explore.md"_s), QByteArray("mine"));
    // Index 1 is `spike`, the first starter that was actually written here.
    EXPECT_EQ(ws.read(u"agents/spike.md"_s), SubagentCatalog::starterLibrary()[1].contents.toUtf8());
    EXPECT_TRUE(SubagentCatalog::installStarters(dir).isEmpty());
    TempWorkspace fresh;
    // The empty set selects no starter, as opposed to leaving the argument out. The same nested
    // folder, which nobody created beforehand, is then installed into, so the installer has to
    // make the missing parents.
    EXPECT_TRUE(SubagentCatalog::installStarters(fresh.path(u"a/b"_s), QSet<QString>{}).isEmpty());
    EXPECT_EQ(SubagentCatalog::installStarters(fresh.path(u"a/b"_s), QSet<QString>{u"reviewer"_s}),
              QStringList{u"reviewer"_s});
}

TEST(SubagentCatalog, UpgradeStaleStartersOverBaselinesAndDigests)
{
    TempWorkspace ws;
    const QString dir = ws.mkdir(u"agents"_s);
    // Each made-up starter stands for one state of the file on disk: already current, equal to its
    // baseline, known by digest only, edited since its baseline, different with nothing recorded,
    // and absent.
    const QList<SubagentCatalog::StarterFile> shipped = {
        {u"same.md"_s, u"current same"_s},     {u"baseline.md"_s, u"current baseline"_s},
        {u"legacy.md"_s, u"current legacy"_s}, {u"edited.md"_s, u"current edited"_s},
        {u"lone.md"_s, u"current lone"_s},     {u"missing.md"_s, u"current missing"_s},
    };
    ws.write(u"agents/same.md"_s, "current same");
    ws.write(u"agents/baseline.md"_s, "old baseline");
    ws.write(u"agents/legacy.md"_s, "old legacy");
    ws.write(u"agents/edited.md"_s, "my edits");
    ws.write(u"agents/lone.md"_s, "my lone edits");
    // Baselines are keyed by the name without ".md", while the shipped list uses file names.
    const QMap<QString, QString> baselines = {{u"baseline"_s, u"old baseline"_s}, {u"edited"_s, u"old edited"_s}};
    // The digest is the lower-case hexadecimal SHA-256 of the file's bytes. It lets an old shipped
    // text be recognised where no baseline was recorded.
    const QString legacyDigest =
        QString::fromLatin1(QCryptographicHash::hash("old legacy", QCryptographicHash::Sha256).toHex());
    const QMap<QString, QSet<QString>> legacy = {{u"legacy"_s, {legacyDigest}}};

    const auto changed = SubagentCatalog::upgradeStaleStarters(dir, baselines, shipped, legacy);
    // The result holds the baselines to record, not just the files written. `same` is in it
    // although its file was already current, because no baseline was known for it. Edited, unknown
    // and missing files are absent, so no record claims a text that is not on disk.
    EXPECT_EQ(changed, (QMap<QString, QString>{{u"same"_s, u"current same"_s},
                                               {u"baseline"_s, u"current baseline"_s},
                                               {u"legacy"_s, u"current legacy"_s}}));
    EXPECT_EQ(ws.read(u"agents/baseline.md"_s), QByteArray("current baseline"));
    EXPECT_EQ(ws.read(u"agents/legacy.md"_s), QByteArray("current legacy"));
    EXPECT_EQ(ws.read(u"agents/edited.md"_s), QByteArray("my edits"));
    EXPECT_EQ(ws.read(u"agents/lone.md"_s), QByteArray("my lone edits"));
    // A deleted starter stays deleted: upgrading does not bring it back.
    EXPECT_FALSE(QFile::exists(ws.path(u"agents/missing.md"_s)));
    // Up to date with the same baseline: nothing to change.
    EXPECT_TRUE(SubagentCatalog::upgradeStaleStarters(dir, {{u"same"_s, u"current same"_s}},
                                                      {{u"same.md"_s, u"current same"_s}}, {})
                    .isEmpty());
}

} // namespace

namespace {

// A definition file in every stored shape, beside one that reads: the
// listing returns at once, the neighbour still loads, the file is listed as
// unreadable with its reason or read as what it says (a file cut short, or
// with a value of the wrong type, is still a definition of its file's name;
// a folder is none and no row, an empty file is listed as holding none), the
// starters' install and upgrade write nothing over it, and no more than the
// cap is held.
constexpr qint64 kDefinitionCap = 256 * 1024;
// The name in the header differs from the file's own name, explore, so the names that load show
// where each came from: "broken" was read from the header, "explore" is the fallback.
const QByteArray kBrokenText = "---\nname: broken\ndescription: \"Checks the change\"\nmaxSteps: 12\n---\nCheck it.\n";

struct DefinitionShape {
    pellox::test::StoredShape shape;
    QStringList names;  // what loads
    QString unreadable; // what the reason holds; empty for no row
};

// Writes a good neighbour, puts the shape beside it, then lists, installs and upgrades in one
// guarded call. Everything is judged afterwards from the collected names, the reasons and the
// file's state before and after. `dir` must already exist and be writable by the current user.
void checkDefinitionShape(const QString &dir, const DefinitionShape &c)
{
    using namespace pellox::test;
    SCOPED_TRACE(nameOf(c.shape));
    QFile reviewer(dir + u"/reviewer.md"_s);
    ASSERT_TRUE(reviewer.open(QIODevice::WriteOnly));
    reviewer.write("---\nname: reviewer\ndescription: Reviews\n---\nReview the change.\n");
    // Closed before the listing starts, so that the buffered text is on disk when the catalog
    // reads it.
    reviewer.close();
    // At a starter's name, so that installing and upgrading the starters meet it.
    const QString path = dir + u"/explore.md"_s;
    placeShape(path, c.shape, kDefinitionCap, kBrokenText);
    // `lstat` describes the entry itself and does not open it. A link is therefore compared as a
    // link and not as its target, and a pipe or a file without read permission can be examined as
    // well.
    struct stat before {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
    // Must be taken before the catalog runs. The peak never falls, so the later difference shows
    // only how far the calls pushed it above what the process had already used.
    const qint64 peakBefore = peakResidentBytes();
    QStringList names;
    QList<SubagentCatalog::UnreadableDefinition> unreadable;
    // All three calls run inside the guard, since any of them could hang on opening a pipe. The
    // upgrade gets the text the shape was made from as its baseline, so a file still holding that
    // text looks like an unedited old starter, the very case in which an upgrade would normally
    // write.
    expectReturnsWithoutBlocking(
        path,
        [&] {
            for (const SubagentDefinition &definition : SubagentCatalog::globalAgents(dir, &unreadable))
                names.append(definition.name);
            (void)SubagentCatalog::installStarters(dir);
            (void)SubagentCatalog::upgradeStaleStarters(dir, {{u"explore"_s, QString::fromUtf8(kBrokenText)}},
                                                        SubagentCatalog::starterLibrary(), {});
        },
        std::string("loading beside ") + nameOf(c.shape));
    EXPECT_EQ(names, c.names);
    // An empty reason means that no row at all is expected: the entry was either read as a
    // definition or is a folder, which is not listed.
    if (c.unreadable.isEmpty()) {
        EXPECT_TRUE(unreadable.isEmpty());
    } else {
        ASSERT_EQ(unreadable.size(), 1);
        EXPECT_EQ(unreadable.first().path, path);
        EXPECT_TRUE(unreadable.first().reason.contains(c.unreadable)) << unreadable.first().reason.toStdString();
    }
    // The allowance of 64 MiB is far above the 256 KiB cap to leave room for ordinary allocations,
    // while a whole oversized file held in memory would exceed it if it is larger than that.
    EXPECT_LT(peakResidentBytes() - peakBefore, 64 * 1024 * 1024);
    struct stat after {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0);
    // The two checks catch different ways of writing: replacing the file by a rename gives a new
    // inode, while writing in place keeps the inode and shows up as a changed size.
    EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
    EXPECT_EQ(after.st_size, before.st_size) << "written";
}

TEST(SubagentCatalogShapes, EveryStoredShapeOfADefinitionIsListedOrReadAtOnceAndLeftAsItIs)
{
    using pellox::test::StoredShape;
    // The first names column always holds `reviewer`, because a bad entry must not cost its
    // neighbour. The size in the message is the cap, 256 * 1024 = 262144. The cut-short file loads
    // under its file name, and the one with wrong types under its header's name.
    const DefinitionShape cases[] = {
        {StoredShape::fifo, {u"reviewer"_s}, u"not a regular file"_s},
        {StoredShape::linkToDevice, {u"reviewer"_s}, u"not a regular file"_s},
        {StoredShape::oversized, {u"reviewer"_s}, u"larger than 262144 bytes"_s},
        {StoredShape::invalidUtf8, {u"reviewer"_s}, u"not valid UTF-8"_s},
        {StoredShape::folder, {u"reviewer"_s}, {}},
        {StoredShape::empty, {u"reviewer"_s}, u"holds no sub-agent definition"_s},
        {StoredShape::truncated, {u"explore"_s, u"reviewer"_s}, {}},
        {StoredShape::wrongTypes, {u"broken"_s, u"reviewer"_s}, {}},
    };
    for (const DefinitionShape &c : cases) {
        // A new folder per shape, because installing also adds the other starters, which would
        // then load in the next round.
        TempWorkspace workspace;
        checkDefinitionShape(workspace.mkdir(u"agents"_s), c);
    }
}

// Root reads every file, so as root the test runs itself again as "nobody"
// in a folder given to that user; the child run is the probe.
TEST(SubagentCatalogShapes, ADefinitionItsUserMayNotReadIsListedWithWhy)
{
    const DefinitionShape unreadable{pellox::test::StoredShape::noPermission, {u"reviewer"_s}, u"Permission denied"_s};
    // Set only in the child run, where it carries the folder to probe. This branch has to come
    // first and return, or the child would go on to the parent's part of the test.
    const QByteArray probeFolder = qgetenv("PELLOX_TEST_UNREADABLE_DEFINITION");
    if (!probeFolder.isEmpty()) {
        checkDefinitionShape(QString::fromUtf8(probeFolder), unreadable);
        return;
    }
    TempWorkspace workspace;
    // An ordinary user is already refused by the file's permissions, so the probe runs directly in
    // this process.
    if (::geteuid() != 0) {
        checkDefinitionShape(workspace.root(), unreadable);
        return;
    }
    // The folder belongs to root at this point. The child has to create both files in it and could
    // not do so without the change of owner.
    ASSERT_EQ(::chown(QFile::encodeName(workspace.root()).constData(), 65534, 65534), 0);
    if (const auto skip = pellox::test::rerunAsNobody("PELLOX_TEST_UNREADABLE_DEFINITION", workspace.root()))
        GTEST_SKIP() << *skip;
    // The child compares only inode and size. Root can read the file, so the parent also confirms
    // that its bytes are unchanged.
    EXPECT_EQ(workspace.read(u"explore.md"_s), kBrokenText);
}

// Two files that give one name: both are listed, by file, and the sessions
// use one of them, the same one every time.
TEST(SubagentCatalogShapes, TwoFilesOfOneNameAreBothListedAndOneIsUsed)
{
    TempWorkspace workspace;
    const QString dir = workspace.mkdir(u"agents"_s);
    workspace.write(u"agents/reviewer.md"_s, "---\nname: reviewer\n---\nThe original.\n");
    workspace.write(u"agents/reviewer-copy.md"_s, "---\nname: reviewer\n---\nThe copy.\n");
    // Collects file names rather than definition names, since both definitions are called
    // `reviewer` and only the source tells them apart.
    QStringList sources;
    for (const SubagentDefinition &definition : SubagentCatalog::globalAgents(dir))
        sources.append(QFileInfo(definition.source).fileName());
    // Sorted first, so the test does not depend on the order in which the two are listed.
    sources.sort();
    EXPECT_EQ(sources, (QStringList{u"reviewer-copy.md"_s, u"reviewer.md"_s}));
    // The project folder passed here was never created, so both candidates come from the global
    // folder and no project definition can decide between them.
    const QList<SubagentDefinition> used = SubagentCatalog::load(workspace.path(u"workspace"_s), dir);
    ASSERT_EQ(names(used), QStringList{u"reviewer"_s});
    // Which of the two wins is left open here; what matters is that repeated loads give the same
    // instructions, so a session's reviewer does not change from one load to the next.
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(SubagentCatalog::load(workspace.path(u"workspace"_s), dir).first().instructions, used.first().instructions);
}

} // namespace
