#pragma once

#include "ModelKit/ToolCallRequest.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace pellox {

// One piece of a streamed tool call, as a chat-completions delta carries it.
// Pieces with the same index belong to one call.
struct ToolCallDelta {
    struct Function {
        std::optional<QString> name{};
        // A slice of the argument JSON text; an object or array sent in place
        // of text arrives here written out as compact JSON.
        std::optional<QString> arguments{};
    };
    std::optional<qint64> index{};
    std::optional<QString> id{};
    std::optional<Function> function{};
};

// Gathers the pieces of a reply's tool calls and hands them out whole once the
// reply has ended. Nothing is parsed or validated on the way: the pieces are
// plain text, joined in arrival order.
class ToolCallAssembler {
public:
    void ingest(const QList<ToolCallDelta> &pieces);
    void ingest(const ToolCallDelta &piece);
    // The calls in index order; unnamed ones dropped, a missing id made up,
    // missing arguments given as "{}". Leaves the state as it is.
    QList<ToolCallRequest> finalize() const;
    bool isEmpty() const { return m_byIndex.isEmpty(); }

private:
    struct Partial {
        QString id;
        QString name;
        QString arguments;
    };
    QMap<qint64, Partial> m_byIndex;
};

} // namespace pellox
