// The session's sub-agent and skill catalogs, its attached skills, and the
// offers to update starter skills: use the new text, keep the user's, or merge.
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/SessionLogging.h"
#include "AgentCore/SkillMerger.h"
#include "AgentCore/SubagentCatalog.h"
#include "AppModel/Sidebar/SkillSeedState.h"
#include "AppModel/Turn/TurnAssembler.h"
#include "ModelKit/MLXModel.h"
#include "ModelKit/MLXModelProvider.h"
#include "ModelKit/ModelCatalog.h"
#include "Support/Error.h"
#include "Support/JsonFile.h"

#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// What one read of the catalogs finds.
struct CatalogScan {
    QList<SubagentDefinition> subagents;
    SkillCatalog::Scan skills;
    // Carried in the same result as the catalogs but accepted on a scan number of its own, because
    // refreshSkillUpdates can overtake it.
    QList<SkillCatalog::SkillUpdate> updates;
};

// Runs on a worker thread for both kinds of refresh, so it must not touch the view model.
QList<SkillCatalog::SkillUpdate> pendingSkillUpdates()
{
    return SkillCatalog::pendingUpdates(SkillCatalog::starterLibrary(), SkillSeedState::load(),
                                        SkillCatalog::globalSkillsDirectory());
}

// Writes a skill's file whole and atomically; false when it cannot be written.
bool writeSkillFile(const SkillCatalog::SkillUpdate &update, const QString &text)
{
    // Only Error is turned into false; any other exception passes on to the caller.
    try {
        JsonFile::writeBytes(update.fileURL(SkillCatalog::globalSkillsDirectory()), text.toUtf8());
        return true;
    } catch (const Error &) {
        return false;
    }
}

// The shipped text is the accepted one from now on: it is not offered again.
void recordSeed(const SkillCatalog::SkillUpdate &update)
{
    // The whole map is loaded and saved again, so the entries of other skills stay. An older entry
    // under the same name is replaced.
    QHash<QString, QString> seeds = SkillSeedState::load();
    seeds.insert(update.name, update.ours);
    SkillSeedState::save(seeds);
}

// Names differing only in case are the same skill, as with "Review" and "review".
bool sameName(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// The merged text is written as the whole skill file, so the helper needs room for a complete
// skill rather than a short answer.
constexpr auto helperMaxTokens = 4096;

} // namespace

// Reads the sub-agents, skills and pending updates off the GUI thread and returns at once. Calls
// may overlap, and the two scan numbers decide which results are still accepted.
void AgentViewModel::refreshSubagents()
{
    // Read on the GUI thread and captured by value, so the worker needs nothing from the view
    // model.
    const QString root = m_workingDirectory.toLocalFile();
    const quint64 scan = ++m_catalogScanNumber;
    // This counter is shared with refreshSkillUpdates, so whichever of the two started last
    // supplies the updates.
    const quint64 updatesScan = ++m_skillUpdatesScanNumber;
    ++m_catalogScansRunning;
    // The watcher goes with the view model; a scan that ends later lands nowhere.
    auto *watcher = new QFutureWatcher<CatalogScan>(this);
    // Connected before the future is set, so that a scan which finishes quickly is not missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, scan, updatesScan] {
        CatalogScan found = watcher->result();
        watcher->deleteLater();
        // Counted down for outdated results too; otherwise the number of running scans would never
        // return to zero.
        --m_catalogScansRunning;
        // Only the latest read counts: an earlier one may have seen another folder.
        if (scan == m_catalogScanNumber) {
            setAvailableSubagents(std::move(found.subagents));
            setAvailableSkills(std::move(found.skills.skills));
            setUnreadableSkills(std::move(found.skills.unreadable));
        }
        // Checked apart from the catalogs. If this scan holds updates number 7 and
        // refreshSkillUpdates has since taken 8, the catalogs are still set while these updates
        // are dropped.
        if (updatesScan == m_skillUpdatesScanNumber)
            setSkillUpdates(std::move(found.updates));
    });
    watcher->setFuture(QtConcurrent::run([root] {
        return CatalogScan{
            .subagents = scanSubagents(root),
            .skills = SkillCatalog::scan(root, SkillCatalog::globalSkillsDirectory()),
            .updates = pendingSkillUpdates(),
        };
    }));
}

