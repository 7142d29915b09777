#include "ModelKit/ToolCallAssembler.h"

#include "Support/Ids.h"

using namespace Qt::StringLiterals;

namespace pellox {

void ToolCallAssembler::ingest(const QList<ToolCallDelta> &pieces)
{
    for (const ToolCallDelta &piece : pieces)
        ingest(piece);
}

void ToolCallAssembler::ingest(const ToolCallDelta &piece)
{
    Partial &partial = m_byIndex[piece.index.value_or(0)];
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
        calls.append(ToolCallRequest{
            .id = partial.id.isEmpty() ? Ids::newUuidText() : partial.id,
            .name = partial.name,
            .argumentsJSON = partial.arguments.isEmpty() ? u"{}"_s : partial.arguments,
        });
    }
    return calls;
}

} // namespace pellox
