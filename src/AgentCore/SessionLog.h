#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <optional>

namespace pellox {

// Where an agent writes what happens in its turns. Recording never fails;
// the turn awaits each record.
class SessionLog {
public:
    virtual ~SessionLog() = default;

    virtual QCoro::Task<> record(QString kind, std::optional<QString> text,
                                 std::optional<QMap<QString, QString>> detail) = 0;
    QCoro::Task<> record(QString kind, std::optional<QString> text)
    {
        return record(std::move(kind), std::move(text), std::nullopt);
    }
};

} // namespace pellox