QList<SubagentDefinition> AgentViewModel::scanSubagents(const QString &root)
{
    return TurnAssembler::scanSubagents(root);
}

void AgentViewModel::setUnreadableSkills(QList<SkillCatalog::UnreadableSkill> value)
{
    assign(m_unreadableSkills, std::move(value), &AgentViewModel::unreadableSkillsChanged);
}

// Reads only the pending updates. The catalog scan number is left alone, so a full scan under way
// can still deliver its sub-agents and skills.
void AgentViewModel::refreshSkillUpdates()
{
    const quint64 updatesScan = ++m_skillUpdatesScanNumber;
    ++m_catalogScansRunning;
    auto *watcher = new QFutureWatcher<QList<SkillCatalog::SkillUpdate>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, updatesScan] {
        QList<SkillCatalog::SkillUpdate> updates = watcher->result();
        watcher->deleteLater();
        --m_catalogScansRunning;
        if (updatesScan == m_skillUpdatesScanNumber)
            setSkillUpdates(std::move(updates));
    });
    watcher->setFuture(QtConcurrent::run(pendingSkillUpdates));
}

// Returns a copy, which stays valid when a finishing scan replaces m_skillUpdates.
std::optional<SkillCatalog::SkillUpdate> AgentViewModel::skillUpdate(const QString &name) const
{
    for (const SkillCatalog::SkillUpdate &update : m_skillUpdates) {
        if (sameName(update.name, name))
            return update;
    }
    return std::nullopt;
}

// The file is written before the seed is recorded. In the other order, a failed write would
// withdraw the offer though the user's file never received the new text.
void AgentViewModel::useNewSkill(const SkillCatalog::SkillUpdate &update)
{
    QMap<QString, QString> notes = m_skillMergeNotes;
    // A failed write keeps the offer: the user's file is what it was.
    if (!writeSkillFile(update, update.ours)) {
        notes.insert(update.name, u"Couldn't save the new version — your version is unchanged."_s);
        setSkillMergeNotes(std::move(notes));
        return;
    }
    recordSeed(update);
    notes.insert(update.name, u"Updated to the new version ✓"_s);
    setSkillMergeNotes(std::move(notes));
    // The skill's file has changed, so the catalogs are read again along with the offers.
    refreshSubagents();
}

// The user's file is not touched. Recording the shipped text as accepted is enough to end the
// offer, so only the updates are read again.
void AgentViewModel::keepMineSkill(const SkillCatalog::SkillUpdate &update)
{
    recordSeed(update);
    QMap<QString, QString> notes = m_skillMergeNotes;
    notes.insert(update.name, u"Kept your version."_s);
    setSkillMergeNotes(std::move(notes));
    refreshSkillUpdates();
}

// Takes the update by value because it is needed after the waits. A second call for a skill
// already merging returns at once, until applyMergeOutcome takes the name out of the set.
QCoro::Task<> AgentViewModel::mergeSkill(SkillCatalog::SkillUpdate update,
                                         std::optional<ContextCompactor::HelperChoice> helper)
{
    if (m_mergingSkills.contains(update.name))
        co_return;
    QSet<QString> merging = m_mergingSkills;
    // Marked before the first wait, so a repeated request can't slip in while the key is being
    // read.
    merging.insert(update.name);
    setMergingSkills(std::move(merging));
    QMap<QString, QString> notes = m_skillMergeNotes;
    notes.insert(update.name, u"Merging your changes with the update…"_s);
    setSkillMergeNotes(std::move(notes));

    QPointer<AgentViewModel> self(this);
    if (!helper) {
        // Copied before the wait for the key, so the helper is built from the backend the key
        // belongs to.
        const Backend backend = m_backend;
        const ProviderFactory::Environment environment = m_providerEnvironment;
        const QString key = co_await apiKey(backend);
        if (!self)
            co_return;
        helper = helperModel(key, backend, environment);
    }
    // The merge is called even without a provider. This flag lets applyMergeOutcome tell a missing
    // model from a merge that failed.
    const bool hadHelper = helper->provider != nullptr;
    const std::optional<QString> merged = co_await SkillMerger::merge(update.name, update.base, update.theirs,
                                                                      update.ours, helper->provider, helper->model);
    if (!self)
        co_return;
    applyMergeOutcome(update, merged, hadHelper);
}

