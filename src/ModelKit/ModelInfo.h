#pragma once

#include "ModelKit/Backend.h"
#include "ModelKit/Modality.h"
#include "ModelKit/ModelStrength.h"
#include "ModelKit/ModelTier.h"
#include "ModelKit/PriceTier.h"

#include <QSet>
#include <QString>
#include <QtGlobal>

namespace pellox {

// One built-in catalog entry. It lives only in code (the built-in tables);
// what the system stores about a chosen model is its `id`. Entries are built
// with designated initialisers naming all sixteen fields; the build warns
// about any left out.
struct ModelInfo {
    QString id;                              // sent to the back-end; the key of every lookup
    QString label;                           // display name, parts joined with " · "
    QString company;                         // the maker; the picker groups by it
    Backend backend = Backend::openRouter;   // the back-end whose table holds the entry
    bool isLocal = false;                    // the on-device entry
    QSet<Modality> inputModalities;
    bool supportsTools = false;
    qint64 contextWindow = 0;                // tokens
    qint64 maxOutputTokens = 0;              // tokens
    ModelTier tier = ModelTier::minimal;
    QSet<ModelStrength> strengths;
    PriceTier priceTier = PriceTier::free;
    double inputPricePerMillion = 0;         // USD per million uncached input tokens
    double outputPricePerMillion = 0;        // USD per million output tokens
    double cachedInputPricePerMillion = 0;   // USD per million cached input tokens; 0: no separate rate
    QString capabilityHint;                  // one line on what the model is for

    // Every field; texts compare as Unicode text (canonically equivalent texts
    // are equal), sets as sets, prices by numeric value.
    bool operator==(const ModelInfo &other) const;

    bool supportsImage() const { return inputModalities.contains(Modality::image); }

    // The context window in whole thousands ("202K") below a million, else in
    // whole millions ("1M"); the remainder is dropped.
    QString contextLabel() const;

    // The accepted inputs as one word: raw values sorted as text, joined with
    // "+" ("image+text").
    QString modalityLabel() const;

    // `promptTokens` counts every input token of the request, the cached ones
    // included. Entries without input and output prices cost nothing.
    double estimatedCostUSD(qint64 promptTokens, qint64 completionTokens, qint64 cachedTokens) const;
};

} // namespace pellox
