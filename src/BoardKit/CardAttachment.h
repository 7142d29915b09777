#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

namespace pellox {

// A file attached to a card; the store keeps the copy in the card's attachment folder.
struct CardAttachment {
    QUuid id{};
    QString name{};     // last path component of the attached file, as shown
    QString fileName{}; // the stored copy's name inside the attachment folder
    qint64 bytes = 0;
    bool isImage = false;
    QDateTime createdAt{};
    QJsonObject unknownMembers{}; // members a newer version wrote

    // Decimal units: "999 B", "1 KB" (1999 bytes), "2.5 MB".
    QString sizeLabel() const;
    // The stored copy inside `folder` (the card's attachment folder).
    QString fileURL(const QString &folder) const;

    QJsonObject toJson() const;
    static CardAttachment fromJson(const QJsonValue &json);

    friend bool operator==(const CardAttachment &a, const CardAttachment &b);
};

} // namespace pellox
