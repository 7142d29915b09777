#pragma once

#include "Support/FieldValue.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace pellox {

// An execution error in the three parts of a Jupyter error output.
struct ExecError {
    QString name;           // the error's type name
    QString message;
    QStringList traceback;  // the lines, in order

    // {"name": ..., "message": ..., "traceback": [...]}; an empty traceback is
    // written as an empty array.
    QJsonObject toJson() const;
    // Throws DecodeError naming the missing or mistyped member.
    static ExecError fromJson(const QJsonValue &json);
    // The decoder, over Qt's JSON or a parsed document alike.
    static ExecError fromJson(const FieldValue &json);

    friend bool operator==(const ExecError &a, const ExecError &b);
};

} // namespace pellox
