// Feedback messages: their texts and their removal by id after a lifetime.
#include "AppModel/Boards/BoardFeedback.h"
#include "support/Deadlines.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

// Exercises the list of short feedback messages: the texts of the ready-made ones, removal after a
// lifetime, dismissal by id and removal by card when a turn ends. Each test has its own
// BoardFeedback and reads its messages in the order they were added. Timed removal runs from the
// event loop, so those checks wait with eventually.
TEST(BoardFeedback, ConvenienceTexts)
{
    BoardFeedback feedback;
    feedback.cardDispatched(u"Fix login"_s);
    feedback.cardTurnFinished(u"Fix login"_s);
    // An empty title is still accepted and leaves an empty pair of quotes in the text.
    feedback.cardTurnFinished(u""_s);
    ASSERT_EQ(feedback.messages().size(), 3);
    EXPECT_EQ(feedback.messages()[0].text, u"Agent working on \"Fix login\""_s);
    EXPECT_EQ(feedback.messages()[0].type, MessageType::info);
    EXPECT_EQ(feedback.messages()[1].text, u"Turn finished on \"Fix login\""_s);
    EXPECT_EQ(feedback.messages()[1].type, MessageType::success);
    EXPECT_EQ(feedback.messages()[2].text, u"Turn finished on \"\""_s);
}

TEST(BoardFeedback, EachEntryIsRemovedByItsOwnIdOnItsOwnSchedule)
{
    BoardFeedback feedback;
    // The same message is added twice with an id already set, which shows that add gives each
    // entry an id of its own. Otherwise one removal could take both.
    const FeedbackMessage message{.id = QUuid::createUuid(), .text = u"same"_s, .type = MessageType::info};
    feedback.add(message, 0.0);
    // Removal waits for the event loop, never happens inside the call.
    ASSERT_EQ(feedback.messages().size(), 1);
    feedback.add(message, 0.3);
    // Without a lifetime the message stays, so it must be the one left after both timed entries
    // have gone.
    feedback.add({.text = u"stays"_s}, std::nullopt);
    ASSERT_EQ(feedback.messages().size(), 3);
    EXPECT_NE(feedback.messages()[0].id, feedback.messages()[1].id);
    EXPECT_NE(feedback.messages()[0].id, message.id);
    const QUuid second = feedback.messages()[1].id;

    ASSERT_TRUE(test::eventually([&] { return feedback.messages().size() == 2; }, std::chrono::seconds(5)));
    // The two timed entries have the same text, so only the id can tell that the one with the
    // shorter lifetime went first.
    EXPECT_EQ(feedback.messages()[0].id, second);
    ASSERT_TRUE(test::eventually([&] { return feedback.messages().size() == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(feedback.messages()[0].text, u"stays"_s);
}

TEST(BoardFeedback, ALastingMessageGoesOnlyWhenDismissed)
{
    BoardFeedback feedback;
    feedback.cardDispatched(u"Fix login"_s);
    feedback.cardTurnFinished(u"Fix login"_s);
    ASSERT_EQ(feedback.messages().size(), 2);
    EXPECT_FALSE(feedback.messages()[0].expires);
    EXPECT_TRUE(feedback.messages()[1].expires);
    const QUuid lasting = feedback.messages()[0].id;
    int changes = 0;
    QObject::connect(&feedback, &BoardFeedback::messagesChanged, [&] { ++changes; });
    // An id that is not in the list must not raise the signal, so listeners hear only of real
    // changes.
    feedback.dismiss(QUuid::createUuid());
    EXPECT_EQ(changes, 0);
    feedback.dismiss(lasting);
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(feedback.messages().size(), 1);
    EXPECT_EQ(feedback.messages()[0].text, u"Turn finished on \"Fix login\""_s);
}

TEST(BoardFeedback, AnAgentWorkingMessageGoesWhenItsCardsTurnEnds)
{
    BoardFeedback feedback;
    const QUuid card = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    // The other card's message lies between the two of this card, so removal has to go by card and
    // take all of its messages. Removing just the newest or a run of neighbours would fail.
    feedback.cardDispatched(u"Style the button"_s, card);
    feedback.cardDispatched(u"Fix login"_s, other);
    feedback.cardDispatched(u"Sum the totals"_s, card);
    ASSERT_EQ(feedback.messages().size(), 3);
    feedback.cardTurnEnded(card);
    ASSERT_EQ(feedback.messages().size(), 1);
    EXPECT_EQ(feedback.messages()[0].text, u"Agent working on \"Fix login\""_s);
    feedback.cardTurnEnded(card); // again: nothing left of it
    EXPECT_EQ(feedback.messages().size(), 1);
}
