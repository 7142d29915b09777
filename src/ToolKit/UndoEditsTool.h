#pragma once

#include "ToolKit/DecodeArgs.h"
#include "ToolKit/DeclaredTool.h"

#include <QCoroTask>
#include <functional>

namespace pellox {

// Which recorded edits to undo, as the model asked.
struct UndoRequest {
    qint64 count = 0;          // the most recent matching entries; never negative
    QString author = QStringLiteral("user"); // "user", "agent" or "any" as the model means them
    std::optional<QString> file{}; // only this file's entries

    bool operator==(const UndoRequest &) const = default;
};

// `undo_edits`: hands the request to the application's undo function, which
// reverses the entries (EditReverser), logs the undo and reports in text.
class UndoEditsTool : public DeclaredTool {
public:
    using Undo = std::function<QCoro::Task<QString>(UndoRequest)>;

    struct Args {
        qint64 count = 0;
        std::optional<QString> author;
        std::optional<QString> file;
        static Args decode(const ArgReader &in);
    };

    explicit UndoEditsTool(Undo undo);

    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;
    std::optional<QString> approvalSummary(const QString &argumentsJSON) const override;

    static UndoRequest request(const Args &args);

private:
    Undo m_undo;
};

} // namespace pellox
