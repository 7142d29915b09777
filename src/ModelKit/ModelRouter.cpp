/*
 * Reads a turn's text with keyword tables and a word count, and its size with fixed thresholds, to
 * settle where it runs, the least tier it needs and the strengths to prefer. decide stops at the
 * first rule that fires, while in requiredTier the rules add up and can only raise the starting
 * tier. cacheAwareModel takes a required tier and weighs the model already in use against it. The
 * tables are lower-case and matching is case-sensitive, so text must be lower-cased before it is
 * compared with them.
 */
#include "ModelKit/ModelRouter.h"

#include "ModelKit/ModelCatalog.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

bool containsAny(const QString &lowerCased, const QStringList &entries)
{
    return std::any_of(entries.begin(), entries.end(),
                       [&](const QString &entry) { return lowerCased.contains(entry); });
}

void raise(ModelTier &tier, ModelTier to)
{
    tier = std::max(tier, to);
}

} // namespace

// Matched anywhere in the text, so "file" also fires inside "profile". The trailing space in "run
// " keeps "runtime" from matching; a request that ends in "run" does not match either.
const QStringList &ModelRouter::toolSignals()
{
    static const QStringList table{
        u"file"_s,   u"read"_s,   u"write"_s,  u"edit"_s,      u"run "_s,   u"execute"_s, u"search"_s, u"grep"_s,
        u"directory"_s, u"folder"_s, u"create"_s, u"delete"_s, u"install"_s, u"plot"_s,  u"chart"_s,  u"build"_s,
        u"test"_s,   u"data"_s,   u"csv"_s,    u"sql"_s,       u"fetch"_s,  u"download"_s, u"commit"_s, u"compile"_s,
    };
    return table;
}

// Compared with the start of a token: "url" matches "urls" but not "curl".
const QStringList &ModelRouter::webTokenPrefixes()
{
    static const QStringList table{u"browse"_s, u"web"_s,    u"url"_s,  u"google"_s,   u"internet"_s,
                                   u"online"_s, u"news"_s,   u"headline"_s, u"weather"_s, u"latest"_s};
    return table;
}

const QStringList &ModelRouter::desktopTokenPrefixes()
{
    static const QStringList table{u"click"_s, u"screenshot"_s, u"desktop"_s, u"shortcut"_s,
                                   u"launch"_s, u"play"_s,      u"pause"_s,   u"queue"_s,
                                   u"song"_s,  u"music"_s,      u"album"_s,   u"playlist"_s};
    return table;
}

// Stems are cut short to cover several forms: "cod" matches "code" and "coding", "migrat" matches
// "migrate" and "migration". Since only token starts count, "fix" does not fire on "prefix".
const QStringList &ModelRouter::codeTokenPrefixes()
{
    static const QStringList table{u"implement"_s, u"refactor"_s, u"debug"_s, u"fix"_s,    u"bug"_s,
                                   u"patch"_s,     u"cod"_s,      u"compil"_s, u"migrat"_s, u"review"_s,
                                   u"audit"_s,     u"test"_s,     u"lint"_s};
    return table;
}

const QStringList &ModelRouter::reviewTokenPrefixes()
{
    static const QStringList table{u"review"_s, u"audit"_s, u"critique"_s};
    return table;
}

// These entries contain spaces or hyphens, where tokens() would split them, so they are looked for
// in the whole text.
const QStringList &ModelRouter::frontierPhrases()
{
    static const QStringList table{u"race condition"_s, u"root cause"_s,       u"security audit"_s,
                                   u"design decision"_s, u"api design"_s,      u"backwards compat"_s,
                                   u"backward compat"_s, u"trade-off"_s,       u"cross-cutting"_s};
    return table;
}

