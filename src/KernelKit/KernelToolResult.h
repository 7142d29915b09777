#pragma once

#include "KernelKit/PythonKernel.h"
#include "ToolKit/ToolContext.h"
#include "ToolKit/ToolResult.h"

#include <QCoroTask>
#include <functional>
#include <memory>

// What the kernel's tools make of a cell's result, and how they run one.
namespace pellox::KernelToolResult {

// Bytes of printed text the model gets back from one call.
inline constexpr qsizetype kOutputCap = 30'000;

// The model reads what the cell printed (standard error after a
// "[stderr]" line) and a note per display ("[rendered image/png]"); the
// notebook gets one data output per display, each with its one MIME type.
// Everything the model reads has passed the turn's redactor as well as the
// kernel's own.
ToolResult from(const ExecResult &result, const ToolContext &context);

// Runs `request` against `kernel`, interrupting the cell when the turn's
// cancel token fires; a kernel failure becomes an error result.
QCoro::Task<ToolResult> run(std::shared_ptr<PythonKernel> kernel,
                            std::function<QCoro::Task<ExecResult>(PythonKernel &)> request, ToolContext context);

} // namespace pellox::KernelToolResult
