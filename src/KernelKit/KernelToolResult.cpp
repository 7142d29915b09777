/*
 * Runs a cell under a turn's cancel token and turns its outcome into a tool result. run() awaits
 * the request and hands the result to from(), which joins the printed streams, redacts and caps
 * them, and then adds the displays.
 */
#include "KernelKit/KernelToolResult.h"

#include "NotebookKit/Output.h"
#include "ToolKit/ModelTextBudget.h"

using namespace Qt::StringLiterals;

namespace pellox::KernelToolResult {

ToolResult from(const ExecResult &result, const ToolContext &context)
{
    QString text = result.stdoutText;
    if (!result.stderrText.isEmpty()) {
        if (!text.isEmpty() && !text.endsWith(u'\n'))
            text += u'\n';
        text += u"[stderr]\n"_s + result.stderrText;
    }
    // Redaction comes before the cap: a secret cut in two at the limit might no longer be
    // recognised. Display notes are appended later and do not count towards the cap.
    text = ModelTextBudget::cap(context.redacted(text), kOutputCap);
    QList<Output> outputs;
    for (const Display &display : result.displays) {
        Output output = dataOutput(display.mime, display.data);
        for (const QString &note : renderedNotes(output)) {
            if (!text.isEmpty() && !text.endsWith(u'\n'))
                text += u'\n';
            text += note;
        }
        outputs.append(std::move(output));
    }
    // Checked after the displays, so a cell that printed nothing but has a display note returns
    // that note alone.
    if (text.isEmpty())
        text = u"(no output)"_s;
    ToolResult tool = ToolResult::text(text, {.isError = result.isError});
    if (!outputs.isEmpty())
        tool.outputs = outputs;
    return tool;
}

QCoro::Task<ToolResult> run(std::shared_ptr<PythonKernel> kernel,
                            std::function<QCoro::Task<ExecResult>(PythonKernel &)> request, ToolContext context)
{
    // A stopped turn stops its cell; the kernel and its variables stay.
    const CancelRegistration onCancel(context.cancel, [weak = std::weak_ptr<PythonKernel>(kernel)] {
        if (const auto alive = weak.lock())
            alive->interrupt();
    });
    try {
        QCoro::Task<ExecResult> running = request(*kernel);
        const ExecResult result = co_await std::move(running);
        co_return from(result, context);
    } catch (const KernelError &error) {
        // Only KernelError becomes a result; other exceptions pass on to the caller.
        co_return ToolResult::text(error.description(), {.isError = true});
    }
}

} // namespace pellox::KernelToolResult
