#pragma once

#include "AgentCore/SubagentLane.h"
#include "AppModel/Session/ActivityStep.h"
#include "AppModel/Session/Attachment.h"
#include "AppModel/Session/ContextStats.h"
#include "AppModel/Session/ItemId.h"
#include "AppModel/Session/UsageStats.h"
#include "NotebookKit/Output.h"
#include "Support/RawValue.h"
#include "ToolKit/ChangePreview.h"
#include "ToolKit/LineDiff.h"
#include "ToolKit/TodoItem.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace pellox {

// One row of a session's transcript. No equality: two rows are the same row
// only when their ids are.
struct TranscriptItem {
    // The raw values are the roles of saved transcript lines.
    enum class Kind {
        user,
        assistant,
        system,
        meta,
        result,
        activity,
        diff,
        context,
        todos,
        subagents,
        reasoning,
        usage,
        setup,
        acknowledgment,
    };

    QUuid id = newItemId(); // fixed when made; a reloaded row gets a new one
    Kind kind = Kind::system;
    QString title{};
    QString body{};
    bool isError = false;
    QList<Attachment> attachments{};
    QList<Output> outputs{};
    QList<ActivityStep> steps{}; // oldest first
    std::optional<ChangePreview> preview{};
    std::optional<LineDiff::CachedDiff> cachedDiff{}; // of `preview`, computed once when the row is made
    std::optional<ContextStats> contextStats{};
    QList<TodoItem> todos{};
    QList<SubagentLane> subagents{};
    std::optional<UsageStats> usageStats{};
    bool isAside = false; // part of a live-status exchange
    bool isCollapsed = false;
    // The role of the saved line this row was loaded from when that role is
    // no Kind (the row shows as a system row); saving writes it back, so a
    // newer version's rows survive a round trip.
    std::optional<QString> storedRole{};
    // The saved line's members this version does not know, written back the same way.
    QJsonObject storedUnknownMembers{};
    // And those of its saved diff, written back with the preview.
    QJsonObject storedDiffUnknownMembers{};
};

constexpr CaseTexts<TranscriptItem::Kind, 14> rawValues(TranscriptItem::Kind)
{
    using K = TranscriptItem::Kind;
    return {{
        {K::user, u"user"},
        {K::assistant, u"assistant"},
        {K::system, u"system"},
        {K::meta, u"meta"},
        {K::result, u"result"},
        {K::activity, u"activity"},
        {K::diff, u"diff"},
        {K::context, u"context"},
        {K::todos, u"todos"},
        {K::subagents, u"subagents"},
        {K::reasoning, u"reasoning"},
        {K::usage, u"usage"},
        {K::setup, u"setup"},
        {K::acknowledgment, u"acknowledgment"},
    }};
}

// Exact and case-sensitive: "User" or "" gives none.
inline std::optional<TranscriptItem::Kind> transcriptItemKindFromRawValue(QStringView rawValue)
{
    return RawValue::find<TranscriptItem::Kind>(rawValue);
}

} // namespace pellox
