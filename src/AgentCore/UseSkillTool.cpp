/*
 * Finds a skill by name in the catalog and returns its instructions as the tool's text. The
 * description, the schema's list of names and the lookup each call the catalog separately, so a
 * name that was advertised earlier can be gone when the call arrives. A call runs through decode,
 * trimming and a comparison that ignores case; whatever does not end in a match is answered by
 * notFound with the names of that moment.
 */
#include "AgentCore/UseSkillTool.h"

#include "AgentCore/AgentText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// An empty `requested` stands for unreadable arguments, a name that is not a string and a name
// with nothing left after trimming; these share one message.
ToolResult notFound(const QString &requested, const QList<SkillDefinition> &skills)
{
    QString text = requested.isEmpty() ? u"No skill name was provided"_s : u"No skill named `"_s + requested + u'`';
    text += u". Available skills: "_s;
    QStringList names;
    for (const SkillDefinition &skill : skills)
        names.append(skill.name);
    text += names.isEmpty() ? u"(none configured)"_s : names.join(u", "_s);
    text += u'.';
    return ToolResult::text(text, {.isError = true, .isRecoverableError = false});
}

} // namespace

UseSkillTool::UseSkillTool(Catalog catalog) : m_catalog(std::move(catalog)) {}

QString UseSkillTool::name() const
{
    return toolName.toString();
}

QString UseSkillTool::description() const
{
    QString text = u"Load a skill's full instructions. Skills are reusable playbooks: only their names and "
                   "descriptions are visible until one is loaded. Call this tool with a skill's `name` BEFORE "
                   "doing work that skill covers, then follow the instructions it returns. Available skills:"_s;
    const QList<SkillDefinition> skills = m_catalog();
    if (skills.isEmpty())
        return text + u"\n(none configured for this session)"_s;
    for (const SkillDefinition &skill : skills)
        text += u"\n- "_s + skill.name + u": "_s + (skill.description.isEmpty() ? u"(no description)"_s : skill.description);
    return text;
}

SafetyClass UseSkillTool::safetyClass() const
{
    return SafetyClass::auto_;
}

QString UseSkillTool::parametersJSONSchema() const
{
    // The text stops inside the "name" property so that an "enum" can still be added to it. The
    // closing text in the return ends that property, then "properties", then the whole object, so
    // the two pieces have to be edited together.
    QString schema = uR"({"type":"object","properties":{
  "name":{"type":"string","description":"The skill to load, by name")"_s;
    const QList<SkillDefinition> skills = m_catalog();
    // An empty "enum" would permit no value at all, so the key is left out when there are no
    // skills.
    if (!skills.isEmpty()) {
        QJsonArray names;
        for (const SkillDefinition &skill : skills)
            names.append(skill.name);
        // Writing the array through QJsonDocument escapes quotes and backslashes in skill names,
        // which plain joining would let break the schema.
        schema += u",\"enum\":"_s + QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact));
    }
    return schema + u"}\n},\"required\":[\"name\"]}"_s;
}

std::optional<UseSkillTool::Args> UseSkillTool::decode(const QString &argumentsJSON)
{
    const QJsonDocument document = QJsonDocument::fromJson(argumentsJSON.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue name = document.object().value(u"name"_s);
    if (!name.isString())
        return std::nullopt;
    return Args{name.toString()};
}

QCoro::Task<ToolResult> UseSkillTool::execute(QString argumentsJSON, ToolContext context)
{
    Q_UNUSED(context);
    // Arguments that do not decode become an empty name here and so skip the lookup.
    const QString requested = AgentText::trimmedWithLineBreaks(decode(argumentsJSON).value_or(Args{}).name);
    const QList<SkillDefinition> skills = m_catalog();
    if (!requested.isEmpty()) {
        for (const SkillDefinition &skill : skills) {
            // "REVIEW" finds "review". When names differ only in case, the first in catalog order
            // wins.
            if (skill.name.compare(requested, Qt::CaseInsensitive) != 0)
                continue;
            const QString instructions =
                skill.instructions.isEmpty() ? u"(this skill has no instructions)"_s : skill.instructions;
            co_return ToolResult::text(u"Loaded skill `"_s + skill.name + u"`. Follow these instructions:\n\n"_s
                                       + instructions);
        }
    }
    co_return notFound(requested, skills);
}

} // namespace pellox
