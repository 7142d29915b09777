#pragma once

#include "AgentCore/ApprovalRequest.h"
#include "ModelKit/ProviderID.h"
#include "ModelKit/Usage.h"
#include "NotebookKit/MimeBundle.h"
#include "NotebookKit/Stream.h"
#include "ToolKit/ToolCall.h"
#include "ToolKit/ToolResult.h"

#include <QString>
#include <variant>

namespace pellox {

// A code kernel's state; values compare by case.
enum class KernelStatus { busy, idle };
// How a kernel execution ended.
enum class ExecStatus { ok, error, aborted };

// One element of a turn's event stream (Agent::run). Plain values, consumed
// once in stream order; never compared, stored or sent out of the process.
struct SessionEvent {
    struct Token {
        QString text;
    };
    struct Reasoning {
        QString text;
    };
    struct RoutedTo {
        ProviderID provider;
        QString reason;
    };
    struct ModelEscalated {
        QString to;
        QString reason;
    };
    struct RateLimited {
        QString message;
    };
    struct ToolCallStarted {
        ToolCall call;
    };
    struct ToolResultEvent {
        ToolResult result;
    };
    struct ApprovalRequested {
        ApprovalRequest request;
    };
    struct KernelStatusEvent {
        KernelStatus status = KernelStatus::idle;
    };
    struct StreamEvent {
        Stream stream;
    };
    struct DisplayData {
        MimeBundle bundle;
    };
    struct ExecuteResult {
        MimeBundle bundle;
    };
    struct ExecutionComplete {
        ExecStatus status = ExecStatus::ok;
    };
    struct UsageEvent {
        Usage usage;
    };
    struct ErrorEvent {
        QString message;
    };
    struct TurnComplete {};
    // The reply streamed so far in this step is void: the model call failed
    // and is being sent again, so the consumer drops the text and reasoning it
    // showed for it. Comes before the first event of the retried attempt.
    struct ReplyDiscarded {};

    using Value = std::variant<Token, Reasoning, RoutedTo, ModelEscalated, RateLimited, ToolCallStarted,
                               ToolResultEvent, ApprovalRequested, KernelStatusEvent, StreamEvent, DisplayData,
                               ExecuteResult, ExecutionComplete, UsageEvent, ErrorEvent, TurnComplete,
                               ReplyDiscarded>;

    Value value;

    static SessionEvent token(QString text) { return {Token{std::move(text)}}; }
    static SessionEvent reasoning(QString text) { return {Reasoning{std::move(text)}}; }
    static SessionEvent modelEscalated(QString to, QString reason) { return {ModelEscalated{std::move(to), std::move(reason)}}; }
    static SessionEvent rateLimited(QString message) { return {RateLimited{std::move(message)}}; }
    static SessionEvent toolCallStarted(ToolCall call) { return {ToolCallStarted{std::move(call)}}; }
    static SessionEvent toolResult(ToolResult result) { return {ToolResultEvent{std::move(result)}}; }
    static SessionEvent approvalRequested(ApprovalRequest request) { return {ApprovalRequested{std::move(request)}}; }
    static SessionEvent usage(Usage usage) { return {UsageEvent{std::move(usage)}}; }
    static SessionEvent error(QString message) { return {ErrorEvent{std::move(message)}}; }
    static SessionEvent turnComplete() { return {TurnComplete{}}; }
    static SessionEvent replyDiscarded() { return {ReplyDiscarded{}}; }

    // The case's data, or nullptr for another case.
    template<typename T>
    const T *as() const { return std::get_if<T>(&value); }
    template<typename T>
    bool is() const { return std::holds_alternative<T>(value); }
};

} // namespace pellox
