#pragma once

#include "AgentCore/SkillDefinition.h"
#include "ToolKit/Tool.h"

#include <QList>
#include <functional>
#include <optional>

namespace pellox {

// `use_skill`: hands the model a skill's full instructions on demand (the
// prompt lists only names and descriptions). The description and schema are
// built from the catalog afresh on every read.
class UseSkillTool final : public Tool {
public:
    // Called for every description, schema and call; must be callable from any thread.
    using Catalog = std::function<QList<SkillDefinition>()>;

    struct Args {
        QString name{};
    };

    static constexpr QStringView toolName = u"use_skill";

    explicit UseSkillTool(Catalog catalog);

    QString name() const override;
    QString description() const override;
    SafetyClass safetyClass() const override;
    QString parametersJSONSchema() const override;
    // Never fails: an unknown or missing name gives an error result listing the names.
    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;

    // The arguments, or none when the text is not a JSON object with a string "name".
    static std::optional<Args> decode(const QString &argumentsJSON);

private:
    Catalog m_catalog;
};

} // namespace pellox
