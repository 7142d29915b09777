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
// what the system stores about a chosen model is its `id`. There is no
// default constructor: every entry names all sixteen fields.
struct ModelInfo {
    QString id;                        // sent to the back-end; the key of every lookup
    QString label;                     // display name, parts joined with " · "
    QString company;                   // the maker; the picker groups by it
    Backend backend;                   // the back-end whose table holds the entry
    bool isLocal;                      // the on-device entry
    QSet<Modality> inputModalities;
    bool supportsTools;
    qint64 contextWindow;              // tokens
    qint64 maxOutputTokens;            // tokens
    ModelTier tier;
    QSet<ModelStrength> strengths;
    PriceTier priceTier;
    double inputPricePerMillion;       // USD per million uncached input tokens
    double outputPricePerMillion;      // USD per million output tokens
    double cachedInputPricePerMillion; // USD per million cached input tokens; 0: no separate rate
    QString capabilityHint;            // one line on what the model is for

    ModelInfo(QString id, QString label, QString company, Backend backend, bool isLocal,
              QSet<Modality> inputModalities, bool supportsTools, qint64 contextWindow, qint64 maxOutputTokens,
              ModelTier tier, QSet<ModelStrength> strengths, PriceTier priceTier, double inputPricePerMillion,
              double outputPricePerMillion, double cachedInputPricePerMillion, QString capabilityHint);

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
