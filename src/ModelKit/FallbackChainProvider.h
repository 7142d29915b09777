#pragma once

#include "ModelKit/ModelProvider.h"

#include <QList>
#include <QString>
#include <memory>

namespace pellox {

// A provider made of other providers tried in order. A rung that fails, or
// ends without text or a tool call, before it produced any hands the request
// to the next; the first rung that produces text or a tool call is committed
// and passed through to its end, failure included. The consumer sees the
// events of exactly one rung; incidental events (reasoning, usage, done) that
// came before the first substantive one are passed on with it, in order.
class FallbackChainProvider final : public ModelProvider {
public:
    struct Rung {
        std::shared_ptr<const ModelProvider> provider;
        // Replaces the request's model for this rung.
        QString model;
    };

    // Throws std::invalid_argument for an empty list: every caller builds a
    // chain from rungs it already holds.
    explicit FallbackChainProvider(QList<Rung> rungs);

    const QList<Rung> &rungs() const { return m_rungs; }

    // The first rung's id and the last rung's capabilities.
    ProviderID id() const override;
    Capabilities capabilities() const override;
    EventStream<ModelEvent> stream(const ModelRequest &request) const override;

private:
    QList<Rung> m_rungs;
};

} // namespace pellox
