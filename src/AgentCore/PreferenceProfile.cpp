/*
 * Gives a preference profile its three outward forms: labels for its choices, JSON for storage and
 * English sentences for guidance. The tables at the top drive all three, and the flag table is
 * shared by toJson(), fromJson() and guidanceLines(), so the key and sentence of a flag are kept
 * in one place. Reading is lenient about single members but rejects anything that is not an
 * object. PreferenceComposer takes its bullets from guidanceLines().
 */
#include "AgentCore/PreferenceProfile.h"

#include "Support/Error.h"

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

using ResponseLanguage = PreferenceProfile::ResponseLanguage;
using Background = PreferenceProfile::Background;
using Language = PreferenceProfile::Language;

// guidanceLines() also puts these labels into its "Respond in …" sentence, so they must read well
// there. The automatic label would not, and that case is skipped.
constexpr CaseTexts<ResponseLanguage, 11> responseLanguageLabels{{
    {ResponseLanguage::automatic, u"Match my messages"},
    {ResponseLanguage::english, u"English"},
    {ResponseLanguage::spanish, u"Spanish"},
    {ResponseLanguage::french, u"French"},
    {ResponseLanguage::german, u"German"},
    {ResponseLanguage::italian, u"Italian"},
    {ResponseLanguage::portuguese, u"Portuguese"},
    {ResponseLanguage::japanese, u"Japanese"},
    {ResponseLanguage::chinese, u"Chinese"},
    {ResponseLanguage::korean, u"Korean"},
    {ResponseLanguage::hindi, u"Hindi"},
}};

constexpr CaseTexts<Background, 9> backgroundLabels{{
    {Background::unspecified, u"Not specified"},
    {Background::engineer, u"Software engineer"},
    {Background::product, u"Product manager"},
    {Background::design, u"Designer"},
    {Background::data, u"Data / analytics"},
    {Background::marketing, u"Marketing"},
    {Background::business, u"Founder / business"},
    {Background::research, u"Researcher"},
    {Background::student, u"Student / learning"},
}};

// One entry fewer than the labels: `unspecified` has no sentence, so it must be ruled out before
// this table is consulted.
constexpr CaseTexts<Background, 8> backgroundSentences{{
    {Background::engineer,
     u"The user is a software engineer — you can be technically precise and assume engineering fluency."},
    {Background::product,
     u"The user works in product — emphasize outcomes, tradeoffs, and user impact over deep implementation detail."},
    {Background::design, u"The user is a designer — explain technical points in plain language and tie them to UX."},
    {Background::data, u"The user works in data/analytics — lean into methodology, data, and reproducibility."},
    {Background::marketing,
     u"The user works in marketing — keep technical explanations accessible and benefit-focused."},
    {Background::business,
     u"The user is a founder/business owner — frame work around impact, cost, and tradeoffs; minimize jargon."},
    {Background::research, u"The user is a researcher — be rigorous, state assumptions, and prioritize correctness."},
    {Background::student, u"The user is learning — explain step by step and don't assume prior knowledge."},
}};

// Used in the sentence on new work as well as for display; "No default" never reaches that
// sentence because guidanceLines() leaves `none` out.
constexpr CaseTexts<Language, 6> languageLabels{{
    {Language::none, u"No default"},
    {Language::python, u"Python"},
    {Language::typescript, u"TypeScript"},
    {Language::swift, u"Swift"},
    {Language::rust, u"Rust"},
    {Language::go, u"Go"},
}};

// The flags in field order, with their JSON keys and sentences.
struct Flag {
    // A pointer to member lets one loop read or write the flag on whichever profile it is applied
    // to.
    bool PreferenceProfile::*field;
    // Stored profiles are read back by this key. Changing it would make an existing value look
    // absent, and the flag would fall back to its default.
    QLatin1StringView key;
    QStringView sentence;
};

// The order here is the order of the sentences in the guidance. A flag added to this table is
// written, read and turned into a sentence with no other change in this code.
const Flag profileFlags[] = {
    {&PreferenceProfile::explainReasoning, "explainReasoning"_L1,
     u"Explain the reasoning behind non-trivial decisions."},
    {&PreferenceProfile::planBeforeBigChanges, "planBeforeBigChanges"_L1,
     u"Outline a brief plan before large or multi-file changes."},
    {&PreferenceProfile::verifyBeforeDone, "verifyBeforeDone"_L1,
     u"Verify changes (build/tests) before calling a task done."},
    {&PreferenceProfile::askBeforeRisky, "askBeforeRisky"_L1,
     u"Ask before installing dependencies or running destructive commands."},
    {&PreferenceProfile::smallCommits, "smallCommits"_L1, u"Prefer small, atomic commits with clear messages."},
    {&PreferenceProfile::matchProjectStyle, "matchProjectStyle"_L1,
     u"Match each file's existing style and conventions."},
    {&PreferenceProfile::descriptiveNames, "descriptiveNames"_L1,
     u"Prefer descriptive, intention-revealing names over abbreviations."},
    {&PreferenceProfile::typeAnnotations, "typeAnnotations"_L1,
     u"Use explicit type annotations where the language supports them."},
    {&PreferenceProfile::thoroughComments, "thoroughComments"_L1,
     u"Comment non-obvious logic; keep comments accurate and current."},
};

