/*
 * Sorts a tool call into an activity and gives the label and emoji that show it. The constructor
 * tests for the shell tool first, since its arguments decide between testing and running code, and
 * looks up other tools by exact name in a fixed table. The result is kept in one value, which
 * label and emoji read.
 */
#include "AppModel/Session/Activity.h"

#include <QStringList>
#include <QStringView>
#include <array>

namespace pellox {

namespace {

struct ToolGroup {
    Activity::Case activity;
    // Five is the longest group's length; shorter groups end in empty views, which the lookup must
    // skip.
    std::array<QStringView, 5> names;
};

constexpr std::array<ToolGroup, 5> kToolGroups{{
    {Activity::writingCode, {u"edit_file", u"write_file"}},
    {Activity::reading, {u"read_file", u"list_dir", u"glob", u"search"}},
    {Activity::runningCode, {u"run_code", u"install_packages"}},
    {Activity::researching, {u"browse", u"web_fetch", u"web_search", u"browser", u"browser_session"}},
    {Activity::creatingMedia, {u"generate_image", u"generate_video"}},
}};

// Texts in a shell command's arguments that mark a test run (lower case).
constexpr std::array<QStringView, 12> kTestRunMarkers{
    u"swift test", u"pytest", u"npm test", u"npm run test", u"xctest", u"go test",
    u"cargo test", u"jest", u"vitest", u"rspec", u"unittest", u"make test",
};

bool looksLikeTestRun(const QString &args)
{
    // {"command":"PyTest -q"} matches "pytest". A marker counts anywhere in the text, so a file
    // name with "jest" in it matches too.
    for (QStringView marker : kTestRunMarkers) {
        if (args.contains(marker, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

Activity::Activity(const QString &tool, const QString &args)
{
    if (tool == u"bash") {
        value = looksLikeTestRun(args) ? testing : runningCode;
        return;
    }
    for (const ToolGroup &group : kToolGroups) {
        for (QStringView name : group.names) {
            // Without the empty test, an empty tool name would match the first group's padding and
            // count as writing code.
            if (!name.isEmpty() && name == tool) {
                value = group.activity;
                return;
            }
        }
    }
    // Unlisted tools, names in other letter case included, count as running code.
    value = runningCode;
}

QString Activity::label() const
{
    switch (value) {
    case planning: return QStringLiteral("planning");
    case reading: return QStringLiteral("reading");
    case writingCode: return QStringLiteral("writing code");
    case runningCode: return QStringLiteral("running code");
    case testing: return QStringLiteral("testing");
    case researching: return QStringLiteral("researching");
    case creatingMedia: return QStringLiteral("creating media");
    case waitingForUser: return QStringLiteral("waiting for you");
    case idle: return QStringLiteral("idle");
    }
    return {};
}

QString Activity::emoji() const
{
    switch (value) {
    case planning: return QStringLiteral("\U0001F4AD");
    case reading: return QStringLiteral("\U0001F4D6");
    case writingCode: return QStringLiteral("\u270D\uFE0F");
    case runningCode: return QStringLiteral("\u25B6\uFE0F");
    case testing: return QStringLiteral("\U0001F9EA");
    case researching: return QStringLiteral("\U0001F50E");
    case creatingMedia: return QStringLiteral("\U0001F3A8");
    case waitingForUser: return QStringLiteral("\u23F3");
    case idle: return {};
    }
    return {};
}

} // namespace pellox