// Matching at token starts matters here: as a substring, "prove" would fire on "improve" and send
// an ordinary request to frontier.
const QStringList &ModelRouter::frontierTokenPrefixes()
{
    static const QStringList table{u"architect"_s, u"concurren"_s, u"deadlock"_s, u"distribut"_s,
                                   u"vulnerab"_s,  u"cryptograph"_s, u"prove"_s,  u"proof"_s,
                                   u"tradeoff"_s,  u"invariant"_s, u"ambigu"_s};
    return table;
}

const QStringList &ModelRouter::planningWords()
{
    static const QStringList table{u"plan"_s, u"design"_s, u"architect"_s, u"approach"_s, u"strateg"_s};
    return table;
}

// Walks whole code points, so a letter stored as two UTF-16 units stays in its token. "re-read
// v2.5" gives "re", "read", "v2" and "5".
QStringList ModelRouter::tokens(const QString &text)
{
    QStringList result;
    QString current;
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isLetterOrNumber(c)) {
            current.append(QChar::fromUcs4(c));
        } else if (!current.isEmpty()) {
            result.append(current);
            current.clear();
        }
    }
    // A token that runs to the end of the text has no separator after it to store it.
    if (!current.isEmpty())
        result.append(current);
    return result;
}

qsizetype ModelRouter::wordCount(const QString &text)
{
    qsizetype count = 0;
    bool inWord = false;
    for (const char32_t c : text.toUcs4()) {
        const bool space = QChar::isSpace(c);
        // A word is counted at its first character, so leading, trailing and repeated white space
        // add nothing.
        if (!space && !inWord)
            ++count;
        inWord = !space;
    }
    return count;
}

bool ModelRouter::containsToken(const QStringList &prefixes, const QString &text)
{
    const QStringList words = tokens(text);
    return std::any_of(words.begin(), words.end(), [&](const QString &token) {
        return std::any_of(prefixes.begin(), prefixes.end(),
                           [&](const QString &prefix) { return token.startsWith(prefix); });
    });
}

bool ModelRouter::mentionsReview(const QString &text)
{
    return containsToken(reviewTokenPrefixes(), text.toLower());
}

bool ModelRouter::mentionsFrontierWork(const QString &lowerCased)
{
    return containsAny(lowerCased, frontierPhrases()) || containsToken(frontierTokenPrefixes(), lowerCased);
}

bool ModelRouter::mentionsWeb(const QString &lowerCased)
{
    return containsToken(webTokenPrefixes(), lowerCased);
}

bool ModelRouter::mentionsDesktop(const QString &lowerCased)
{
    return containsToken(desktopTokenPrefixes(), lowerCased);
}

QSet<ModelStrength> ModelRouter::preferredStrengths(const QString &task)
{
    const QString lower = task.toLower();
    QSet<ModelStrength> strengths;
    // The two tests are independent: "plan the refactor" yields both coding and planning.
    if (containsToken(codeTokenPrefixes(), lower))
        strengths.insert(ModelStrength::coding);
    if (containsAny(lower, planningWords()))
        strengths.insert(ModelStrength::planning);
    return strengths;
}

ModelTier ModelRouter::heuristicBaseTier(TaskComplexity complexity)
{
    return complexity == TaskComplexity::complex ? ModelTier::advanced : ModelTier::minimal;
}

// Frontier passes through whatever the classified tier. Any other hint can only lower it: standard
// over advanced gives standard, but advanced over minimal stays minimal.
ModelTier ModelRouter::applyExplicitDelegatedTierHint(ModelTier classifiedBase, std::optional<ModelTier> hint)
{
    if (!hint)
        return classifiedBase;
    if (*hint == ModelTier::frontier)
        return ModelTier::frontier;
    return std::min(*hint, classifiedBase);
}

