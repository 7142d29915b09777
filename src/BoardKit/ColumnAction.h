#pragma once

#include "Support/RawValue.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace pellox {

// The automation of a column. Scope and trigger are kept as the text that was
// read, so a text this version does not know is written back unchanged; the
// resolved accessors interpret it.
struct ColumnAction {
    // Once for each card that enters the column, or once over its cards together.
    enum class Scope { perCard, aggregate };
    // When a card enters the column, or only when the user starts it.
    enum class Trigger { onEntry, manual };

    QString instruction;
    QString scope;                          // raw value of a Scope
    std::optional<QString> targetDirectory{}; // where an aggregate run works
    std::optional<QString> trigger{};         // raw value of a Trigger; absent means on entry
    QJsonObject unknownMembers{};             // members a newer version wrote

    // An action made by the program always carries its trigger.
    static ColumnAction make(QString instruction, Scope scope, std::optional<QString> targetDirectory, Trigger trigger);

    // `aggregate` only for exactly "aggregate".
    Scope resolvedScope() const;
    // `manual` only for exactly "manual".
    Trigger resolvedTrigger() const;

    QJsonObject toJson() const;
    static ColumnAction fromJson(const QJsonValue &json);

    friend bool operator==(const ColumnAction &a, const ColumnAction &b);
};

constexpr CaseTexts<ColumnAction::Scope, 2> rawValues(ColumnAction::Scope)
{
    return {{
        {ColumnAction::Scope::perCard, u"perCard"},
        {ColumnAction::Scope::aggregate, u"aggregate"},
    }};
}

constexpr CaseTexts<ColumnAction::Trigger, 2> rawValues(ColumnAction::Trigger)
{
    return {{
        {ColumnAction::Trigger::onEntry, u"onEntry"},
        {ColumnAction::Trigger::manual, u"manual"},
    }};
}

inline std::optional<ColumnAction::Scope> columnActionScopeFromRawValue(QStringView raw)
{
    return RawValue::find<ColumnAction::Scope>(raw);
}

inline std::optional<ColumnAction::Trigger> columnActionTriggerFromRawValue(QStringView raw)
{
    return RawValue::find<ColumnAction::Trigger>(raw);
}

} // namespace pellox
