// The question cards' drafts and answers: the one-question card trims and
// drops blank values, the several-question card keeps option labels as they
// are; skips, custom answers, option order and the Send rules.
#include "AppModel/SessionPane/QuestionCards.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::SessionPane;
using Kind = UserQuestion::Kind;

namespace {

UserQuestion question(Kind kind, QStringList options = {}, bool allowCustom = false)
{
    UserQuestion asked;
    asked.id = QUuid::createUuid();
    asked.prompt = u"Which one?"_s;
    asked.kind = kind;
    asked.options = std::move(options);
    asked.allowCustom = allowCustom;
    return asked;
}

UserAnswer answered(QStringList values)
{
    return UserAnswer{std::move(values), false};
}

const UserAnswer skipped = UserAnswer::cancelledAnswer();

} // namespace

TEST(QuestionCardTest, FreeTextIsFocusedTrimmedAndBlankIsASkip)
{
    QuestionCardState card(question(Kind::text));
    EXPECT_TRUE(card.fieldFocused);
    EXPECT_EQ(answerFieldPlaceholder(card.question), u"Type your answer…"_s);
    card.question.placeholder = u"e.g. 42"_s;
    EXPECT_EQ(answerFieldPlaceholder(card.question), u"e.g. 42"_s);

    card.textInput = u"  \n "_s;
    EXPECT_FALSE(card.textSendEnabled());
    // Return in the blank field still answers, as a skip.
    EXPECT_EQ(card.textAnswer(), skipped);
    card.textInput = u"  invoices \n"_s;
    EXPECT_TRUE(card.textSendEnabled());
    EXPECT_EQ(card.textAnswer(), answered({u"invoices"_s}));

    EXPECT_FALSE(QuestionCardState(question(Kind::select, {u"a"_s})).fieldFocused);
}

TEST(QuestionCardTest, SingleChoiceSendsTheLabelTrimmedOrTheCustomText)
{
    QuestionCardState card(question(Kind::select, {u"Red"_s, u"  Green "_s, u"   "_s}, true));
    EXPECT_EQ(card.optionAnswer(0), answered({u"Red"_s}));
    EXPECT_EQ(card.optionAnswer(1), answered({u"Green"_s}));
    // A label of only spaces is no answer.
    EXPECT_EQ(card.optionAnswer(2), skipped);

    card.toggleCustom();
    EXPECT_TRUE(card.customOn);
    EXPECT_TRUE(card.fieldFocused);
    EXPECT_FALSE(card.customSendEnabled());
    EXPECT_EQ(card.customAnswer(), skipped);
    card.customText = u" Teal "_s;
    EXPECT_TRUE(card.customSendEnabled());
    EXPECT_EQ(card.customAnswer(), answered({u"Teal"_s}));
}

TEST(QuestionCardTest, MultipleChoiceInOptionOrderWithTheCustomAnswerLast)
{
    QuestionCardState card(question(Kind::multiselect, {u"one"_s, u"two"_s, u"three"_s}, true));
    EXPECT_FALSE(card.hasMultiSelection());
    card.toggle(2);
    card.toggle(0);
    EXPECT_TRUE(card.hasMultiSelection());
    EXPECT_EQ(card.multiAnswer(), answered({u"one"_s, u"three"_s}));

    // The custom text counts only while "Other…" is on; switching keeps ticks and text.
    card.customText = u" four "_s;
    EXPECT_EQ(card.multiAnswer(), answered({u"one"_s, u"three"_s}));
    card.toggleCustom();
    EXPECT_EQ(card.multiAnswer(), answered({u"one"_s, u"three"_s, u"four"_s}));
    card.toggleCustom();
    card.toggleCustom();
    EXPECT_EQ(card.customText, u" four "_s);
    EXPECT_EQ(card.selected, (QSet<int>{0, 2}));

    card.toggle(0);
    card.toggle(2);
    card.customText = u"  "_s;
    EXPECT_FALSE(card.hasMultiSelection());
    card.customText = u"x"_s;
    EXPECT_TRUE(card.hasMultiSelection());

    // No options and no custom answer: nothing can be sent but a skip.
    QuestionCardState bare(question(Kind::multiselect));
    EXPECT_FALSE(bare.hasMultiSelection());
    EXPECT_EQ(bare.multiAnswer(), skipped);
}

TEST(QuestionsCardTest, AnswersOnePerQuestionInOrder)
{
    QuestionsCardState card({question(Kind::text), question(Kind::select, {u" a "_s, u"b"_s}, true),
                             question(Kind::multiselect, {u"x"_s, u"y"_s, u"z"_s})});
    EXPECT_EQ(card.drafts.size(), 3);
    EXPECT_FALSE(card.focusedField.has_value());
    EXPECT_FALSE(card.hasAnyAnswer());
    EXPECT_EQ(card.allAnswers(), (QList<UserAnswer>{skipped, skipped, skipped}));
    EXPECT_EQ(card.skippedAnswers().size(), 3);

    card.toggle(2, 2);
    card.toggle(2, 0);
    EXPECT_TRUE(card.hasAnyAnswer());
    // The option label goes out untrimmed.
    card.selectOne(1, 0);
    card.drafts[0].text = u"  hello \n"_s;
    EXPECT_EQ(card.allAnswers(),
              (QList<UserAnswer>{answered({u"hello"_s}), answered({u" a "_s}), answered({u"x"_s, u"z"_s})}));
}

TEST(QuestionsCardTest, OtherClearsASingleChoiceAndKeepsItsText)
{
    QuestionsCardState card({question(Kind::text), question(Kind::select, {u"a"_s, u"b"_s}, true)});
    card.selectOne(1, 1);
    EXPECT_TRUE(card.isOn(1, 1));
    card.toggleCustom(1);
    EXPECT_EQ(card.focusedField, 1);
    EXPECT_TRUE(card.drafts[1].selected.isEmpty());
    EXPECT_FALSE(card.isOn(1, 1));
    card.drafts[1].customText = u" mine "_s;
    EXPECT_EQ(card.answer(1), answered({u"mine"_s}));
    // Off again: unanswered, the text kept for the next time it is on.
    card.toggleCustom(1);
    EXPECT_EQ(card.answer(1), skipped);
    EXPECT_FALSE(card.hasAnyAnswer());
    card.toggleCustom(1);
    EXPECT_EQ(card.drafts[1].customText, u" mine "_s);
    // Picking an option turns "Other…" off.
    card.selectOne(1, 0);
    EXPECT_FALSE(card.drafts[1].customOn);
    EXPECT_EQ(card.answer(1), answered({u"a"_s}));

    // A multiple choice keeps its ticks when "Other…" turns on.
    QuestionsCardState multi({question(Kind::multiselect, {u"a"_s, u"b"_s}, true), question(Kind::text)});
    multi.toggle(0, 1);
    multi.toggleCustom(0);
    multi.drafts[0].customText = u"c"_s;
    EXPECT_EQ(multi.answer(0), answered({u"b"_s, u"c"_s}));
}
