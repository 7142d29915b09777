/*
 * Checks how highlighter roles become theme colours at three stages: a single role's colour, the
 * format ranges built from a list of runs, and those ranges merged into a text document for
 * screenshots. SyntaxHighlighter::highlight yields runs with a start, a length and a role but no
 * colour. Kit::syntaxFormats then colours them for one scheme, so the same runs serve both light
 * and dark.
 */
#include "AppUI/Transcript/SyntaxColors.h"

#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include "support/Deadlines.h"
#include "support/TempWorkspace.h"
#include "support/app/Screenshots.h"

#include <QFile>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using SyntaxHighlighter::Role;

TEST(SyntaxColors, RolesTakeTheKitsNamedColoursOfTheScheme)
{
    const struct {
        Role role;
        ColorRole color;
    } roles[] = {
        {Role::comment, ColorRole::green},
        {Role::string, ColorRole::red},
        {Role::number, ColorRole::purple},
        {Role::keyword, ColorRole::pink},
    };
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const auto &r : roles)
            EXPECT_EQ(Kit::syntaxColor(r.role, scheme), Kit::color(r.color, scheme));
    }
    // The loop above would also pass if both functions ignored their scheme; this would not.
    EXPECT_NE(Kit::syntaxColor(Role::comment, ColorScheme::light), Kit::syntaxColor(Role::comment, ColorScheme::dark));
}

TEST(SyntaxColors, FormatsSetTheForegroundAndNothingElse)
{
    const QString code = u"def f(x):  # doubles\n    return x * 2"_s;
    const auto runs = SyntaxHighlighter::highlight(code, u"py"_s);
    const auto formats = Kit::syntaxFormats(runs, ColorScheme::light);
    // Asserted rather than expected, because the loop uses the run's index on both lists and would
    // read past the end of a shorter one.
    ASSERT_EQ(formats.size(), runs.size());
    for (qsizetype i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(formats[i].start, runs[i].start);
        EXPECT_EQ(formats[i].length, runs[i].length);
        EXPECT_EQ(formats[i].format.foreground().color(), Kit::syntaxColor(runs[i].role, ColorScheme::light));
        EXPECT_EQ(formats[i].format.properties().size(), 1) << "only the foreground";
    }
}

// A real module coloured in both schemes, for a person to look at.
TEST(SyntaxColors, ScreenshotsOfARealSource)
{
    QFile file(test::testData(u"highlighter/colorsys.py"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The end index of section is inclusive, so 0 to 60 takes 61 lines. The cut comes before
    // highlighting, so the runs' offsets are offsets into the text the editor gets.
    const QString code = QString::fromUtf8(file.readAll()).section(u'\n', 0, 60);
    const auto runs = SyntaxHighlighter::highlight(code, u"py"_s);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        QPlainTextEdit edit;
        edit.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        edit.setPlainText(code);
        QTextCursor cursor(edit.document());
        for (const auto &range : Kit::syntaxFormats(runs, scheme)) {
            cursor.setPosition(range.start);
            // KeepAnchor leaves the anchor at the start, so a run at 4 of length 1 selects from
            // position 4 to 5.
            cursor.setPosition(range.start + range.length, QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(range.format);
        }
        Kit::applyScheme(&edit, scheme);
        edit.resize(720, 900);
        edit.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit, test::scaledMs(5000)));
        EXPECT_FALSE(test::saveScreenshot(edit, scheme == ColorScheme::light ? u"syntax-light"_s : u"syntax-dark"_s)
                         .isEmpty());
    }
}

} // namespace
} // namespace pellox