// Turns the result into a note and ends the merge. Without merged text the file is left as it is,
// and a merged text is recorded as accepted only once it has been written.
void AgentViewModel::applyMergeOutcome(const SkillCatalog::SkillUpdate &update, const std::optional<QString> &merged,
                                       bool hadHelper)
{
    QString note;
    if (!merged) {
        note = hadHelper ? u"Couldn't merge automatically — your version is unchanged. Try again or edit by hand."_s
                         : u"No model available to merge — add an OpenRouter key, or use “Use new”/“Keep mine”."_s;
    } else if (!writeSkillFile(update, *merged)) {
        note = u"Couldn't save the merge — your version is unchanged."_s;
    } else {
        // What is recorded is the shipped text, not the merged one, so this same version isn't
        // offered again although the user's file differs from it.
        recordSeed(update);
        note = u"Merged ✓ — review it below."_s;
    }
    QMap<QString, QString> notes = m_skillMergeNotes;
    notes.insert(update.name, note);
    setSkillMergeNotes(std::move(notes));
    // Read afresh rather than kept from the start of the merge, since other skills may have begun
    // or ended theirs meanwhile. The name is removed after a failure too, so the user can try
    // again.
    QSet<QString> merging = m_mergingSkills;
    merging.remove(update.name);
    setMergingSkills(std::move(merging));
    refreshSubagents();
}

bool AgentViewModel::isSkillAttached(const QString &name) const
{
    return std::any_of(m_sessionSkills.begin(), m_sessionSkills.end(),
                       [&name](const QString &attached) { return sameName(attached, name); });
}

void AgentViewModel::toggleSkill(const QString &name)
{
    // Removes the attached name that matches, or else adds the given one at the end. With "Review"
    // attached, toggling "review" removes it, and toggling once more adds it back as "review".
    QStringList skills = m_sessionSkills;
    const auto found = std::find_if(skills.begin(), skills.end(),
                                    [&name](const QString &attached) { return sameName(attached, name); });
    if (found != skills.end())
        skills.erase(found);
    else
        skills.append(name);
    setSessionSkills(std::move(skills));
    // The session's own record keeps its skills; the default skills of new
    // sessions are another setting, left alone.
    persist(false); // nobody waits for it
}

// Picks the helper for a merge: the on-device model when it is ready, else a standard-tier cloud
// model if there is a key.
ContextCompactor::HelperChoice AgentViewModel::helperModel(const QString &apiKey, Backend backend,
                                                           const ProviderFactory::Environment &environment)
{
    if (std::shared_ptr<const MLXModelProvider> local = MLXModel::readyProvider(helperMaxTokens))
        return {.provider = std::move(local), .model = u"local"_s};
    if (!apiKey.isEmpty()) {
        const QString model =
            ModelCatalog::bestModel(backend, ModelTier::standard, {Modality::text}, true, false, 0, {});
        return {.provider = ProviderFactory::makeCloud(model, backend, apiKey, std::nullopt, std::nullopt, environment),
                .model = model};
    }
    // The provider stays null here, which mergeSkill reads as having no helper.
    return {};
}

} // namespace pellox
