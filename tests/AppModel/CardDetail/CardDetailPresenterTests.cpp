// What the card sheet shows, decided without a widget: mention completion,
// the send symbol, the header's chips, the pull-request controls and notices,
// the plan draft and the activity and comment rows.
#include "AppModel/CardDetail/CardDetailPresenter.h"

#include "BoardKit/CardTimeFormatter.h"
#include "BoardKit/Comment.h"
#include "support/GitRepo.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QDateTime>
#include <QDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::CardDetail;

namespace {

// Makes one comment per author, in the given order and with the same text, because the tests here
// depend only on who wrote them. An empty list gives a card without comments.
Card cardWithComments(const QStringList &authors)
{
    Card card;
    card.id = QUuid::createUuid();
    card.title = u"Fix login"_s;
    for (const QString &author : authors)
        card.comments.append(Comment{.id = QUuid::createUuid(), .author = author, .body = u"hi"_s});
    return card;
}

} // namespace

// A suggestion starts from the last "@", which counts only at the start of the text or after white
// space, so "mail@pel" offers nothing. The text after it is matched as the beginning of a name,
// ignoring case. A blank ends the mention, and a name typed in full is not offered again.
TEST(CardDetailMentions, AnchorAndSuggestionFollowTheLastAtSign)
{
    struct Case {
        QString text;
        bool codex;
        bool claude;
        QStringList authors;
        // One name at most, the first candidate that fits. "@c" gives codex when both tools are
        // there and claude when codex is missing. A bare "@" fits every name and so gives pellox.
        std::optional<QString> offered;
    };
    const QList<Case> cases{
        {u"@"_s, false, false, {}, u"pellox"_s},
        {u"@PEL"_s, false, false, {}, u"pellox"_s},
        {u"@pellox"_s, false, false, {}, std::nullopt},
        {u"@Pellox"_s, false, false, {}, std::nullopt},
        {u"@c"_s, true, true, {}, u"codex"_s},
        {u"@c"_s, false, true, {}, u"claude"_s},
        {u"@c"_s, false, false, {}, std::nullopt},
        {u"@y"_s, false, false, {}, std::nullopt},
        {u"@y"_s, false, false, {u"pellox"_s}, std::nullopt},
        {u"@y"_s, false, false, {u"user"_s}, u"you"_s},
        {u"@y"_s, false, false, {u"someone"_s}, u"you"_s},
        {u"mail@pel"_s, false, false, {}, std::nullopt},
        {u"@pel lo"_s, false, false, {}, std::nullopt},
        {u"@pellox fix @co"_s, true, false, {}, u"codex"_s},
        {u"fix\n@p"_s, false, false, {}, u"pellox"_s},
        {u"no mention"_s, true, true, {}, std::nullopt},
    };
    for (const Case &c : cases) {
        const Card card = cardWithComments(c.authors);
        // "you" joins the candidates once somebody other than pellox has commented. An unfamiliar
        // author such as "someone" counts as the user.
        const QStringList names = mentionCandidates(c.codex, c.claude, card);
        EXPECT_EQ(mentionSuggestion(c.text, names), c.offered) << c.text.toStdString();
    }
    // The order is part of the contract, since the first match wins.
    EXPECT_EQ(mentionCandidates(true, true, cardWithComments({u"user"_s})),
              (QStringList{u"pellox"_s, u"codex"_s, u"claude"_s, u"you"_s}));
    // Without a card there are no comments to look at, and pellox alone remains.
    EXPECT_EQ(mentionCandidates(false, false, std::nullopt), QStringList{u"pellox"_s});
    // The anchor is the index of the "@" itself: "@pellox" fills 0 to 6, "fix" 8 to 10, and the
    // second "@" stands at 12.
    EXPECT_EQ(mentionAnchor(u"@pellox fix @co"_s), 12);
    EXPECT_EQ(mentionAnchor(u"a@b"_s), std::nullopt);
}

