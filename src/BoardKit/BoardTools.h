#pragma once

#include "BoardKit/BoardOp.h"
#include "ToolKit/Tool.h"

#include <QList>
#include <QString>
#include <memory>

namespace pellox {

// One of the ten board tools: it reads its arguments into one BoardOp, hands
// that to the board handler it was made with and returns the handler's text.
// It keeps no state and touches no file, and never fails: a bad argument or a
// failing handler reaches the model as an error result "board error: …".
class BoardTool : public Tool {
public:
    // What the model is told of the tool.
    struct Face {
        QString name;
        QString description;
        SafetyClass safetyClass = SafetyClass::auto_;
        QString schema;
    };

    QString name() const override { return m_name; }
    QString description() const override { return m_description; }
    SafetyClass safetyClass() const override { return m_safetyClass; }
    QString parametersJSONSchema() const override { return m_schema; }
    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;

    // The request the arguments make; throws BoardToolError for arguments it
    // cannot read, and the JSON decoder's DecodeError for text that is not JSON.
    virtual BoardOp operation(const QString &argumentsJSON, const ToolContext &context) const = 0;

protected:
    BoardTool(const Face &face, BoardOpHandler handler);

    // Text the tool adds after a successful answer.
    virtual QString afterSuccess() const { return {}; }

private:
    QString m_name;
    QString m_description;
    SafetyClass m_safetyClass = SafetyClass::auto_;
    QString m_schema;
    BoardOpHandler m_handler;
};

// board_list: the boards, archived ones on request.
class BoardListTool : public BoardTool {
public:
    explicit BoardListTool(BoardOpHandler handler);
    BoardOp operation(const QString &argumentsJSON, const ToolContext &context) const override;
};

// board_get: one board in full.
class BoardGetTool : public BoardTool {
public:
    explicit BoardGetTool(BoardOpHandler handler);
    BoardOp operation(const QString &argumentsJSON, const ToolContext &context) const override;
};

// card_get: one card in full.
class CardGetTool : public BoardTool {
public:
    explicit CardGetTool(BoardOpHandler handler);
    BoardOp operation(const QString &argumentsJSON, const ToolContext &context) const override;
};

// board_create: a new board from a starter template (asks first).
class BoardCreateTool : public BoardTool {
public:
    explicit BoardCreateTool(BoardOpHandler handler);
    BoardOp operation(const QString &argumentsJSON, const ToolContext &context) const override;
    // "Create board "<title>" (<template> template)", and the folders it links when named.
    std::optional<QString> approvalSummary(const QString &argumentsJSON) const override;
};

// card_create: a new card on a board.
class CardCreateTool : public BoardTool {
public:
    explicit CardCreateTool(BoardOpHandler handler);
    BoardOp operation(const QString &argumentsJSON, const ToolContext &context) const override;
};

// card_comment: a comment on a card.
class CardCommentTool : public BoardTool {
public:
    explicit CardCommentTool(BoardOpHandler handler);
    BoardOp operation(const QString &argumentsJSON, const ToolContext &context) const override;
};

// card_update: a card's title, description or labels.
class CardUpdateTool : public BoardTool {
public:
    explicit CardUpdateTool(BoardOpHandler handler);
    BoardOp operation(const QString &argumentsJSON, const ToolContext &context) const override;
};

// card_move: a card into another column.
class CardMoveTool : public BoardTool {
public:
    explicit CardMoveTool(BoardOpHandler handler);
    BoardOp operation(const QString &argumentsJSON, const ToolContext &context) const override;

protected:
    QString afterSuccess() const override;
};

// card_reorder: a card to another place in its column.
class CardReorderTool : public BoardTool {
public:
    explicit CardReorderTool(BoardOpHandler handler);
    BoardOp operation(const QString &argumentsJSON, const ToolContext &context) const override;
};

// card_delete: a card the agent created.
class CardDeleteTool : public BoardTool {
public:
    explicit CardDeleteTool(BoardOpHandler handler);
    BoardOp operation(const QString &argumentsJSON, const ToolContext &context) const override;
};

namespace BoardTools {

// The ten tools in the order above, all over the same handler.
QList<std::shared_ptr<Tool>> all(const BoardOpHandler &handler);

} // namespace BoardTools

} // namespace pellox
