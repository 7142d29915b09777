#pragma once

#include "ExternalAgentKit/ExternalAgentEvent.h"
#include "ExternalAgentKit/ExternalAgentID.h"
#include "ExternalAgentKit/ExternalAgentRequest.h"
#include "ExternalAgentKit/ExternalAgentResult.h"
#include "ExternalAgentKit/ExternalAgentStatus.h"
#include "Support/EventStream.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace pellox {

// One agent's adapter. A started run ends with exactly one `finished` event
// (failures after the start included); a run that cannot start ends the stream
// with an ExternalAgentError and no event. Dropping the stream stops the
// agent and everything it started.
class ExternalAgentRunner {
public:
    virtual ~ExternalAgentRunner() = default;

    virtual ExternalAgentID id() const = 0;
    virtual std::optional<QString> installedBinary() const = 0;
    // Never fails: problems come back as installedNotAuthed with a detail.
    virtual QCoro::Task<ExternalAgentStatus> status() = 0;
    // Starts the run at once.
    virtual EventStream<ExternalAgentEvent> stream(ExternalAgentRequest request) = 0;
    // The agent's own sign-in; `onLine` gets each output line worth showing.
    // When `cancel` fires the sign-in program is stopped; the outcome is then
    // that of its exit.
    virtual QCoro::Task<bool> deviceLogin(std::function<void(QString)> onLine, CancelToken cancel) = 0;

    // Consumes one run's stream, passing every event to `onEvent`; returns the
    // last finished result, or fails with the stream's error. When `cancel`
    // fires the stream is dropped (stopping the agent) and what it delivered
    // so far decides the result.
    QCoro::Task<ExternalAgentResult> run(ExternalAgentRequest request,
                                         std::function<void(const ExternalAgentEvent &)> onEvent,
                                         CancelToken cancel = {});
};

} // namespace pellox
