#pragma once

#include "AgentCore/SubagentReport.h"
#include "ModelKit/ModelProvider.h"
#include "ModelKit/ModelTier.h"
#include "ModelKit/Usage.h"
#include "NotebookKit/Output.h"
#include "ToolKit/ChangePreview.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace pellox {

// The model one sub-agent run streams from.
struct SubagentModelChoice {
    std::shared_ptr<const ModelProvider> provider{};
    QString model{};
    ModelTier tier = ModelTier::standard;
};

// How one sub-agent run ended: what it was asked, what it reported, what it
// changed and which errors it met. Built once, by the run.
struct SubagentResult {
    QString runID{};
    QString name{};
    QString task{};
    std::optional<SubagentReport> report{};
    QString finalText{};
    QList<ChangePreview> filesChanged{}; // in arrival order, repeats kept
    QList<Output> outputs{};
    int toolCalls = 0;
    QStringList hardErrors{};
    QStringList recoverableErrors{};
    QString model{};
    std::optional<QString> worktree{}; // the worktree folder of an isolated run
    std::optional<Usage> usage{};
    // An isolated run's changed files as git sees them in its worktree,
    // relative to the workspace (commands' writes included), sorted.
    QStringList worktreeChanges{};

    SubagentReport::Status status() const;
    bool succeeded() const;
    QStringList errors() const;
    // The markdown block that tells the parent model what the run did.
    QString digestText() const;

    // One preview per path, in the order of first appearance: the first
    // `before`, the last `after`.
    static QList<ChangePreview> coalesce(const QList<ChangePreview> &previews);
    // The preview's collapsed line diff, indented, at most `maxLines` rows.
    static QString compactDiff(const ChangePreview &preview, int maxLines);
};

} // namespace pellox
