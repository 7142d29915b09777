#pragma once

#include "ToolKit/DecodeArgs.h"
#include "ToolKit/DeclaredTool.h"
#include "ToolKit/UserAnswer.h"
#include "ToolKit/UserQuestion.h"

#include <QCoroTask>
#include <QList>
#include <functional>
#include <optional>

namespace pellox {

// `ask_user`: the model stops mid-turn to ask the user clarifying questions.
// The tool has no interface of its own: the session hands it `ask`, which
// shows the questions and resumes with one answer per question (cancelled ones
// for anything dismissed). Never needs approval.
class AskUserTool : public DeclaredTool {
public:
    // Never fails; callable from any task.
    using Ask = std::function<QCoro::Task<QList<UserAnswer>>(QList<UserQuestion>)>;

    // One element of "questions".
    struct QuestionArgs {
        QString question;
        std::optional<QString> kind;
        std::optional<QStringList> options;
        std::optional<bool> allowCustom;
        std::optional<QString> placeholder;
        static QuestionArgs decode(const ArgReader &in);
    };
    // Several questions, or one through the top-level shortcut fields.
    struct Args {
        std::optional<QList<QuestionArgs>> questions;
        std::optional<QString> question;
        std::optional<QString> kind;
        std::optional<QStringList> options;
        std::optional<bool> allowCustom;
        std::optional<QString> placeholder;
        static Args decode(const ArgReader &in);
    };

    explicit AskUserTool(Ask ask);

    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;

    // Blank options dropped; unknown kinds are text; a choice without options
    // becomes text; a text question has no options.
    static UserQuestion makeQuestion(const QuestionArgs &args);
    static QString render(const UserAnswer &answer);
    static QString render(const QList<UserQuestion> &questions, const QList<UserAnswer> &answers);

private:
    Ask m_ask;
};

} // namespace pellox
