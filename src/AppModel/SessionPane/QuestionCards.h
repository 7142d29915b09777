#pragma once

#include "ToolKit/UserAnswer.h"
#include "ToolKit/UserQuestion.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// The drafts of the question cards and the answers they give: the one-question
// card trims every value it sends and drops blank ones; the several-question
// card sends option labels unchanged and trims only typed text.
namespace pellox::SessionPane {

inline constexpr QStringView singleSkipTitle = u"Skip";
inline constexpr QStringView allSkipTitle = u"Skip all";
inline constexpr QStringView skipHelp = u"Don't answer — let the agent proceed with its best judgment";
inline constexpr QStringView otherOption = u"Other…";
inline constexpr QStringView answerPlaceholder = u"Type your answer…";
inline constexpr QStringView customPlaceholder = u"Type a custom answer…";
inline constexpr QStringView questionsTitle = u"A few questions before continuing";

// The answer field's placeholder: the question's own hint, else the default.
QString answerFieldPlaceholder(const UserQuestion &question);

// One pending question.
struct QuestionCardState {
    explicit QuestionCardState(UserQuestion question);

    UserQuestion question;
    QString textInput;
    QSet<int> selected;
    bool customOn = false;
    QString customText;
    // A free-text question is ready for typing at once.
    bool fieldFocused = false;

    // Every path out: values trimmed, blank ones dropped, none left is a skip.
    static UserAnswer submitted(const QStringList &values);

    // Ticked labels in option order, then the custom text while "Other…" is on.
    QStringList multiValues() const;
    bool hasMultiSelection() const;
    void toggle(int index);
    // Flips "Other…"; turning it on focuses its field. The ticks and the text stay.
    void toggleCustom();

    bool textSendEnabled() const;
    bool customSendEnabled() const;
    UserAnswer textAnswer() const { return submitted({textInput}); }
    UserAnswer optionAnswer(int index) const;
    UserAnswer customAnswer() const { return submitted({customText}); }
    UserAnswer multiAnswer() const { return submitted(multiValues()); }
};

// Two or more pending questions, answered together.
struct QuestionsCardState {
    struct Draft {
        QString text;
        QSet<int> selected;
        bool customOn = false;
        QString customText;
        bool operator==(const Draft &) const = default;
    };

    explicit QuestionsCardState(QList<UserQuestion> questions);

    QList<UserQuestion> questions;
    QList<Draft> drafts;
    std::optional<int> focusedField;

    // A single-choice pick: only that option, "Other…" off.
    void selectOne(int question, int option);
    void toggle(int question, int option);
    // Flips "Other…"; turning it on clears a single choice and focuses the field.
    void toggleCustom(int question);
    // Whether an option row shows as on.
    bool isOn(int question, int option) const;

    UserAnswer answer(int question) const;
    QList<UserAnswer> allAnswers() const;
    bool hasAnyAnswer() const;
    QList<UserAnswer> skippedAnswers() const;
};

} // namespace pellox::SessionPane
