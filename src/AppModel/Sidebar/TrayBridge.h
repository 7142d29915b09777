#pragma once

#include <QObject>
#include <QUuid>
#include <optional>
#include <variant>

namespace pellox {

// The one-slot request channel from the tray panel and from approval
// notifications to the main window: a request waits in `pending` until the
// main window takes it, clearing the slot before it acts.
class TrayBridge : public QObject
{
    Q_OBJECT
public:
    struct ShowBoard {
        QUuid boardID;
        bool operator==(const ShowBoard &) const = default;
    };
    struct ShowSessions {
        bool operator==(const ShowSessions &) const = default;
    };
    struct NewSession {
        bool operator==(const NewSession &) const = default;
    };
    struct NewBoard {
        bool operator==(const NewBoard &) const = default;
    };
    struct NewCard {
        bool operator==(const NewCard &) const = default;
    };
    using Request = std::variant<ShowBoard, ShowSessions, NewSession, NewBoard, NewCard>;

    using QObject::QObject;

    // The application's bridge, made on first use on the GUI thread.
    static TrayBridge &shared();

    const std::optional<Request> &pending() const { return m_pending; }
    // Notifies on every change.
    void setPending(std::optional<Request> request);

Q_SIGNALS:
    void pendingChanged();

private:
    std::optional<Request> m_pending;
};

} // namespace pellox
