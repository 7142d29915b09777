#pragma once

#include "ModelKit/ModelProvider.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

// Answers the user's questions about a running turn from a snapshot of what the
// session shows, through a helper model, without touching the turn; and writes
// the one-sentence acknowledgment of a newly sent request.
namespace pellox::LiveStatusResponder {

// How long the status model may take before the "couldn't reach" answer.
inline constexpr std::chrono::milliseconds answerTimeout = std::chrono::seconds(20);
// An acknowledgment comes from the same kind of helper and gets the same time.
inline constexpr std::chrono::milliseconds acknowledgmentTimeout = std::chrono::seconds(20);

// One sub-agent run of the current turn.
struct Lane {
    QString name;
    QString model;
    QString tier;
    QString phase;
    int toolCalls = 0;
    QString lastActivity;
    QString summary;
};

// What is visible of the running turn, copied from the session.
struct State {
    QString model;
    QString activity;
    QString working;
    std::optional<QString> elapsed;
    QList<Lane> lanes;
    QStringList todos;
    std::optional<QString> currentFile;
    QStringList edited;
    QStringList reading;
};

QString snapshot(const State &state);
QString prompt(const QString &question, const State &state);

// Never fails: "(no answer)" for an empty reply, the partial text when the
// stream failed after some arrived, else "(couldn't reach the status model: …)".
QCoro::Task<QString> answer(QString question, State state, std::shared_ptr<const ModelProvider> provider,
                            QString model, std::chrono::milliseconds timeout = answerTimeout);

// One sentence, or none when the model gave no text. Fails with the stream's
// error (or the time-out) when nothing usable arrived before it failed.
QCoro::Task<std::optional<QString>> acknowledgment(QString userPrompt, std::shared_ptr<const ModelProvider> provider,
                                                   QString model,
                                                   std::chrono::milliseconds timeout = acknowledgmentTimeout);

} // namespace pellox::LiveStatusResponder
