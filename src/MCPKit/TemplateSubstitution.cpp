/*
 * Fills "${name}" placeholders by one scan over the text, looking each name up in the given
 * Context. expand is the core: expandEnv applies it to each value, and expandArgs falls back on it
 * unless an argument stands for a whole list. Nothing here fails; a name that cannot be resolved
 * turns into empty text.
 */
#include "MCPKit/TemplateSubstitution.h"

#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace pellox::TemplateSubstitution {

namespace {

QString orSystem(const QString &given, QStandardPaths::StandardLocation location)
{
    return given.isEmpty() ? QStandardPaths::writableLocation(location) : given;
}

// Null means either a name without the prefix or a key without a value. The pointer leads into the
// context's own map, so it is valid only while that map lives unchanged.
const ConfigValue *configValue(const QString &name, const Context &context)
{
    static const QString prefix = u"user_config."_s;
    if (!name.startsWith(prefix))
        return nullptr;
    const auto found = context.userConfig.constFind(name.mid(prefix.size()));
    return found == context.userConfig.constEnd() ? nullptr : &*found;
}

QString valueOf(const QString &name, const Context &context)
{
    if (name == u"__dirname")
        return context.dirname;
    if (name == u"HOME")
        return context.home;
    // A server started on an empty path would work on the wrong folder, so
    // the user folders and the separator that real bundles name are filled in.
    if (name == u"DOCUMENTS")
        return orSystem(context.documents, QStandardPaths::DocumentsLocation);
    if (name == u"DESKTOP")
        return orSystem(context.desktop, QStandardPaths::DesktopLocation);
    if (name == u"DOWNLOADS")
        return orSystem(context.downloads, QStandardPaths::DownloadLocation);
    if (name == u"/" || name == u"pathSeparator")
        return u"/"_s;
    if (const ConfigValue *value = configValue(name, context)) {
        // Inside a longer text a list can only become one string: the items "a" and "b" give "a
        // b".
        if (const auto *list = std::get_if<QStringList>(value))
            return list->join(u' ');
        return std::get<QString>(*value);
    }
    return {};
}

} // namespace

// With HOME as "/home/u", "${HOME}/x" has its braces at 1 and 6; the name is the four characters
// from 2, and scanning resumes at 7. Inserted values are not scanned again, so a "${" within a
// setting stays literal.
QString expand(const QString &text, const Context &context)
{
    QString result;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = text.indexOf(u"${"_s, from);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u'}', open + 2);
        if (close < 0)
            break;
        result += QStringView(text).mid(from, open - from);
        result += valueOf(text.mid(open + 2, close - open - 2), context);
        from = close + 1;
    }
    // Also copies an unclosed "${", because `from` still points before it.
    result += QStringView(text).mid(from);
    return result;
}

QStringList expandArgs(const QStringList &args, const Context &context)
{
    QStringList result;
    for (const QString &arg : args) {
        // The first "}" must be the last character, so "${a}${b}" is not a single token.
        const bool singleToken = arg.startsWith(u"${"_s) && arg.indexOf(u'}') == arg.size() - 1;
        if (singleToken) {
            // Three characters fall away, "${" and "}": "${user_config.dirs}" has 19, leaving a
            // name of 16. An empty list adds no argument at all.
            const ConfigValue *value = configValue(arg.mid(2, arg.size() - 3), context);
            if (const auto *list = value ? std::get_if<QStringList>(value) : nullptr) {
                result.append(*list);
                continue;
            }
        }
        result.append(expand(arg, context));
    }
    return result;
}

QMap<QString, QString> expandEnv(const QMap<QString, QString> &env, const Context &context)
{
    QMap<QString, QString> result;
    for (auto it = env.begin(); it != env.end(); ++it)
        result.insert(it.key(), expand(it.value(), context));
    return result;
}

} // namespace pellox::TemplateSubstitution
