#pragma once

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// Turns a tool call as a model wrote it into one the turn's registry accepts:
// small and open-weight models call tools by near names (python for run_code),
// give arguments under other keys (file for path) and wrap them in code fences,
// single quotes or trailing commas. Pure functions over constant tables; safe
// from any thread.
namespace pellox::ToolSanitizer {

// A canonical tool name with its aliases (all lower case).
struct NameAliases {
    QString tool;
    QStringList aliases;
};

// One argument of a tool with its aliases, in the order they are tried.
struct ArgAliases {
    QString argument;
    QStringList aliases;
};

struct ToolArgAliases {
    QString tool;
    QList<ArgAliases> arguments;
};

struct SanitizedCall {
    QString name;
    // Compact JSON object text.
    QString arguments;

    friend bool operator==(const SanitizedCall &, const SanitizedCall &) = default;
};

// The constant tables, built once on first use.
const QList<NameAliases> &nameAliases();
const QList<ToolArgAliases> &argAliases();
// Tool name to the argument that a bare value stands for.
const QList<std::pair<QString, QString>> &primaryArgs();

// The canonical name and repaired arguments, or nothing when the name matches
// no offered tool. Arguments that cannot be read as an object become "{}".
std::optional<SanitizedCall> sanitize(const QString &name, const QString &arguments, const QSet<QString> &available);

// The offered name that `requested` stands for: exact (lower-cased), through the
// alias table (only towards offered tools), or by letters and digits alone.
std::optional<QString> canonicalName(const QString &requested, const QSet<QString> &available);

// The JSON object that can be read from `text`, after cutting code fences and
// surrounding prose and, failing that, turning single quotes into double quotes
// and dropping trailing commas. Nothing when no object can be read.
std::optional<QJsonObject> repairJSON(const QString &text);

// `arguments` with aliased keys moved under the tool's own argument names; a
// key already named correctly wins over its aliases.
QJsonObject coerceArgs(const QJsonObject &arguments, const QString &tool);

// The argument a bare value stands for, or nothing for a tool without one.
std::optional<QString> primaryArg(const QString &tool);

// The compact JSON text of an object, as every repaired or recovered call
// carries its arguments.
QString compactJSON(const QJsonObject &object);

} // namespace pellox::ToolSanitizer
