/*
 * Works out what the composer toolbar shows from the back-end, the model list and the state of the
 * run. menuModels builds the list that the others divide up: cloudModelsByCompany takes its cloud
 * entries, onDeviceModel its first local one. The send button's tint, symbol, help and enabled
 * state each put a running turn before anything else, so they change to the stop face together.
 */
#include "AppModel/SessionPane/ComposerToolbar.h"

#include "AppModel/Session/AgentViewModel.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/ModelInfo.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox::SessionPane {

QList<ModelInfo> menuModels(Backend backend)
{
    QList<ModelInfo> list{AgentViewModel::autoModel()};
    list.append(ModelCatalog::models(backend));
    return list;
}

QList<CompanyModels> cloudModelsByCompany(const QList<ModelInfo> &menuModels)
{
    QList<CompanyModels> groups;
    for (const ModelInfo &info : menuModels) {
        if (info.isLocal || info.id == ModelCatalog::autoID)
            continue;
        // Makers are matched by their exact text, so two spellings of one name make two sections.
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const CompanyModels &pair) { return pair.first == info.company; });
        if (group == groups.end())
            groups.append({info.company, {info}});
        else
            group->second.append(info);
    }
    // QString's operator< compares UTF-16 code units, which orders code
    // points the same way except across surrogates: compare as UCS-4.
    std::stable_sort(groups.begin(), groups.end(), [](const CompanyModels &a, const CompanyModels &b) {
        // U+1F600 is stored in UTF-16 as D83D DE00 and would sort before U+FF21 by code units; as
        // whole code points it comes after.
        const QList<uint> left = a.first.toUcs4();
        const QList<uint> right = b.first.toUcs4();
        return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
    });
    return groups;
}

QString shortModelLabel(const QList<ModelInfo> &models, const QString &model)
{
    const auto found = std::find_if(models.begin(), models.end(), [&](const ModelInfo &info) { return info.id == model; });
    // An id without an entry goes through the same cutting and trimming as a label.
    const QString text = found != models.end() ? found->label : model;
    // Empty parts are skipped, so "·A" gives "A". A text of nothing but dots leaves no part, and
    // is returned whole because first() needs a non-empty list.
    const QStringList pieces = text.split(u'·', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return text;
    // Spaces and tabs only: a line break stays.
    QString first = pieces.first();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype start = 0;
    qsizetype end = first.size();
    // The bound on start also ends the loop for an all-blank part; start then equals end and the
    // label comes out empty.
    while (start < end && blank(first[start]))
        ++start;
    while (end > start && blank(first[end - 1]))
        --end;
    return first.mid(start, end - start);
}

SendTint sendButtonTint(bool isRunning, bool canSend)
{
    if (isRunning)
        return SendTint::stopGradient;
    return canSend ? SendTint::sendGradient : SendTint::secondary;
}

std::pair<ColorRole, ColorRole> sendTintColors(SendTint tint)
{
    switch (tint) {
    case SendTint::stopGradient:
        return {ColorRole::red, ColorRole::orange};
    case SendTint::sendGradient:
        return {ColorRole::indigo, ColorRole::blue};
    case SendTint::secondary:
        // Leaves the switch for the return below, which also covers a value outside the enum. Two
        // equal colours make the fill flat.
        break;
    }
    return {ColorRole::secondary, ColorRole::secondary};
}

QString sendButtonSymbol(bool isRunning)
{
    return isRunning ? u"stop.circle.fill"_s : u"arrow.up.circle.fill"_s;
}

QString sendButtonHelp(bool isRunning)
{
    return isRunning ? u"Stop"_s : u"Send (Ctrl+↵)"_s;
}

bool sendButtonEnabled(bool isRunning, bool canSend)
{
    // A running turn keeps the button enabled with nothing to send, because it is the stop button
    // then.
    return isRunning || canSend;
}

QString backendEntryText(Backend backend, const QString &apiKey)
{
    // Only emptiness is tested, so a key made of spaces counts as present.
    return apiKey.isEmpty() ? label(backend) + u" (no key)"_s : label(backend);
}

bool showsEffortMenu(Backend backend)
{
    return backend != Backend::openRouter;
}

QString effortFace(const std::optional<ReasoningEffort> &effort)
{
    return effort ? label(*effort) : u"Auto"_s;
}

std::optional<ModelInfo> onDeviceModel(const QList<ModelInfo> &menuModels)
{
    for (const ModelInfo &info : menuModels) {
        if (info.isLocal)
            return info;
    }
    return std::nullopt;
}

} // namespace pellox::SessionPane