TEST(CardDetailMentions, AcceptingReplacesOnlyTheMentionBeingTyped)
{
    struct Case {
        QString text;
        QString name;
        // Absent when the text has no mention to complete. Otherwise only the part from the anchor
        // on is replaced, so in "@pellox fix @co" the first mention and "fix" stay as typed.
        std::optional<QString> result;
    };
    const QList<Case> cases{
        {u"@"_s, u"pellox"_s, u"@pellox "_s},
        {u"@PEL"_s, u"pellox"_s, u"@pellox "_s},
        {u"@pellox fix @co"_s, u"codex"_s, u"@pellox fix @codex "_s},
        {u"@y"_s, u"you"_s, u"@you"_s},
        {u"done"_s, u"pellox"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<QString> accepted = acceptMention(c.text, c.name);
        EXPECT_EQ(accepted, c.result) << c.text.toStdString();
        // After accepting, nothing is offered any more.
        if (accepted)
            EXPECT_EQ(mentionSuggestion(*accepted, {u"pellox"_s, u"codex"_s, u"you"_s}), std::nullopt);
    }
}

TEST(CardDetailMentions, SendSymbolAndEnabling)
{
    // Only a mention of pellox, in any case, gives the paper plane. The other tools and an empty
    // text get the plain bubble.
    EXPECT_EQ(sendIcon(u"please @PELLOX fix"_s), u"paperplane.fill"_s);
    EXPECT_EQ(sendIcon(u"@codex fix"_s), u"bubble.right.fill"_s);
    EXPECT_EQ(sendIcon(u"@claude fix"_s), u"bubble.right.fill"_s);
    EXPECT_EQ(sendIcon(QString()), u"bubble.right.fill"_s);
    // Sending needs something besides white space, but blanks around the text do no harm.
    EXPECT_FALSE(canSend(u"  \n\t"_s));
    EXPECT_TRUE(canSend(u" x "_s));
}

TEST(CardDetailHeader, MetaChipsAndSpendTexts)
{
    PersistedBoard board;
    board.columns = {Column{.id = QUuid::createUuid(), .title = u"Doing"_s, .order = 0}};
    Card card;
    card.columnID = board.columns[0].id;
    card.targetDirectory = u"/home/me/shop"_s;
    card.updatedAt = QDateTime::currentDateTime();
    // Formatted by the same formatter the chip is expected to use, so the test does not depend on
    // the time it runs.
    const QString time = CardTimeFormatter::stable(card.resolvedUpdatedAt());
    // These three chips come first for a card with no queue and no spend. Only the folder has a
    // third text, the full path behind its short name.
    EXPECT_EQ(metaChips(board, card), (QList<MetaChipInfo>{{u"rectangle.split.3x1"_s, u"Doing"_s, {}},
                                                          {u"folder"_s, u"shop"_s, u"/home/me/shop"_s},
                                                          {u"clock"_s, time, {}}}));
    // The folder chip names the folder also when the stored path ends in "/".
    for (const auto &[path, name] : {std::pair{u"/home/me/shop/"_s, u"shop"_s}, {u"/home/me/shop//"_s, u"shop"_s},
                                     {u"/"_s, u"/"_s}}) {
        // The name drops the slashes at the end while the third text keeps the path as stored. "/"
        // has nothing left to drop and names itself.
        Card slashed = card;
        slashed.targetDirectory = path;
        EXPECT_EQ(metaChips(board, slashed).at(1), (MetaChipInfo{u"folder"_s, name, path})) << path.toStdString();
    }

    struct Case {
        double spend;
        // Small sums get four decimals, so 0.004 reads "$0.0040" and not "$0.00"; 1.5 gets two.
        // Zero has no chip.
        std::optional<QString> chip;
    };
    for (const Case &c : QList<Case>{{0.004, u"$0.0040"_s}, {1.5, u"$1.50"_s}, {0, std::nullopt}}) {
        Card spent = card;
        spent.costUSD = c.spend;
        // The queue is filled in every case, which puts its chip at 3 and the spend, if there is
        // one, at 4.
        spent.queue = {QueuedInstruction::forPellox(u"a"_s), QueuedInstruction::forPellox(u"b"_s)};
        const QList<MetaChipInfo> chips = metaChips(board, spent);
        EXPECT_EQ(chips.at(3).label, u"2 queued"_s);
        if (c.chip) {
            // Must stop the test when it fails, because the next lines read index 4.
            ASSERT_EQ(chips.size(), 5);
            EXPECT_EQ(chips.at(4).label, *c.chip);
            EXPECT_EQ(chips.at(4).icon, u"dollarsign.circle"_s);
        } else {
            EXPECT_EQ(chips.size(), 4);
        }
    }

    Card lost = card;
    // The new id belongs to no column of the board, so the name falls back to a question mark.
    lost.columnID = QUuid::createUuid();
    EXPECT_EQ(columnName(board, lost), u"?"_s);
}

TEST(CardDetailHeader, AutoMoveTextAndComplexityTints)
{
    Card card;
    // With no events there is no detail to put in brackets.
    EXPECT_EQ(autoMoveText(card), u"pellox moved this card"_s);
    // The comment event comes after the move. The text has to look past it and take its detail
    // from the move, not from whatever happened last.
    card.events = {CardEvent::make(QUuid::createUuid(), {}, CardEvent::Actor::pellox, CardEvent::Kind::moved,
                                   u"Doing → Review"_s),
                   CardEvent::make(QUuid::createUuid(), {}, CardEvent::Actor::pellox, CardEvent::Kind::commented,
                                   u"said"_s)};
    EXPECT_EQ(autoMoveText(card), u"pellox moved this card (Doing → Review)"_s);
    // The move is still found, but an empty detail must not leave empty brackets behind.
    card.events[0].detail.clear();
    EXPECT_EQ(autoMoveText(card), u"pellox moved this card"_s);
    EXPECT_EQ(deleteConfirmTitle(cardWithComments({})), u"Delete \"Fix login\"?"_s);

    Card rated;
    // An unknown stored value gets the neutral tint instead of an error.
    rated.complexity = u"nonsense"_s;
    EXPECT_EQ(complexityTint(rated.resolvedComplexity()), ColorRole::secondary);
    rated.complexity = u"moderate"_s;
    EXPECT_EQ(complexityTint(rated.resolvedComplexity()), ColorRole::yellow);
    EXPECT_EQ(complexityTint(Card::Complexity::involved), ColorRole::red);
}

TEST(CardDetailPullRequest, StateChoiceFollowsTheLiveSessionThenTheRecord)
{
    // Two commits ahead make the live state worth showing. `nothing` names the same branch with no
    // commits, no changes and no pull request.
    const PRState ahead{.branch = u"feat"_s, .base = u"main"_s, .aheadCount = 2};
    const PRState nothing{.branch = u"feat"_s, .base = u"main"_s};
    const PRState open{.branch = u"feat"_s, .openPRURL = u"https://example.com/pr/1"_s, .status = PRStatus::open};
    // The live state wins if it has something to show, even over a recorded open pull request. If
    // it is missing or has nothing to show, the record is used, and a record with nothing to show
    // gives no state at all.
    struct Case {
        std::optional<PRState> live;
        std::optional<PRState> recorded;
        std::optional<PRState> shown;
    };
    const QList<Case> cases{
        {ahead, open, ahead},
        {nothing, open, open},
        {std::nullopt, open, open},
        {nothing, nothing, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(choosePRState(c.live, c.recorded), c.shown);
    // With neither a card nor a session there is nothing to choose from.
    EXPECT_EQ(cardPRState(std::nullopt, nullptr), std::nullopt);
}

TEST(CardDetailPullRequest, ButtonsByState)
{
    // Creating and opening are decided separately. Commits ahead or uncommitted changes allow
    // creating, so a merged branch with new changes offers both buttons. An open or closed pull
    // request without new work offers only opening.
    struct Case {
        PRState state;
        bool create;
        bool open;
        // The tint follows the status of the pull request: blue for open, purple for merged and
        // gray for closed. It is compared only in rows that can open one.
        ColorRole tint;
        // The base is named only if it is known; an empty base drops the whole bracket.
        QString createHelp;
        QString openHelp;
    };
    const QList<Case> cases{
        {{.branch = u"feat"_s, .base = u"main"_s, .aheadCount = 1}, true, false, ColorRole::blue,
         u"Create a pull request for branch feat (base: main)"_s, {}},
        {{.branch = u"feat"_s, .aheadCount = 1}, true, false, ColorRole::blue,
         u"Create a pull request for branch feat"_s, {}},
        {{.branch = u"feat"_s, .openPRURL = u"https://h/pr/1"_s, .status = PRStatus::open}, false, true,
         ColorRole::blue, {}, u"Open the existing pull request for branch feat"_s},
        {{.branch = u"feat"_s, .isDirty = true, .openPRURL = u"https://h/pr/1"_s, .status = PRStatus::merged}, true,
         true, ColorRole::purple, u"Create a pull request for branch feat"_s, u"Open the merged pull request for branch feat"_s},
        {{.branch = u"feat"_s, .openPRURL = u"https://h/pr/1"_s, .status = PRStatus::closed}, false, true,
         ColorRole::gray, {}, u"Open the closed (unmerged) pull request for branch feat"_s},
        // An address from a session file that is no web page opens nothing.
        {{.branch = u"feat"_s, .openPRURL = u"file:///etc/passwd"_s, .status = PRStatus::open}, false, false,
         ColorRole::blue, {}, {}},
    };
    for (const Case &c : cases) {
        const PRButtons buttons = prButtons(c.state);
        EXPECT_EQ(buttons.create, c.create) << c.state.branch.toStdString();
        EXPECT_EQ(buttons.openURL.has_value(), c.open);
        // Help texts are compared only for buttons that are shown, so the empty ones in the table
        // stand for "not checked".
        if (c.create)
            EXPECT_EQ(buttons.createHelp, c.createHelp);
        if (c.open) {
            EXPECT_EQ(buttons.openTint, c.tint);
            EXPECT_EQ(buttons.openHelp, c.openHelp);
        }
    }
    // The same three functions serve both stages: commits without a pull request read as a
    // suggestion in green, an open one as ready in blue.
    const PRState suggestion{.branch = u"feat"_s, .aheadCount = 1};
    EXPECT_EQ(prSuggestionBadge(suggestion), u"PR suggestion"_s);
    EXPECT_EQ(prSuggestionTint(suggestion), ColorRole::green);
    EXPECT_EQ(prSuggestionText(suggestion), u"Create a pull request for `feat` to submit this work."_s);
    const PRState ready{.branch = u"feat"_s, .openPRURL = u"https://h/pr/1"_s, .status = PRStatus::open};
    EXPECT_EQ(prSuggestionBadge(ready), u"PR ready"_s);
    EXPECT_EQ(prSuggestionTint(ready), ColorRole::blue);
    EXPECT_EQ(prSuggestionText(ready), u"A pull request is open for `feat`."_s);
}

TEST(CardDetailPullRequest, ClosedSessionNotices)
{
    using namespace PROutcomes;
    // A result is the outcome plus an optional remark, which follows the notice after an empty
    // line. Only the first row has one.
    struct Case {
        PullRequestService::CreateResult result;
        QString notice;
        // Only a created pull request and one that was already open have an address to record. The
        // compare page has an address too, but it is not that of a pull request.
        std::optional<QString> recorded;
    };
    // Without a base the suggested command leaves out "--base" entirely instead of passing an
    // empty value. A failure shows its own message unchanged.
    const QList<Case> cases{
        {{Created{u"https://h/pr/2"_s}, u"Also pushed the base branch main."_s},
         u"Created a pull request:\nhttps://h/pr/2\n\nAlso pushed the base branch main."_s, u"https://h/pr/2"_s},
        {{AlreadyOpen{u"https://h/pr/1"_s}, std::nullopt},
         u"A pull request is already open for this branch:\nhttps://h/pr/1"_s, u"https://h/pr/1"_s},
        {{OpenedComparePage{u"https://h/compare"_s}, std::nullopt},
         u"Opened the compare page in your browser:\nhttps://h/compare"_s, std::nullopt},
        {{PushedNoPR{u"feat"_s, u""_s}, std::nullopt}, u"Pushed feat. Create the PR with: gh pr create --head feat"_s,
         std::nullopt},
        {{PushedNoPR{u"feat"_s, u"main"_s}, std::nullopt},
         u"Pushed feat. Create the PR with: gh pr create --base main --head feat"_s, std::nullopt},
        {{Failed{u"Couldn't push feat: denied"_s}, std::nullopt}, u"Couldn't push feat: denied"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(closedPRNotice(c.result), c.notice);
        EXPECT_EQ(recordedPRURL(c.result.outcome), c.recorded);
    }
}

TEST(CardDetailPullRequest, TheFolderThatHasTheBranchCheckedOut)
{
    // Has the form of "git worktree list --porcelain": one block per folder, with an empty line
    // between blocks. The adjacent literals are joined into one, so the prefix and suffix apply to
    // all of it. The last folder is detached and has no branch line.
    const QString porcelain = u"worktree /home/me/shop\nHEAD 1111\nbranch refs/heads/main\n\n"
                              "worktree /home/me/.pellox/wt/card-1\nHEAD 2222\nbranch refs/heads/pellox/card-1\n\n"
                              "worktree /home/me/.pellox/wt/detached\nHEAD 3333\ndetached\n"_s;
    EXPECT_EQ(worktreeWithBranch(porcelain, u"pellox/card-1"_s), u"/home/me/.pellox/wt/card-1"_s);
    EXPECT_EQ(worktreeWithBranch(porcelain, u"main"_s), u"/home/me/shop"_s);
    // The branch must match as a whole: "pellox/card" is only the beginning of "pellox/card-1" and
    // finds nothing.
    EXPECT_EQ(worktreeWithBranch(porcelain, u"pellox/card"_s), std::nullopt);
    // An empty name must not match the detached folder, which has no branch either.
    EXPECT_EQ(worktreeWithBranch(porcelain, QString()), std::nullopt);
}

TEST(CardDetailPlan, SaveTrimmingStatusCycleAndStaleRows)
{
    const TodoItem kept{.content = u" write tests "_s, .status = TodoItem::Status::inProgress, .note = u"n"_s};
    // Blank steps surround the real one, so saving has to drop them at both ends.
    PlanDraft draft({TodoItem{.content = u"  "_s}, kept, TodoItem{.content = u"\t"_s}});
    // The surviving step comes back as it was, with its status, its note and the spaces around its
    // text. Only steps that are blank throughout are left out.
    EXPECT_EQ(draft.saved(), QList<TodoItem>{kept});
    PlanDraft blanks({TodoItem{.content = u" "_s}});
    EXPECT_TRUE(blanks.saved().isEmpty());

    // A new step starts with the default status. Three clicks lead through inProgress and
    // completed back to pending.
    PlanDraft cycle({TodoItem{.content = u"a"_s}});
    const QList<TodoItem::Status> expected{TodoItem::Status::inProgress, TodoItem::Status::completed,
                                           TodoItem::Status::pending};
    for (const TodoItem::Status status : expected) {
        EXPECT_TRUE(cycle.cycleStatus(0));
        EXPECT_EQ(cycle.steps().at(0).status, status);
    }
    // A row that left the draft changes nothing.
    EXPECT_FALSE(cycle.cycleStatus(1));
    EXPECT_FALSE(cycle.setText(-1, u"x"_s));
    EXPECT_FALSE(cycle.remove(3));
    EXPECT_EQ(cycle.steps().size(), 1);

    EXPECT_FALSE(PlanDraft::canAdd(u" \t "_s));
    // Adding refuses blank text itself and does not rely on the caller having asked canAdd.
    EXPECT_FALSE(cycle.addStep(u"   "_s));
    EXPECT_TRUE(cycle.addStep(u"  ship it \n"_s));
    // Unlike saving, adding trims the text. The new step goes to the end with default values for
    // the rest.
    EXPECT_EQ(cycle.steps().last(), (TodoItem{.content = u"ship it"_s}));
    EXPECT_TRUE(cycle.setText(1, u"ship"_s));
    EXPECT_EQ(cycle.steps().at(1).content, u"ship"_s);
    // Removing the first step moves "ship" up to index 0, so indexes held from before are out of
    // date.
    EXPECT_TRUE(cycle.remove(0));
    EXPECT_EQ(cycle.steps().size(), 1);

    EXPECT_EQ(planStatusSymbol(TodoItem::Status::inProgress), u"circle.lefthalf.filled"_s);
    EXPECT_EQ(planStatusTint(TodoItem::Status::completed), ColorRole::green);
}

TEST(CardDetailActivity, SymbolsActorsAndCount)
{
    // Kinds are matched exactly. "Moved" with a capital gets the same plain circle as the unknown
    // "teleported".
    const QList<std::pair<QString, QString>> symbols{
        {u"moved"_s, u"arrow.right"_s},     {u"actionFired"_s, u"gearshape"_s}, {u"commented"_s, u"bubble.left"_s},
        {u"ranTurn"_s, u"play.circle"_s},   {u"createdBy"_s, u"plus.circle"_s}, {u"labeled"_s, u"tag"_s},
        {u"attached"_s, u"paperclip"_s},    {u"teleported"_s, u"circle"_s},     {u"Moved"_s, u"circle"_s},
    };
    for (const auto &[kind, symbol] : symbols)
        EXPECT_EQ(activitySymbol(kind), symbol) << kind.toStdString();
    // Only the exact text "pellox" is pellox. Any other actor, even "Pellox", is shown as the
    // user.
    for (const auto &[actor, label] : QList<std::pair<QString, QString>>{
             {u"pellox"_s, u"pellox"_s}, {u"user"_s, u"you"_s}, {u"robot"_s, u"you"_s}, {u"Pellox"_s, u"you"_s}})
        EXPECT_EQ(actorLabel(actor), label);

    Card card;
    // Six events are the most that show no count; the seventh, added below, brings it up.
    for (int i = 0; i < 6; ++i)
        card.events.append(CardEvent::make(QUuid::createUuid(), {}, CardEvent::Actor::user, CardEvent::Kind::moved, {}));
    EXPECT_EQ(activityCount(card), std::nullopt);
    card.events.append(card.events.first());
    EXPECT_EQ(activityCount(card), u"7"_s);
    EXPECT_EQ(activityCountHelp(7), u"7 events — scroll for older ones"_s);
}

TEST(CardDetailComments, AuthorsLongBodiesAndAnswers)
{
    // Label and symbol follow the same rule as the actors above: whoever is not pellox is the
    // user.
    for (const auto &[author, label, symbol] : QList<std::tuple<QString, QString, QString>>{
             {u"pellox"_s, u"pellox"_s, u"sparkles"_s},
             {u"user"_s, u"you"_s, u"person.fill"_s},
             {u"stranger"_s, u"you"_s, u"person.fill"_s}}) {
        EXPECT_EQ(authorLabel(author), label);
        EXPECT_EQ(authorSymbol(author), symbol);
    }
    // 600 characters still fit without scrolling, and one more does not.
    EXPECT_FALSE(commentScrolls(QString(600, u'a')));
    EXPECT_TRUE(commentScrolls(QString(601, u'a')));
    // Characters, not code units: 400 flags of two surrogate pairs each are 400 characters.
    QString flags;
    // Each flag is two code points of two code units, so the text has 1600 units and 800 code
    // points. Both exceed 600; only counting whole characters gives 400 and no scrolling.
    for (int i = 0; i < 400; ++i)
        flags += u"\U0001F1E9\U0001F1EA"_s;
    EXPECT_FALSE(commentScrolls(flags));

    EXPECT_EQ(commentsTitle(cardWithComments({u"user"_s, u"pellox"_s, u"user"_s})), u"Comments (3)"_s);
    Card asked = cardWithComments({});
    // Codex is the default when the card does not name the tool of its session.
    EXPECT_EQ(questionExecutor(asked), QueuedInstruction::Executor::codex);
    asked.externalSessionExecutor = QueuedInstruction::Executor::claude;
    EXPECT_EQ(questionExecutor(asked), QueuedInstruction::Executor::claude);
    EXPECT_EQ(answerPlaceholder(QueuedInstruction::Executor::claude), u"Answer claude…"_s);
    EXPECT_EQ(answerHelp(QueuedInstruction::Executor::codex), u"Send your answer — resumes codex where it paused"_s);
    EXPECT_FALSE(canSendAnswer(u"  \t "_s));
    // Only spaces and tabs count as blank here, so line breaks alone can be sent. canSend is
    // stricter and refuses them.
    EXPECT_TRUE(canSendAnswer(u"\n\n"_s));
    EXPECT_TRUE(canSendAnswer(u" blue "_s));
}

TEST(CardDetailPullRequest, AClosedSessionCommitsOnlyWhereItsBranchIsCheckedOut)
{
    // Comes before any git call, so that the user's own git settings cannot change the outcome.
    test::IsolatedGitConfig config;
    test::TempWorkspace ws;
    const QString repo = ws.path(u"shop"_s);
    test::initRepository(repo);
    const QString worktree = ws.path(u"card-wt"_s);
    // Creates the branch and checks it out in a second folder in one step.
    test::git(repo, {u"worktree"_s, u"add"_s, u"-b"_s, u"pellox/card-1"_s, worktree});
    // This branch exists but is checked out nowhere. That is the case in which committing would
    // put changes on the wrong branch.
    test::git(repo, {u"branch"_s, u"pellox/elsewhere"_s});

    struct Case {
        QString branch;
        QString workdir;
        // What the plan says, not what goes in: the state passed in is dirty in both cases.
        bool dirty;
    };
    // The card session's branch: its worktree, with its changes. A branch no
    // folder has checked out: the repository, committing nothing.
    const QList<Case> cases{
        {u"pellox/card-1"_s, worktree, true},
        {u"pellox/elsewhere"_s, repo, false},
    };
    for (const Case &c : cases) {
        // Dirty is a claim made by the recorded state. The plan keeps it only if a folder has the
        // branch checked out.
        const PRState state{.branch = c.branch, .base = u"main"_s, .aheadCount = 1, .isDirty = true};
        const ClosedPRPlan plan = test::runTask(closedPRPlan(repo, state));
        // Both sides are resolved to canonical paths, because a temporary folder may be reached
        // through a symbolic link and git may report the real path.
        EXPECT_EQ(QDir(plan.workdir).canonicalPath(), QDir(c.workdir).canonicalPath()) << c.branch.toStdString();
        EXPECT_EQ(plan.state.isDirty, c.dirty);
        EXPECT_EQ(plan.state.branch, c.branch);
    }
    // Not a repository: nothing to commit in.
    const ClosedPRPlan none = test::runTask(closedPRPlan(ws.path(u"nowhere"_s),
                                                         PRState{.branch = u"x"_s, .isDirty = true}));
    EXPECT_FALSE(none.state.isDirty);
}
