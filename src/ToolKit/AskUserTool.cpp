/*
 * Puts the model's questions to the user through a callback and renders the answers as text for
 * the model. Arguments arrive either as a list or as one question in top-level fields; both become
 * the same elements, then questions with consistent kinds and options. Answers are matched to
 * questions by position, so the list that was asked is also the one rendered. Having no usable
 * question or no answer still gives an ordinary result that tells the model to go on.
 */
#include "ToolKit/AskUserTool.h"

#include "ToolKit/ToolDeclarations.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Empty, or only spaces and tabs.
bool isBlank(const QString &text)
{
    // True for an empty string as well, since all_of holds over an empty range.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

QStringList withoutBlanks(const QStringList &texts)
{
    QStringList kept;
    for (const QString &text : texts) {
        // Kept texts are not trimmed, so an option reaches the user exactly as it was given.
        if (!isBlank(text))
            kept.append(text);
    }
    return kept;
}

} // namespace

AskUserTool::QuestionArgs AskUserTool::QuestionArgs::decode(const ArgReader &in)
{
    QuestionArgs args;
    // The only mandatory field of a list element; at the top level `question` is optional, because
    // the list may stand in for it.
    args.question = in.required<QString>(u"question");
    args.kind = in.optional<QString>(u"kind");
    args.options = in.optional<QStringList>(u"options");
    args.allowCustom = in.optional<bool>(u"allow_custom");
    args.placeholder = in.optional<QString>(u"placeholder");
    return args;
}

AskUserTool::Args AskUserTool::Args::decode(const ArgReader &in)
{
    Args args;
    args.questions = in.optional<QList<QuestionArgs>>(u"questions");
    args.question = in.optional<QString>(u"question");
    args.kind = in.optional<QString>(u"kind");
    args.options = in.optional<QStringList>(u"options");
    args.allowCustom = in.optional<bool>(u"allow_custom");
    args.placeholder = in.optional<QString>(u"placeholder");
    return args;
}

AskUserTool::AskUserTool(Ask ask)
    : DeclaredTool(ToolDeclarations::askUser())
    , m_ask(std::move(ask))
{
}

UserQuestion AskUserTool::makeQuestion(const QuestionArgs &args)
{
    UserQuestion question;
    question.id = QUuid::createUuid();
    question.prompt = args.question;
    // Blank options go first, so that the check for an empty list below sees only usable ones.
    question.options = withoutBlanks(args.options.value_or(QStringList{}));
    // Case does not matter, and a missing or unknown kind falls through to text.
    const QString kind = args.kind.value_or(u"text"_s).toLower();
    if (kind == u"select"_s)
        question.kind = UserQuestion::Kind::select;
    else if (kind == u"multiselect"_s)
        question.kind = UserQuestion::Kind::multiselect;
    else
        question.kind = UserQuestion::Kind::text;
    // A choice needs something to choose from: "select" with the options ["", " "] becomes a text
    // question.
    if (question.options.isEmpty())
        question.kind = UserQuestion::Kind::text;
    // The reverse rule: a text question never carries options, even if some were given.
    if (question.kind == UserQuestion::Kind::text)
        question.options.clear();
    question.allowCustom = args.allowCustom.value_or(false);
    question.placeholder = args.placeholder;
    return question;
}

QCoro::Task<ToolResult> AskUserTool::execute(QString argumentsJSON, ToolContext context)
{
    Q_UNUSED(context);
    const Args args = decodeArgs<Args>(argumentsJSON);
    QList<QuestionArgs> elements;
    // A non-empty list wins and the top-level fields are ignored; an empty list falls back to
    // them.
    if (args.questions && !args.questions->isEmpty())
        elements = *args.questions;
    else if (args.question)
        elements = {QuestionArgs{*args.question, args.kind, args.options, args.allowCustom, args.placeholder}};

    // Questions with a blank prompt are dropped here, before asking, so the positions of the
    // answers refer to this filtered list.
    QList<UserQuestion> questions;
    for (const QuestionArgs &element : elements) {
        UserQuestion question = makeQuestion(element);
        if (!question.prompt.trimmed().isEmpty())
            questions.append(std::move(question));
    }
    if (questions.isEmpty())
        co_return ToolResult{.modelFacingText = u"[no question provided — proceed with your best judgment.]"_s};

    // A copy in the coroutine's frame, so the call does not depend on the member while it waits
    // for the user.
    const Ask ask = m_ask;
    const QList<UserAnswer> answers = co_await ask(questions);
    co_return ToolResult{.modelFacingText = render(questions, answers)};
}

QString AskUserTool::render(const UserAnswer &answer)
{
    const QStringList values = withoutBlanks(answer.values);
    // An answer with only blank values counts as dismissed, even when it is not marked cancelled.
    if (answer.cancelled || values.isEmpty())
        return u"[no answer — the user dismissed the question. Proceed with your best judgment, and state any "
               u"assumption you make.]"_s;
    return u"The user answered: "_s + values.join(u", "_s);
}

QString AskUserTool::render(const QList<UserQuestion> &questions, const QList<UserAnswer> &answers)
{
    // A single question gets the plain form without its prompt; a missing answer is read as a
    // cancelled one.
    if (questions.size() <= 1)
        return render(answers.isEmpty() ? UserAnswer::cancelledAnswer() : answers.first());
    QStringList lines;
    bool anyAnswered = false;
    bool anySkipped = false;
    for (qsizetype i = 0; i < questions.size(); ++i) {
        // A list of answers shorter than the questions leaves the remaining ones skipped instead
        // of reading past its end.
        const UserAnswer answer = i < answers.size() ? answers[i] : UserAnswer::cancelledAnswer();
        const QStringList values = withoutBlanks(answer.values);
        if (answer.cancelled || values.isEmpty()) {
            lines.append(u"- "_s + questions[i].prompt + u" → [skipped]"_s);
            anySkipped = true;
        } else {
            lines.append(u"- "_s + questions[i].prompt + u" → "_s + values.join(u", "_s));
            anyAnswered = true;
        }
    }
    // When nothing was answered, the collected lines are discarded for one general notice.
    if (!anyAnswered)
        return u"[no answers — the user dismissed the questions. Proceed with your best judgment, and state any "
               u"assumption you make.]"_s;
    QString text = u"The user answered:\n"_s + lines.join(u'\n');
    // With "red" for the first question and the second dismissed, both lines appear, the second
    // marked [skipped], and this note follows.
    if (anySkipped)
        text += u"\n(Items marked [skipped] weren't answered — use your best judgment there.)"_s;
    return text;
}

} // namespace pellox
