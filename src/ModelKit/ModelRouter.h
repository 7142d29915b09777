#pragma once

#include "ModelKit/ComplexityClassifier.h"
#include "ModelKit/HeuristicClassifier.h"
#include "ModelKit/Modality.h"
#include "ModelKit/ModelStrength.h"
#include "ModelKit/ModelTier.h"
#include "ModelKit/ProviderID.h"
#include "ModelKit/RoutingDecision.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace pellox {

// How capable a model a turn needs, which strengths it should have, and
// whether the previous turn's model should stay. Keyword and threshold logic
// only: no model is asked here. All operations are pure and callable from any
// thread.
struct ModelRouter {
    ProviderID cloud;
    ProviderID local;
    std::shared_ptr<const ComplexityClassifier> classifier = std::make_shared<HeuristicClassifier>();

    // What the router knows about one turn.
    struct TurnFacts {
        QString task;                                   // the request text
        int historyDepth = 0;                           // messages already in the conversation
        bool toolsAvailable = false;
        qint64 contextTokens = 0;                       // estimate of the conversation's size
        bool delegated = false;                         // handed over by a delegating source (a board card)
        std::optional<ModelTier> delegatedCodeFloor{};    // least tier of a delegated turn about code
        std::optional<ModelTier> base{};                  // a tier already chosen; skips the classifier
    };

    // The result of cacheAwareModel.
    struct StickyChoice {
        QString model;
        bool stayed = false;
        std::optional<QString> reason;

        friend bool operator==(const StickyChoice &, const StickyChoice &) = default;
    };

    // Below this much context a cheaper or better candidate always wins.
    static constexpr qint64 stickinessTokens = 20000;

    // Substring tables, matched against the lower-cased request.
    static const QStringList &toolSignals();
    static const QStringList &frontierPhrases();
    static const QStringList &planningWords();
    // Token-prefix tables.
    static const QStringList &webTokenPrefixes();
    static const QStringList &desktopTokenPrefixes();
    static const QStringList &codeTokenPrefixes();
    static const QStringList &reviewTokenPrefixes();
    static const QStringList &frontierTokenPrefixes();

    // Cloud or on-device; reads task, toolsAvailable and historyDepth.
    RoutingDecision decide(const TurnFacts &facts) const;
    // The least tier for the turn: the base (given or classified), raised by
    // tool, web, desktop, history, context and code rules, or frontier.
    ModelTier requiredTier(const TurnFacts &facts) const;

    static ModelTier heuristicBaseTier(TaskComplexity complexity);
    // An explicit hint caps the classified tier, except that frontier raises it.
    static ModelTier applyExplicitDelegatedTierHint(ModelTier classifiedBase, std::optional<ModelTier> hint);
    // Lower-cases the text itself.
    static bool mentionsReview(const QString &text);
    // These take text the caller already lower-cased.
    static bool mentionsFrontierWork(const QString &lowerCased);
    static bool mentionsWeb(const QString &lowerCased);
    static bool mentionsDesktop(const QString &lowerCased);
    // coding for a code token, planning for a planning word; never agentic or speed.
    static QSet<ModelStrength> preferredStrengths(const QString &task);
    // Some token of `text` begins with some prefix; no lower-casing.
    static bool containsToken(const QStringList &prefixes, const QString &text);
    // Keeps the incumbent when switching would re-read a long, warm context
    // with a model that is no more capable.
    static StickyChoice cacheAwareModel(const std::optional<QString> &incumbent, const QString &candidate,
                                        ModelTier requiredTier, const QSet<Modality> &required,
                                        qint64 contextTokens, qint64 stickiness);

    // Tokens: runs of letters and numbers (any script), in order.
    static QStringList tokens(const QString &text);
    // Words: runs of non-white-space.
    static qsizetype wordCount(const QString &text);
};

} // namespace pellox
