/*
 * Computes what a live session's row and its badges display, without state and with the time
 * passed in. The status dot decides first: a pull request shows only through an idle session, and
 * the trailing item asks the same function, so dot and badge agree for equal inputs. The two
 * worktree tooltips share one opening sentence and one way of writing paths.
 */
#include "AppModel/Sidebar/SidebarRowPresenter.h"

#include "AppModel/SessionPane/PRDot.h"
#include "AppModel/SessionPane/SessionHeader.h"

#include <QFileInfo>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

const QString isolationSentence = u"Isolated in a git worktree (a 2nd session on this folder)."_s;

QString pathOf(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

} // namespace

namespace LiveSessionRowPresenter {

// The session's own status wins over the pull request: running, needsApproval and failed return at
// once, and just idle leaves the switch to ask PRDot. The two flags ending each result are glows
// and isPRDot, so a running dot glows without counting as a pull-request dot.
StatusDot statusDot(LiveStatus status, const std::optional<PRState> &prState, const QDateTime &now)
{
    switch (status) {
    case LiveStatus::running:
        return {{ColorRole::green, 1.0}, u"Running"_s, true, false};
    case LiveStatus::needsApproval:
        return {{ColorRole::orange, 1.0}, u"Waiting for your approval"_s, false, false};
    case LiveStatus::failed:
        return {{ColorRole::yellow, 1.0}, u"Last turn stopped"_s, false, false};
    case LiveStatus::idle:
        break;
    }
    if (const std::optional<PRDot::Dot> dot = PRDot::dot(prState, now))
        return {{dot->color, 1.0}, dot->help, true, true};
    return {{ColorRole::secondary, 0.4}, u"Idle"_s, false, false};
}

QString activityLine(Activity activity, const QString &lastActivity)
{
    if (activity == Activity::idle)
        return lastActivity;
    return activity.emoji() + u" "_s + activity.label();
}

QString worktreeHelp(const QUrl &workingDirectory, bool isIsolated)
{
    QStringList lines{isolationSentence};
    if (isIsolated)
        lines.append(u"Branch: "_s + SessionPane::worktreeBranch(workingDirectory));
    lines.append(pathOf(workingDirectory));
    return lines.join(u'\n');
}

SessionRows::HoverButton archiveButton()
{
    return {u"archivebox"_s, u"Archive this session"_s, SessionRows::Action::archive};
}

SessionRows::Accessory trailing(bool hovering, LiveStatus status, const std::optional<PRState> &prState,
                                int artifactCount, const QDateTime &now)
{
    if (hovering)
        return QList<SessionRows::HoverButton>{archiveButton()};
    // Asks statusDot rather than prState, so a running session with a pull request falls through
    // to its artifact count. Reading prState below relies on PRDot::dot giving a dot only when
    // there is a state.
    if (statusDot(status, prState, now).isPRDot)
        return SessionRows::PRBadge{PRDot::draftIsFresh(prState->draftOpenedAt, now)};
    if (artifactCount >= 1)
        return SessionRows::ArtifactCount{artifactCount};
    return SessionRows::NoAccessory{};
}

FolderLine folderLine(const std::optional<QUrl> &repoHome, const QUrl &workingDirectory)
{
    // Text and tooltip come from one folder: for /home/a/app the text ends in "app" and the
    // tooltip is the whole path.
    const QUrl folder = SessionPane::sessionFolder(repoHome, workingDirectory);
    return {SessionPane::folderSymbol.toString() + u" "_s + QFileInfo(pathOf(folder)).fileName(), pathOf(folder)};
}

} // namespace LiveSessionRowPresenter

namespace WorktreeBadgePresenter {

QString helpText(const QUrl &path, const std::optional<QString> &branch)
{
    QStringList lines{isolationSentence};
    if (branch)
        lines.append(u"Branch: "_s + *branch);
    lines.append(pathOf(path));
    return lines.join(u'\n');
}

} // namespace WorktreeBadgePresenter

namespace ArtifactCountBadgePresenter {

QString help(int count)
{
    return QString::number(count) + (count == 1 ? u" artifact"_s : u" artifacts"_s) + u" in this session"_s;
}

} // namespace ArtifactCountBadgePresenter

namespace ChipPresenter {

TagColor tagColor(const QString &tag)
{
    // Built once, on the first call, and searched in order. Entries with a custom colour keep the
    // secondary role beside it, the same role an unknown tag gets, so a caller tells the two apart
    // by whether custom is set.
    static const QList<std::pair<QString, TagColor>> table = {
        {u"coding"_s, {ColorRole::blue, std::nullopt}},
        {u"debugging"_s, {ColorRole::red, std::nullopt}},
        {u"data"_s, {ColorRole::green, std::nullopt}},
        {u"research"_s, {ColorRole::purple, std::nullopt}},
        {u"design"_s, {ColorRole::pink, std::nullopt}},
        {u"writing"_s, {ColorRole::orange, std::nullopt}},
        {u"devops"_s, {ColorRole::teal, std::nullopt}},
        {u"media"_s, {ColorRole::indigo, std::nullopt}},
        {u"frontend"_s, {ColorRole::cyan, std::nullopt}},
        {u"backend"_s, {ColorRole::mint, std::nullopt}},
        {u"infra"_s, {ColorRole::brown, std::nullopt}},
        {u"database"_s, {ColorRole::yellow, std::nullopt}},
        {u"api"_s, {ColorRole::secondary, QColor::fromHsvF(0.55f, 0.65f, 0.85f)}},
        {u"testing"_s, {ColorRole::secondary, QColor::fromHsvF(0.33f, 0.55f, 0.70f)}},
        {u"ml"_s, {ColorRole::secondary, QColor::fromHsvF(0.80f, 0.60f, 0.85f)}},
        {u"security"_s, {ColorRole::secondary, QColor::fromHsvF(0.98f, 0.65f, 0.85f)}},
        {u"docs"_s, {ColorRole::gray, std::nullopt}},
        {u"refactor"_s, {ColorRole::secondary, QColor::fromHsvF(0.08f, 0.70f, 0.80f)}},
    };
    for (const auto &[name, color] : table) {
        if (name == tag)
            return color;
    }
    return {ColorRole::secondary, std::nullopt};
}

QStringList visibleTags(const QStringList &tags)
{
    // mid stops at the end of the list: 6 tags give the first 4, and 2 tags give both.
    return tags.mid(0, maxTags);
}

QString skillChipHelp(const QString &name)
{
    return u"Skill “"_s + name + u"” is attached — click ✕ to detach"_s;
}

} // namespace ChipPresenter

} // namespace pellox