// The enumeration named by the key's string, else `fallback`.
template<StoredAsText E>
E readCase(const QJsonObject &object, QLatin1StringView key, E fallback)
{
    // A missing key gives an undefined value, which is not a string, so absent, null and wrongly
    // typed members all take the fallback.
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return fallback;
    // Text that names no known case also falls back, so one unfamiliar choice does not cost the
    // user the rest of the profile.
    return RawValue::find<E>(value.toString()).value_or(fallback);
}

} // namespace

QString label(ResponseLanguage language)
{
    return RawValue::textOf(responseLanguageLabels, language).toString();
}

QString label(Background background)
{
    return RawValue::textOf(backgroundLabels, background).toString();
}

QString label(Language language)
{
    return RawValue::textOf(languageLabels, language).toString();
}

QJsonObject PreferenceProfile::toJson() const
{
    // The calls need the namespace prefix because inside this member function the plain name
    // toJson finds the member, which takes no argument.
    QJsonObject object{
        {u"responseLanguage"_s, pellox::toJson(responseLanguage)},
        {u"background"_s, pellox::toJson(background)},
        {u"verbosity"_s, pellox::toJson(verbosity)},
        {u"defaultLanguage"_s, pellox::toJson(defaultLanguage)},
    };
    for (const Flag &flag : profileFlags)
        object.insert(flag.key, this->*flag.field);
    return object;
}

PreferenceProfile PreferenceProfile::fromJson(const QJsonValue &json)
{
    // The one error raised here: without an object there are no members to read.
    if (!json.isObject())
        throw DecodeError(u"preferences must be a JSON object"_s);
    const QJsonObject object = json.toObject();
    // Starts from the default profile, and each read below passes the field's current value as its
    // fallback, so "{}" gives exactly the defaults.
    PreferenceProfile profile;
    profile.responseLanguage = readCase(object, "responseLanguage"_L1, profile.responseLanguage);
    profile.background = readCase(object, "background"_L1, profile.background);
    profile.verbosity = readCase(object, "verbosity"_L1, profile.verbosity);
    for (const Flag &flag : profileFlags) {
        // Only a real JSON boolean counts; the string "true" or the number 1 leaves the default in
        // place.
        if (const QJsonValue value = object.value(flag.key); value.isBool())
            profile.*flag.field = value.toBool();
    }
    profile.defaultLanguage = readCase(object, "defaultLanguage"_L1, profile.defaultLanguage);
    return profile;
}

QStringList PreferenceProfile::guidanceLines() const
{
    // Sentences come in a fixed order: response language, background, verbosity, flags, then
    // default language. Settings left neutral add nothing, so the list can be empty, which
    // composeBody() takes to mean that there is no block to write.
    QStringList lines;
    // French, for example, gives "Respond in French (keep code, identifiers, and commands as
    // written)."
    if (responseLanguage != ResponseLanguage::automatic)
        lines.append(u"Respond in "_s + label(responseLanguage)
                     + u" (keep code, identifiers, and commands as written)."_s);
    if (background != Background::unspecified)
        lines.append(RawValue::textOf(backgroundSentences, background).toString());
    // Any verbosity other than these two adds no sentence.
    if (verbosity == Verbosity::concise)
        lines.append(u"Be concise — lead with the answer and skip preamble."_s);
    else if (verbosity == Verbosity::detailed)
        lines.append(u"Give thorough explanations and walk through the steps."_s);
    for (const Flag &flag : profileFlags) {
        if (this->*flag.field)
            lines.append(flag.sentence.toString());
    }
    // Rust, for example, ends the list with "… prefer Rust. (A project's own files override
    // this.)"
    if (defaultLanguage != Language::none)
        lines.append(u"For new, greenfield work with no existing convention, prefer "_s + label(defaultLanguage)
                     + u". (A project's own files override this.)"_s);
    return lines;
}

} // namespace pellox
