/*
 * Turns a tool call's arguments text into a JSON object and words the failures met on the way. The
 * text is encoded as UTF-8, parsed, and then checked to be an object; the typed field readers
 * report through the same throwing helpers. Those helpers do not return, so code after a call to
 * one may rely on the check having passed.
 */
#include "ToolKit/DecodeArgs.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringEncoder>

namespace pellox {

namespace {

QString jsonTypeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

// Qt's reader takes only an object or an array at the top level; a bare scalar
// is read as the single element of an array so that it can be named as a wrong
// type rather than as malformed text.
std::optional<QJsonValue> parseTopLevel(const QByteArray &utf8, QJsonParseError *error)
{
    const QJsonDocument document = QJsonDocument::fromJson(utf8, error);
    if (error->error == QJsonParseError::NoError)
        return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    QJsonParseError wrappedError;
    // Parsed with its own error record, so `error` keeps the offset in the text as sent, not one
    // shifted by the added bracket. The size check refuses `1,2`, which becomes two elements, and
    // empty text, which becomes none.
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + utf8 + ']', &wrappedError);
    if (wrappedError.error == QJsonParseError::NoError && wrapped.array().size() == 1)
        return wrapped.array().first();
    return std::nullopt;
}

} // namespace

QString argName(const QStringList &codingPath)
{
    // For example, `edits`, `Index 2` and `path` give `edits.Index 2.path`.
    return codingPath.isEmpty() ? QStringLiteral("?") : codingPath.join(QLatin1Char('.'));
}

void ArgReader::wrongType(const QStringList &path, const char *expected, const QJsonValue &found)
{
    throw ToolError::badArguments(QStringLiteral("wrong type for argument '") + argName(path) + QStringLiteral("' — expected ")
                                  + QLatin1String(expected) + QStringLiteral(" but found ") + jsonTypeName(found));
}

void ArgReader::missingValue(const QStringList &path)
{
    throw ToolError::badArguments(QStringLiteral("missing value for argument '") + argName(path) + QLatin1Char('\''));
}

void ArgReader::missingKey(const QString &key)
{
    // Gives the bare key; the enclosing path is not part of this message.
    throw ToolError::badArguments(QStringLiteral("missing required argument '") + key + QLatin1Char('\''));
}

void ArgReader::malformed(const QString &detail)
{
    throw ToolError::badArguments(QStringLiteral("malformed JSON arguments — ") + detail);
}

namespace detail {

QJsonObject argumentsObject(const QString &argumentsJSON)
{
    // A lone surrogate has no UTF-8 form; refuse rather than substitute.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    // Naming QByteArray makes the lazy encoder run here, so the error check below sees its result.
    const QByteArray utf8 = encoder.encode(argumentsJSON);
    if (encoder.hasError())
        throw ToolError::badArguments(QStringLiteral("non-utf8 arguments"));

    QJsonParseError error;
    const auto value = parseTopLevel(utf8, &error);
    if (!value)
        ArgReader::malformed(error.errorString() + QStringLiteral(" at offset ") + QString::number(error.offset));
    // Tested before the object check so that a bare `null` is reported as a missing value for '?'
    // and not as a wrong type.
    if (value->isNull())
        ArgReader::missingValue({});
    if (!value->isObject())
        ArgReader::wrongType({}, "an object", *value);
    return value->toObject();
}

} // namespace detail

} // namespace pellox
