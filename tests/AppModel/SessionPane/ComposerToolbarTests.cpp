// The composer toolbar's decisions: the model menu's company sections, the
// model face, the send button's fill, symbol, help and enablement, the
// back-end and effort entries, and the lines of a model entry.
#include "AppModel/SessionPane/ComposerToolbar.h"
#include "AppModel/SessionPane/ModelPickerLines.h"
#include "ModelKit/ModelInfo.h"

#include "AppModel/Session/AgentViewModel.h"
#include "ModelKit/ModelCatalog.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::SessionPane;

namespace {

// An omitted label becomes the id, so tests about grouping needn't supply one. Fields not set
// here, such as isLocal, keep their defaults.
ModelInfo model(const QString &id, const QString &company, const QString &label = {})
{
    ModelInfo info;
    info.id = id;
    info.company = company;
    info.label = label.isEmpty() ? id : label;
    return info;
}

QStringList ids(const QList<ModelInfo> &models)
{
    QStringList out;
    for (const ModelInfo &info : models)
        out.append(info.id);
    return out;
}

} // namespace

TEST(ComposerToolbarTest, CompaniesSortByCodePointsAndKeepCatalogOrder)
{
    // Alibaba would sort ahead of the other companies, so an on-device model that slipped into the
    // sections would show up as the first group.
    ModelInfo local = model(u"mlx-local"_s, u"Alibaba"_s);
    local.isLocal = true;
    // Companies are interleaved on purpose: grouping has to gather z1 and z2 across other entries
    // and keep their order. The "auto" entry under Zhipu has an ordinary company, so it must be
    // left out because of its id.
    const QList<ModelInfo> menu = {
        AgentViewModel::autoModel(),
        model(u"a1"_s, u"anthropic"_s),
        model(u"z1"_s, u"Zhipu"_s),
        model(u"a2"_s, u"anthropic"_s),
        model(u"m1"_s, u"Mistral"_s),
        model(u"z2"_s, u"Zhipu"_s),
        model(u"auto"_s, u"Zhipu"_s),
        local,
    };
    const QList<CompanyModels> groups = cloudModelsByCompany(menu);
    // The group count is asserted because the lines below index into the list.
    ASSERT_EQ(groups.size(), 3);
    // Upper-case Z before lower-case a; the automatic and on-device entries in no section.
    EXPECT_EQ(groups[0].first, u"Mistral"_s);
    EXPECT_EQ(groups[1].first, u"Zhipu"_s);
    EXPECT_EQ(ids(groups[1].second), (QStringList{u"z1"_s, u"z2"_s}));
    EXPECT_EQ(groups[2].first, u"anthropic"_s);
    EXPECT_EQ(ids(groups[2].second), (QStringList{u"a1"_s, u"a2"_s}));
    EXPECT_EQ(onDeviceModel(menu)->id, u"mlx-local"_s);

    // With nothing but the automatic and on-device entries there are no sections at all, rather
    // than sections that are empty.
    EXPECT_TRUE(cloudModelsByCompany({AgentViewModel::autoModel(), local}).isEmpty());
    EXPECT_FALSE(onDeviceModel({AgentViewModel::autoModel()}).has_value());
}

TEST(ComposerToolbarTest, TheMenuFollowsTheBackEnd)
{
    // This runs over the real catalog, so it checks relations that hold whichever models are
    // listed instead of naming them.
    for (const Backend backend : {Backend::openRouter, Backend::anthropic, Backend::gemini}) {
        const QList<ModelInfo> menu = menuModels(backend);
        // first() below needs at least one entry.
        ASSERT_FALSE(menu.isEmpty());
        EXPECT_EQ(menu.first().id, u"auto"_s);
        qsizetype grouped = 0;
        for (const CompanyModels &group : cloudModelsByCompany(menu)) {
            for (const ModelInfo &info : group.second) {
                EXPECT_EQ(info.backend, backend);
                EXPECT_EQ(info.company, group.first);
            }
            grouped += group.second.size();
        }
        // The total catches what the checks inside the loop can't: a model lost in grouping, or
        // one placed in two sections, would make the counts differ.
        EXPECT_EQ(grouped, ModelCatalog::cloudModels(backend).size());
    }
}

