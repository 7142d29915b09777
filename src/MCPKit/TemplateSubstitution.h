#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <variant>

// "${name}" placeholders in a bundle's command line: "__dirname", "HOME",
// "user_config.<key>", the user folders "DOCUMENTS", "DESKTOP" and
// "DOWNLOADS", and "/" or "pathSeparator" for the path separator.
namespace pellox::TemplateSubstitution {

// A setting's value: one text, or a list that an argument of its own spreads
// into several arguments.
using ConfigValue = std::variant<QString, QStringList>;

struct Context {
    QString dirname{};
    QString home{};
    QMap<QString, ConfigValue> userConfig{};
    // The XDG user folders; empty asks the system when a placeholder needs one.
    QString documents{};
    QString desktop{};
    QString downloads{};
};

// Every closed token replaced; unknown names and keys without a value become
// empty text; an unclosed "${" stays as it is.
QString expand(const QString &text, const Context &context);

// As expand, except that an argument that is exactly one token naming a list
// setting becomes one argument per item.
QStringList expandArgs(const QStringList &args, const Context &context);

// Values expanded, keys unchanged.
QMap<QString, QString> expandEnv(const QMap<QString, QString> &env, const Context &context);

} // namespace pellox::TemplateSubstitution
