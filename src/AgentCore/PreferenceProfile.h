#pragma once

#include "Support/RawValue.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellox {

// The user's standing wishes about how the agent talks and works. The agent
// sees them only as the sentences of guidanceLines(), through the managed
// block of the global instructions file.
struct PreferenceProfile {
    enum class ResponseLanguage {
        automatic, // "auto": follow the user's own messages
        english,
        spanish,
        french,
        german,
        italian,
        portuguese,
        japanese,
        chinese,
        korean,
        hindi,
    };
    enum class Background { unspecified, engineer, product, design, data, marketing, business, research, student };
    enum class Verbosity { concise, balanced, detailed };
    enum class Language { none, python, typescript, swift, rust, go };

    ResponseLanguage responseLanguage = ResponseLanguage::automatic;
    Background background = Background::unspecified;
    Verbosity verbosity = Verbosity::balanced;
    bool explainReasoning = false;
    bool planBeforeBigChanges = true;
    bool verifyBeforeDone = true;
    bool askBeforeRisky = true;
    bool smallCommits = false;
    bool matchProjectStyle = true;
    bool descriptiveNames = false;
    bool typeAnnotations = false;
    bool thoroughComments = false;
    Language defaultLanguage = Language::none;

    // All thirteen keys, enumerations as their raw words.
    QJsonObject toJson() const;
    // Each key on its own: absent, null, mistyped or unknown words give that
    // field its default. Throws DecodeError only when `json` is not an object.
    static PreferenceProfile fromJson(const QJsonValue &json);

    // One sentence per setting that asks for something, in a fixed order.
    QStringList guidanceLines() const;

    // Every case of one of the enumerations above, in declaration order (the
    // order the settings window offers them in).
    template<typename E>
    static const QList<E> &allCases()
    {
        return RawValue::all<E>();
    }

    friend bool operator==(const PreferenceProfile &, const PreferenceProfile &) = default;
};

constexpr CaseTexts<PreferenceProfile::ResponseLanguage, 11> rawValues(PreferenceProfile::ResponseLanguage)
{
    using L = PreferenceProfile::ResponseLanguage;
    return {{
        {L::automatic, u"auto"},   {L::english, u"english"}, {L::spanish, u"spanish"},
        {L::french, u"french"},    {L::german, u"german"},   {L::italian, u"italian"},
        {L::portuguese, u"portuguese"}, {L::japanese, u"japanese"}, {L::chinese, u"chinese"},
        {L::korean, u"korean"},    {L::hindi, u"hindi"},
    }};
}

constexpr CaseTexts<PreferenceProfile::Background, 9> rawValues(PreferenceProfile::Background)
{
    using B = PreferenceProfile::Background;
    return {{
        {B::unspecified, u"unspecified"}, {B::engineer, u"engineer"}, {B::product, u"product"},
        {B::design, u"design"},           {B::data, u"data"},         {B::marketing, u"marketing"},
        {B::business, u"business"},       {B::research, u"research"}, {B::student, u"student"},
    }};
}

constexpr CaseTexts<PreferenceProfile::Verbosity, 3> rawValues(PreferenceProfile::Verbosity)
{
    using V = PreferenceProfile::Verbosity;
    return {{{V::concise, u"concise"}, {V::balanced, u"balanced"}, {V::detailed, u"detailed"}}};
}

constexpr CaseTexts<PreferenceProfile::Language, 6> rawValues(PreferenceProfile::Language)
{
    using L = PreferenceProfile::Language;
    return {{
        {L::none, u"none"}, {L::python, u"python"}, {L::typescript, u"typescript"},
        {L::swift, u"swift"}, {L::rust, u"rust"},   {L::go, u"go"},
    }};
}

// Exact and case-sensitive.
inline std::optional<PreferenceProfile::ResponseLanguage> responseLanguageFromRawValue(QStringView raw)
{
    return RawValue::find<PreferenceProfile::ResponseLanguage>(raw);
}
inline std::optional<PreferenceProfile::Background> backgroundFromRawValue(QStringView raw)
{
    return RawValue::find<PreferenceProfile::Background>(raw);
}
inline std::optional<PreferenceProfile::Verbosity> verbosityFromRawValue(QStringView raw)
{
    return RawValue::find<PreferenceProfile::Verbosity>(raw);
}
// Named apart from the notebook cells' languageFromRawValue, which meets it in one translation unit.
inline std::optional<PreferenceProfile::Language> preferenceLanguageFromRawValue(QStringView raw)
{
    return RawValue::find<PreferenceProfile::Language>(raw);
}

// The settings window's display texts (verbosity has none of its own).
QString label(PreferenceProfile::ResponseLanguage language);
QString label(PreferenceProfile::Background background);
QString label(PreferenceProfile::Language language);

} // namespace pellox
