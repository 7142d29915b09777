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
//
// Some services send calls without an index, several in one delta or one per
// delta with their own ids. The first index-less piece goes to key 0; a later
// one starts a new call at the next free key when an index-less piece came
// before it in the same delta, or when it carries a non-empty id other than
// the current index-less call's; otherwise (no id, or the same id) it
// continues that call. Indexed pieces go to their index.
class ToolCallAssembler {
public:
    // The pieces of one delta, in order.
    void ingest(const QList<ToolCallDelta> &pieces);
    // One delta holding one piece.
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
    // Where an index-less piece goes; `earlierInDelta` says whether one came
    // before it in the same delta.
    qint64 indexlessKey(const ToolCallDelta &piece, bool earlierInDelta);
    static void merge(Partial &partial, const ToolCallDelta &piece);

    QMap<qint64, Partial> m_byIndex;
    // The key of the call index-less pieces continue, once one came.
    std::optional<qint64> m_indexless;
};

} // namespace pellox
