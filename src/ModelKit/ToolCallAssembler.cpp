/*
 * Joins the streamed pieces of tool calls into whole calls, held in a map ordered by key. ingest
 * finds the key of each piece, merge adds the piece to the call stored there, and finalize reads
 * the map out. Call ingest once per delta and in stream order: text is appended as it comes, and
 * delta borders help to tell index-less calls apart.
 */
#include "ModelKit/ToolCallAssembler.h"

#include "Support/Ids.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace pellox {

void ToolCallAssembler::ingest(const QList<ToolCallDelta> &pieces)
{
    bool indexlessInDelta = false;
    for (const ToolCallDelta &piece : pieces) {
        if (piece.index) {
            merge(m_byIndex[*piece.index], piece);
            continue;
        }
        const qint64 key = indexlessKey(piece, indexlessInDelta);
        indexlessInDelta = true;
        merge(m_byIndex[key], piece);
    }
}

void ToolCallAssembler::ingest(const ToolCallDelta &piece)
{
    ingest(QList<ToolCallDelta>{piece});
}

// For example, a first piece with id "a" goes to 0, a later delta with id "b" opens 1, and a piece
// without an id after that continues 1.
qint64 ToolCallAssembler::indexlessKey(const ToolCallDelta &piece, bool earlierInDelta)
{
    if (!m_indexless) {
        m_indexless = 0;
        return 0;
    }
    // Two calls in one delta, or a later delta naming a call of its own: a
    // new call, never a name and arguments run into the previous one's.
    const bool otherId = piece.id && !piece.id->isEmpty() && *piece.id != m_byIndex.value(*m_indexless).id;
    if (earlierInDelta || otherId) {
        const qint64 last = m_byIndex.isEmpty() ? -1 : m_byIndex.lastKey();
        // At the largest key the last one is used again, because adding 1 would overflow.
        m_indexless = last < std::numeric_limits<qint64>::max() ? last + 1 : last;
    }
    return *m_indexless;
}

void ToolCallAssembler::merge(Partial &partial, const ToolCallDelta &piece)
{
    // The id replaces the earlier one while name and arguments are appended, so an id repeated on
    // several pieces is not doubled.
    if (piece.id)
        partial.id = *piece.id;
    if (piece.function) {
        if (piece.function->name)
            partial.name += *piece.function->name;
        if (piece.function->arguments)
            partial.arguments += *piece.function->arguments;
    }
}

QList<ToolCallRequest> ToolCallAssembler::finalize() const
{
    QList<ToolCallRequest> calls;
    for (const Partial &partial : m_byIndex) {
        if (partial.name.isEmpty())
            continue;
        // A made-up id is not stored, so another finalize() makes up a new one.
        calls.append(ToolCallRequest{
            .id = partial.id.isEmpty() ? Ids::newUuidText() : partial.id,
            .name = partial.name,
            .argumentsJSON = partial.arguments.isEmpty() ? u"{}"_s : partial.arguments,
        });
    }
    return calls;
}

} // namespace pellox
