/*
 * Holds what the user has ticked and typed on the question cards and turns it into answers on
 * request, changing no draft while doing so. The one-question card sends its answers through
 * `submitted`, save for an index out of range, while the several-question card builds each one in
 * `answer`. In both, an answer with nothing left in it becomes a cancelled one, which is how a
 * skip is told from a reply.
 */
#include "AppModel/SessionPane/QuestionCards.h"

namespace pellox::SessionPane {

QString answerFieldPlaceholder(const UserQuestion &question)
{
    return question.placeholder.value_or(answerPlaceholder.toString());
}

QuestionCardState::QuestionCardState(UserQuestion asked)
    : question(std::move(asked)), fieldFocused(question.kind == UserQuestion::Kind::text)
{
}

UserAnswer QuestionCardState::submitted(const QStringList &values)
{
    QStringList kept;
    for (const QString &value : values) {
        // The trimmed text is what is sent, so "  yes " goes out as "yes" and "   " is dropped.
        const QString trimmed = value.trimmed();
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    if (kept.isEmpty())
        return UserAnswer::cancelledAnswer();
    return UserAnswer{kept, false};
}

QStringList QuestionCardState::multiValues() const
{
    QStringList values;
    // Walking the options rather than the set gives option order, since a QSet has none; ticking 2
    // and then 0 still yields option 0 first.
    for (int i = 0; i < question.options.size(); ++i) {
        if (selected.contains(i))
            values.append(question.options[i]);
    }
    if (customOn && !customText.trimmed().isEmpty())
        values.append(customText);
    return values;
}

bool QuestionCardState::hasMultiSelection() const
{
    // Uses the same blank test as `multiValues`, so "Other…" switched on over spaces alone is no
    // selection.
    return !selected.isEmpty() || (customOn && !customText.trimmed().isEmpty());
}

void QuestionCardState::toggle(int index)
{
    // `remove` returns false when the index was not in the set, so one lookup both unticks and
    // tells whether to tick.
    if (!selected.remove(index))
        selected.insert(index);
}

void QuestionCardState::toggleCustom()
{
    customOn = !customOn;
    if (customOn)
        fieldFocused = true;
}

bool QuestionCardState::textSendEnabled() const
{
    return !textInput.trimmed().isEmpty();
}

bool QuestionCardState::customSendEnabled() const
{
    return !customText.trimmed().isEmpty();
}

UserAnswer QuestionCardState::optionAnswer(int index) const
{
    if (index < 0 || index >= question.options.size())
        return UserAnswer::cancelledAnswer();
    return submitted({question.options[index]});
}

// `drafts` runs parallel to `questions`, one blank draft each. `questions` is declared first and
// so is already filled when its size is read here.
QuestionsCardState::QuestionsCardState(QList<UserQuestion> asked)
    : questions(std::move(asked)), drafts(questions.size())
{
}

void QuestionsCardState::selectOne(int question, int option)
{
    Draft &draft = drafts[question];
    // Assigning a new set drops an earlier pick, which keeps a single choice to one option.
    draft.selected = {option};
    draft.customOn = false;
}

void QuestionsCardState::toggle(int question, int option)
{
    Draft &draft = drafts[question];
    if (!draft.selected.remove(option))
        draft.selected.insert(option);
}

void QuestionsCardState::toggleCustom(int question)
{
    Draft &draft = drafts[question];
    draft.customOn = !draft.customOn;
    if (!draft.customOn)
        return;
    // Only a single choice gives up its pick for the custom text; other kinds may send both.
    if (questions[question].kind == UserQuestion::Kind::select)
        draft.selected.clear();
    focusedField = question;
}

bool QuestionsCardState::isOn(int question, int option) const
{
    const Draft &draft = drafts[question];
    // A single choice shows no option as on while "Other…" is on, even if one is still in the set.
    if (questions[question].kind == UserQuestion::Kind::select)
        return draft.selected.contains(option) && !draft.customOn;
    return draft.selected.contains(option);
}

UserAnswer QuestionsCardState::answer(int question) const
{
    const UserQuestion &asked = questions[question];
    const Draft &draft = drafts[question];
    QStringList values;
    if (asked.kind == UserQuestion::Kind::text) {
        const QString text = draft.text.trimmed();
        if (!text.isEmpty())
            values.append(text);
    } else {
        for (int i = 0; i < asked.options.size(); ++i) {
            if (draft.selected.contains(i))
                values.append(asked.options[i]);
        }
        // The custom text goes last and counts only while "Other…" is on; switching that off keeps
        // the text in the draft but leaves it out of the answer.
        const QString custom = draft.customText.trimmed();
        if (draft.customOn && !custom.isEmpty())
            values.append(custom);
    }
    if (values.isEmpty())
        return UserAnswer::cancelledAnswer();
    return UserAnswer{values, false};
}

QList<UserAnswer> QuestionsCardState::allAnswers() const
{
    QList<UserAnswer> answers;
    // Unanswered questions get a cancelled entry instead of being left out, so answer i belongs to
    // question i.
    for (int i = 0; i < questions.size(); ++i)
        answers.append(answer(i));
    return answers;
}

bool QuestionsCardState::hasAnyAnswer() const
{
    for (int i = 0; i < questions.size(); ++i) {
        if (!answer(i).cancelled)
            return true;
    }
    return false;
}

QList<UserAnswer> QuestionsCardState::skippedAnswers() const
{
    return QList<UserAnswer>(questions.size(), UserAnswer::cancelledAnswer());
}

} // namespace pellox::SessionPane
