#pragma once

#include "ToolKit/DecodeArgs.h"
#include "ToolKit/DeclaredTool.h"

#include <QList>

namespace pellox {

// `multi_edit`: several snippet replacements in one file, applied in order and
// written once, only when every one of them matched.
class MultiEditTool : public DeclaredTool {
public:
    struct Edit {
        QString old_string;
        QString new_string;
        std::optional<bool> replace_all;
        static Edit decode(const ArgReader &in);
    };
    struct Args {
        QString path;
        QList<Edit> edits;
        static Args decode(const ArgReader &in);
    };

    MultiEditTool();
    static const ToolDeclaration &declaration();

    // Each edit sees the text the ones before it produced; the first failure is
    // thrown, its text starting with "edit <n>: ".
    static QString apply(const QList<Edit> &edits, const QString &text, const QString &path);

    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;
    std::optional<ChangePreview> changePreview(const QString &argumentsJSON, const ToolContext &context) const override;
};

} // namespace pellox