TEST(ComposerToolbarTest, TheModelFaceIsTheLabelsFirstPart)
{
    // The label is cut at each middle dot, empty pieces are skipped, and the first one left is
    // trimmed. "· Second · Third" starts with an empty piece, so the face is "Second". "··" leaves
    // no piece at all, so the whole label is shown. Trimming works on the ends alone, which is why
    // the line break inside "Two\nlines" stays.
    const QList<ModelInfo> models = {
        AgentViewModel::autoModel(),
        model(u"qwen-local"_s, {}, u"Qwen3-4B · on-device"_s),
        model(u"plain"_s, {}, u"  Plain Name\t"_s),
        model(u"dots"_s, {}, u"··"_s),
        model(u"empty"_s, {}, u" "_s),
        model(u"lead"_s, {}, u"· Second · Third"_s),
        model(u"break"_s, {}, u"Two\nlines · x"_s),
    };
    struct Case {
        QString model;
        QString face;
    };
    const Case cases[] = {
        {u"auto"_s, u"Auto"_s},
        {u"qwen-local"_s, u"Qwen3-4B"_s},
        {u"plain"_s, u"Plain Name"_s},
        {u"dots"_s, u"··"_s},
        {u"lead"_s, u"Second"_s},
        {u"break"_s, u"Two\nlines"_s},
        // An id no entry has shows whole, slashes included.
        {u"vendor/unknown-model"_s, u"vendor/unknown-model"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shortModelLabel(models, c.model), c.face) << c.model.toStdString();
    // A label of one space is a piece of its own, trimmed to nothing.
    EXPECT_EQ(shortModelLabel(models, u"empty"_s), QString());
}

TEST(ComposerToolbarTest, TheSendButtonByState)
{
    struct Case {
        bool running;
        bool canSend;
        SendTint tint;
        QString symbol;
        QString help;
        bool enabled;
    };
    // While running, the button is enabled even with nothing to send, because pressing it then
    // means stop. When idle, enablement follows canSend, and the tint changes with it.
    const Case cases[] = {
        {false, false, SendTint::secondary, u"arrow.up.circle.fill"_s, u"Send (Ctrl+↵)"_s, false},
        {false, true, SendTint::sendGradient, u"arrow.up.circle.fill"_s, u"Send (Ctrl+↵)"_s, true},
        {true, false, SendTint::stopGradient, u"stop.circle.fill"_s, u"Stop"_s, true},
    };
    for (const Case &c : cases) {
        // Tint and enablement depend on both flags; symbol and help take the running flag alone,
        // so they stay the same when the input becomes sendable.
        EXPECT_EQ(sendButtonTint(c.running, c.canSend), c.tint);
        EXPECT_EQ(sendButtonSymbol(c.running), c.symbol);
        EXPECT_EQ(sendButtonHelp(c.running), c.help);
        EXPECT_EQ(sendButtonEnabled(c.running, c.canSend), c.enabled);
    }
    // The order within each pair counts: swapping the two colours fails the check.
    EXPECT_EQ(sendTintColors(SendTint::stopGradient), std::pair(ColorRole::red, ColorRole::orange));
    EXPECT_EQ(sendTintColors(SendTint::sendGradient), std::pair(ColorRole::indigo, ColorRole::blue));
}

TEST(ComposerToolbarTest, BackEndAndEffortEntries)
{
    // An empty key adds the note to the name, while a key of whatever content leaves the name
    // bare.
    EXPECT_EQ(backendEntryText(Backend::gemini, QString()), u"Gemini (no key)"_s);
    EXPECT_EQ(backendEntryText(Backend::gateway, u"k"_s), u"Vercel AI Gateway"_s);
    // OpenRouter is the one back end checked here that hides the effort menu; the four in the loop
    // show it.
    EXPECT_FALSE(showsEffortMenu(Backend::openRouter));
    for (const Backend backend : {Backend::openai, Backend::anthropic, Backend::gemini, Backend::gateway})
        EXPECT_TRUE(showsEffortMenu(backend));
    // No chosen effort is a state with its own face, not an error or an empty label.
    EXPECT_EQ(effortFace(std::nullopt), u"Auto"_s);
    EXPECT_EQ(effortFace(ReasoningEffort::xhigh), u"Extra high"_s);
}

TEST(ModelPickerLinesTest, FiguresByContextHintAndPrice)
{
    ModelInfo info = model(u"m"_s, u"Maker"_s, u"Maker M · fast"_s);
    info.contextWindow = 128000;
    info.inputModalities = {Modality::text, Modality::image};
    info.capabilityHint = u"long documents"_s;
    // The lines are computed from the model as it is now. Later changes to info don't reach them,
    // so each change below is followed by a new call.
    ModelPickerLines lines = modelPickerLines(info);
    EXPECT_TRUE(lines.showsContext);
    // Thousands are decimal: 128000 / 1000 gives 128K, where dividing by 1024 would give 125.
    EXPECT_EQ(lines.contextLabel, u"128K"_s);
    EXPECT_EQ(lines.modalitySymbol, u"eye"_s);
    // Image is named before text although text is given first above, so the label doesn't simply
    // follow the order in which the modalities were written.
    EXPECT_EQ(lines.modalityLabel, u"image+text"_s);
    EXPECT_TRUE(lines.firstLineGap);

    // Context 0: no context group; an empty hint: no gap on the first line.
    info.contextWindow = 0;
    // With image gone both the symbol and the label change, so each modality field is seen in two
    // states.
    info.inputModalities = {Modality::text};
    info.capabilityHint.clear();
    lines = modelPickerLines(info);
    EXPECT_FALSE(lines.showsContext);
    EXPECT_EQ(lines.modalitySymbol, u"text.alignleft"_s);
    EXPECT_EQ(lines.modalityLabel, u"text"_s);
    EXPECT_FALSE(lines.firstLineGap);
    EXPECT_EQ(lines.capabilityHint, QString());

    struct Case {
        PriceTier tier;
        QString mark;
        ColorRole color;
    };
    const Case cases[] = {
        {PriceTier::free, u"Free"_s, ColorRole::green},
        {PriceTier::cheap, u"$"_s, ColorRole::secondary},
        {PriceTier::moderate, u"$$"_s, ColorRole::orange},
        {PriceTier::expensive, u"$$$"_s, ColorRole::red},
        {PriceTier::premium, u"$$$$"_s, ColorRole::purple},
    };
    // One info is reused and just its tier changes, so a difference in mark or colour can only
    // come from the tier.
    for (const Case &c : cases) {
        info.priceTier = c.tier;
        lines = modelPickerLines(info);
        EXPECT_EQ(lines.priceMark, c.mark);
        EXPECT_EQ(lines.priceColor, c.color);
    }
}
