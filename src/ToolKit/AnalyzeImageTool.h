#pragma once

#include "ToolKit/DecodeArgs.h"
#include "ToolKit/DeclaredTool.h"

#include <QCoroTask>
#include <QStringList>
#include <functional>
#include <optional>

namespace pellox {

// `analyze_image`: the model's eyes. It passes workspace image files (or none,
// meaning the images attached to the current request) with its questions; a
// vision model, reached through the session's `analyze`, answers in text.
// Problems with the input come back as error results; arguments that fail to
// decode and files that cannot be resolved or read are thrown.
class AnalyzeImageTool : public DeclaredTool {
public:
    // Takes image data URLs and the question; may fail; callable from any task.
    using Analyze = std::function<QCoro::Task<QString>(QStringList images, QString question)>;
    // The data URLs attached to the current user request (empty for none).
    using AttachedImages = std::function<QCoro::Task<QStringList>()>;

    // Six million bytes, not 6 MiB.
    static constexpr qint64 maxImageBytes = 6000000;
    static constexpr int maxImages = 4;
    // The answer's share of the conversation.
    static constexpr qsizetype maxAnswerBytes = 24000;

    struct Args {
        std::optional<QString> question;
        std::optional<QString> path;
        std::optional<QStringList> paths;
        // Further questions; accepted although the schema does not offer it.
        std::optional<QStringList> questions;
        static Args decode(const ArgReader &in);
    };

    AnalyzeImageTool(Analyze analyze, AttachedImages attachedImages);

    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;

private:
    Analyze m_analyze;
    AttachedImages m_attachedImages;
};

} // namespace pellox
