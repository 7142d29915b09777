#pragma once

#include "SessionStore/SessionSummary.h"

#include <QString>
#include <QUuid>
#include <optional>
#include <variant>

namespace pellox {

class AgentViewModel;

// One row of the sidebar's session list: an open session, or a stored one
// that is not open. Its identity is the view model's `id` for an open
// session (not its stored-session id) and the summary's `id` otherwise.
struct SidebarSession {
    struct Live {
        AgentViewModel *model = nullptr;
        QUuid id;
    };
    std::variant<Live, SessionSummary> value;

    static SidebarSession live(AgentViewModel *model);
    static SidebarSession saved(SessionSummary summary) { return {std::move(summary)}; }

    QUuid id() const;
    bool isLive() const { return std::holds_alternative<Live>(value); }
    AgentViewModel *model() const { return isLive() ? std::get<Live>(value).model : nullptr; }
    const SessionSummary *summary() const { return std::get_if<SessionSummary>(&value); }
};

// The session awaiting the delete confirmation: its stored-session id, the
// title as it was when the delete was asked for, and a warning to show above
// the question.
struct DeleteTarget {
    QUuid id;
    QString title;
    std::optional<QString> warning;

    bool operator==(const DeleteTarget &) const = default;
};

} // namespace pellox