// The order of the checks decides which reason is reported when several apply. Keywords count only
// while tools are available; without them a turn that is not complex and has fewer than nine
// earlier messages stays local even if it mentions files.
RoutingDecision ModelRouter::decide(const TurnFacts &facts) const
{
    const TaskComplexity complexity = classifier->classify(facts.task);
    if (complexity == TaskComplexity::complex)
        return {cloud, u"complex task → cloud"_s};
    if (facts.historyDepth >= 9)
        return {cloud, u"deep multi-turn → cloud"_s};
    if (facts.toolsAvailable) {
        const QString lower = facts.task.toLower();
        if (containsAny(lower, toolSignals()))
            return {cloud, u"tool use likely → cloud"_s};
        if (mentionsWeb(lower) || mentionsDesktop(lower))
            return {cloud, u"web/desktop work → cloud"_s};
    }
    return {local, toString(complexity) + u" prompt → on-device"_s};
}

ModelTier ModelRouter::requiredTier(const TurnFacts &facts) const
{
    const QString lower = facts.task.toLower();
    const qsizetype words = wordCount(facts.task);
    // A given base replaces the classifier's verdict but is no ceiling: the rules below may still
    // raise it.
    ModelTier tier = facts.base ? *facts.base : heuristicBaseTier(classifier->classify(facts.task));
    if (facts.toolsAvailable) {
        if (containsAny(lower, toolSignals()))
            raise(tier, ModelTier::standard);
        if (mentionsWeb(lower))
            raise(tier, ModelTier::standard);
        if (mentionsDesktop(lower))
            raise(tier, ModelTier::advanced);
    }
    if (facts.historyDepth >= 9)
        raise(tier, ModelTier::standard);
    // Both context limits are exclusive: 16000 tokens raise nothing, 50000 reach standard and
    // 50001 reach advanced.
    if (facts.contextTokens > 16000)
        raise(tier, ModelTier::standard);
    if (facts.contextTokens > 50000)
        raise(tier, ModelTier::advanced);
    if (facts.toolsAvailable && containsToken(codeTokenPrefixes(), lower)) {
        raise(tier, ModelTier::advanced);
        // The tier is at least advanced by now, so a lower floor leaves it as it is.
        if (facts.delegated && facts.delegatedCodeFloor)
            raise(tier, *facts.delegatedCodeFloor);
    }
    // Overrides all the rules above, with or without tools and whatever the base. The length limit
    // is exclusive: 80 words do not trigger it, 81 do.
    if (mentionsFrontierWork(lower) || words > 80)
        return ModelTier::frontier;
    return tier;
}

// Starts from switching and keeps the incumbent only when every test passes, so a doubtful case
// goes to the candidate.
ModelRouter::StickyChoice ModelRouter::cacheAwareModel(const std::optional<QString> &incumbent,
                                                       const QString &candidate, ModelTier requiredTier,
                                                       const QSet<Modality> &required, qint64 contextTokens,
                                                       qint64 stickiness)
{
    const StickyChoice switchTo{candidate, false, std::nullopt};
    if (!incumbent || incumbent->isEmpty() || *incumbent == candidate)
        return switchTo;
    const std::optional<ModelInfo> entry = ModelCatalog::info(*incumbent);
    // An incumbent that the catalog does not know has no tier or window to check, so it is given
    // up.
    if (!entry || candidate == ModelCatalog::local().id || entry->isLocal || entry->tier < requiredTier)
        return switchTo;
    // Tests set inclusion; an empty `required` is met by every incumbent.
    if (!entry->inputModalities.contains(required))
        return switchTo;
    // Room for the new turn beside the conversation it already holds.
    if (entry->contextWindow < contextTokens + 16000 || contextTokens < stickiness)
        return switchTo;
    // Reached, for instance, with a 128000-token window, 112000 tokens of context and a stickiness
    // of 20000; one more token of context would leave too little room. The division truncates, so
    // 45900 tokens read as "~45k".
    return {*incumbent, true,
            u"staying on "_s + *incumbent + u" — ~"_s + QString::number(contextTokens / 1000)
                + u"k warm context; switching would re-read it cold"_s};
}

} // namespace pellox
