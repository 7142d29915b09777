#pragma once

#include "Support/RawValue.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>
#include <optional>

namespace pellox {

// One entry of a card's activity log. Actor and kind are kept as the text read.
struct CardEvent {
    enum class Actor { user, pellox };
    enum class Kind { moved, actionFired, commented, ranTurn, createdBy, labeled, attached };

    QUuid id{};
    QDateTime at{};
    QString actor; // raw value of an Actor
    QString kind;  // raw value of a Kind
    QString detail{};
    QJsonObject unknownMembers{}; // members a newer version wrote

    static CardEvent make(QUuid id, QDateTime at, Actor actor, Kind kind, QString detail);

    // The kind whose raw value is exactly `kind`, else none.
    std::optional<Kind> resolvedKind() const;
    // `pellox` only for exactly "pellox".
    Actor resolvedActor() const;

    QJsonObject toJson() const;
    static CardEvent fromJson(const QJsonValue &json);
};

constexpr CaseTexts<CardEvent::Actor, 2> rawValues(CardEvent::Actor)
{
    return {{
        {CardEvent::Actor::user, u"user"},
        {CardEvent::Actor::pellox, u"pellox"},
    }};
}

constexpr CaseTexts<CardEvent::Kind, 7> rawValues(CardEvent::Kind)
{
    return {{
        {CardEvent::Kind::moved, u"moved"},
        {CardEvent::Kind::actionFired, u"actionFired"},
        {CardEvent::Kind::commented, u"commented"},
        {CardEvent::Kind::ranTurn, u"ranTurn"},
        {CardEvent::Kind::createdBy, u"createdBy"},
        {CardEvent::Kind::labeled, u"labeled"},
        {CardEvent::Kind::attached, u"attached"},
    }};
}

inline std::optional<CardEvent::Actor> cardEventActorFromRawValue(QStringView raw)
{
    return RawValue::find<CardEvent::Actor>(raw);
}

inline std::optional<CardEvent::Kind> cardEventKindFromRawValue(QStringView raw)
{
    return RawValue::find<CardEvent::Kind>(raw);
}

} // namespace pellox
