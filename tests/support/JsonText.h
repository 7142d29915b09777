#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>
#include <stdexcept>

// JSON written by hand in tests, as Qt's values. Text that is not JSON (or not
// the expected kind) throws, which fails the test with the parser's reason.
namespace pellox::test {

// Any JSON value, scalars included ("\"stdout\"", "3", "null").
inline QJsonValue jsonValue(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson('[' + text + ']', &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error("bad test JSON (" + error.errorString().toStdString() + "): " + text.toStdString());
    return document.array().at(0);
}

inline QJsonValue jsonValue(const QString &text)
{
    return jsonValue(text.toUtf8());
}

inline QJsonValue jsonValue(const char *text)
{
    return jsonValue(QByteArray(text));
}

inline QJsonObject jsonObject(const QByteArray &text)
{
    const QJsonValue value = jsonValue(text);
    if (!value.isObject())
        throw std::runtime_error("test JSON is not an object: " + text.toStdString());
    return value.toObject();
}

inline QJsonObject jsonObject(const QString &text)
{
    return jsonObject(text.toUtf8());
}

inline QJsonObject jsonObject(const char *text)
{
    return jsonObject(QByteArray(text));
}

} // namespace pellox::test
