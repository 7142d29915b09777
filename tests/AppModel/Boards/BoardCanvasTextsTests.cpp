// The texts of the board canvas's header, the sidebar's rows and the card chips.
#include "AppModel/Boards/BoardCanvasTexts.h"

#include "AppModel/Boards/BoardColors.h"
#include "BoardKit/CardTimeFormatter.h"
#include "support/app/BoardsFixture.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

TEST(BoardCanvasTexts, HeaderAndRowTextsTable)
{
    EXPECT_EQ(BoardCanvasTexts::linkedFoldersText({u"/home/me/proj"_s, u"/srv/site/"_s}), u"proj \u00B7 site"_s);
    EXPECT_EQ(BoardCanvasTexts::linkedFoldersHelp({u"/home/me/proj"_s, u"/srv/site/"_s}),
              u"/home/me/proj\n/srv/site/"_s);
    EXPECT_EQ(BoardCanvasTexts::skillsIndicatorHelp({u"deploy"_s}),
              u"1 skill attached: deploy\nCard sessions on this board prefer these \u2014 the agent loads each one "
              u"only when the task calls for it."_s);
    EXPECT_TRUE(BoardCanvasTexts::skillsIndicatorHelp({u"deploy"_s, u"review"_s})
                    .startsWith(u"2 skills attached: deploy, review\n"_s));

    const struct {
        qsizetype n;
        QString cards;
        QString skills;
    } counts[] = {
        {0, u"0 cards"_s, u"0 skills attached"_s},
        {1, u"1 card"_s, u"1 skill attached"_s},
        {12, u"12 cards"_s, u"12 skills attached"_s},
    };
    for (const auto &c : counts) {
        EXPECT_EQ(BoardCanvasTexts::cardCountText(c.n), c.cards);
        EXPECT_EQ(BoardCanvasTexts::skillsRowHelp(c.n), c.skills);
    }

    PersistedBoard board = boardWithColumns(u"B"_s, {u"Todo"_s, u"Done"_s});
    board.cards << boardCard(board.columns[0].id, u"Fix login"_s) << boardCard(board.columns[1].id, u"Login page"_s)
                << boardCard(board.columns[1].id, u"Other"_s);
    board.cards[2].completed = true;
    EXPECT_EQ(BoardCanvasTexts::searchCount(board, u"login"_s), 2);
    EXPECT_EQ(BoardCanvasTexts::searchCount(board, u"   "_s), 3);
    EXPECT_EQ(BoardCanvasTexts::searchCount(board, u"nothing"_s), 0);

    const QColor fallback(1, 2, 3);
    EXPECT_EQ(BoardCanvasTexts::boardColor(board, fallback), QColor(0x7c, 0x5c, 0xff));
    board.color = u"#10B981"_s;
    EXPECT_EQ(BoardCanvasTexts::boardColor(board, fallback), QColor(0x10, 0xb9, 0x81));
    board.color = u"teal"_s;
    EXPECT_EQ(BoardCanvasTexts::boardColor(board, fallback), fallback);
}

TEST(CardChipTexts, ToggleFooterSpendAndSessionMarkTable)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    const struct {
        const char *what;
        bool completed;
        std::optional<QString> question;
        std::optional<double> cost;
        bool session;
        bool running;
        QString symbol;
        QString help;
        bool asks;
        std::optional<QString> spend;
        CardChipTexts::SessionMark mark;
        qreal opacity;
    } cases[] = {
        {"a plain open card", false, {}, {}, false, false, u"checkmark.circle"_s, u"Mark Complete"_s, false, {},
         CardChipTexts::SessionMark::none, 1.0},
        {"completed", true, {}, {}, false, false, u"checkmark.circle.fill"_s, u"Mark Incomplete"_s, false, {},
         CardChipTexts::SessionMark::none, 0.45},
        {"an empty question still asks", false, u""_s, 1.5, true, false, u"checkmark.circle"_s, u"Mark Complete"_s,
         true, u"$1.50"_s, CardChipTexts::SessionMark::idle, 1.0},
        {"a small spend, running", false, {}, 0.004, true, true, u"checkmark.circle"_s, u"Mark Complete"_s, false,
         u"$0.0040"_s, CardChipTexts::SessionMark::running, 1.0},
        {"a cent", false, {}, 0.01, false, false, u"checkmark.circle"_s, u"Mark Complete"_s, false, u"$0.01"_s,
         CardChipTexts::SessionMark::none, 1.0},
        {"no spend", false, {}, 0.0, false, true, u"checkmark.circle"_s, u"Mark Complete"_s, false, {},
         CardChipTexts::SessionMark::none, 1.0},
    };
    for (const auto &c : cases) {
        Card card = boardCard(QUuid::createUuid(), u"Fix login"_s);
        if (c.completed)
            card.completed = true;
        card.pendingQuestion = c.question;
        card.costUSD = c.cost;
        if (c.session)
            card.sessionID = QUuid::createUuid();
        card.targetDirectory = u"/home/me/proj/"_s;
        card.updatedAt = now;
        const CardChipTexts chip = CardChipTexts::make(card, c.running, now);
        EXPECT_EQ(chip.toggleSymbol, c.symbol) << c.what;
        EXPECT_EQ(chip.toggleColor, c.completed ? ColorRole::green : ColorRole::secondary) << c.what;
        EXPECT_EQ(chip.toggleHelp, c.help) << c.what;
        EXPECT_EQ(chip.question, c.asks) << c.what;
        EXPECT_EQ(chip.cost, c.spend) << c.what;
        EXPECT_EQ(chip.sessionMark, c.mark) << c.what;
        EXPECT_EQ(chip.opacity, c.opacity) << c.what;
        EXPECT_EQ(chip.folder, u"proj"_s) << c.what;
        EXPECT_EQ(chip.lastActivity, CardTimeFormatter::stable(now, locale, now.date())) << c.what;
        EXPECT_EQ(chip.queued, 0);
        EXPECT_EQ(chip.comments, 0);
    }

    Card labelled = boardCard(QUuid::createUuid(), u"T"_s);
    labelled.labels = QStringList{u"bug"_s, u"ui"_s};
    labelled.updatedAt = now.addDays(-1);
    const CardChipTexts chip = CardChipTexts::make(labelled, false, now);
    ASSERT_EQ(chip.labels.size(), 2);
    EXPECT_EQ(chip.labels[0], (CardChipTexts::Label{u"bug"_s, tagColor(u"bug"_s)}));
    EXPECT_TRUE(chip.lastActivity.startsWith(u"Yesterday "_s));
    EXPECT_EQ(CardChipTexts::make(boardCard({}, u"T"_s), true, now).sessionSymbol(), QString());
}
