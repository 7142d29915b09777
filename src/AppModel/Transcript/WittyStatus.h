#pragma once

#include "AgentCore/Agent.h"
#include "ModelKit/SystemLanguageModel.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

// Short lines from the operating system's on-device model for the welcome
// line, the composer placeholder, the working line, the empty-reply note and a
// board card's acknowledgement, and the fixed lines shown first and used
// whenever the model gives nothing. Holds no state.
//
// The on-device operations answer nothing on every kind of failure and append
// one entry per attempt to "witty.log" beside the activity logs. They take the
// model to ask; tests hand them a stand-in that answers.
namespace pellox::WittyStatus {

// ---- Fixed lines ----

// The 16 composer placeholders and the 15 working phrases, in their order.
const QStringList &composerNudges();
const QStringList &fallbacks();
// One entry of each, drawn uniformly.
QString randomNudge();
QString randomFallback();
// One of six welcome lines, three of which name the folder `home`.
QString greetingFallback(const QString &home);
// The hourglass, one of six openers and the whole instruction.
QString cardWorkingCommentFallback(const QString &instruction);

// ---- Screening of the model's answers (none: rejected) ----

std::optional<QString> cleanGreeting(const QString &raw);
std::optional<QString> cleanNudge(const QString &raw);
// The working line.
std::optional<QString> clean(const QString &raw);
std::optional<QString> cleanCardLine(const QString &raw);
std::optional<QString> cleanNote(const QString &raw);

// ---- On-device operations ----

using Model = SystemLanguageModel;

QCoro::Task<std::optional<QString>> appleIntelligenceGreeting(QString home, Model model = Model::defaultModel());
QCoro::Task<std::optional<QString>> appleIntelligenceNudge(Model model = Model::defaultModel());
// The working line for the turn's topic.
QCoro::Task<std::optional<QString>> appleIntelligence(QString topic, Model model = Model::defaultModel());
QCoro::Task<std::optional<QString>> appleIntelligenceEmptyReplyNote(QString context,
                                                                    Model model = Model::defaultModel());
QCoro::Task<std::optional<QString>> appleIntelligenceCardComment(QString instruction,
                                                                Model model = Model::defaultModel());

// ---- What the callers run: the model is asked only where the operating
// system carries it; elsewhere no call is made and nothing is logged ----

// The line that replaces a launched turn's first working phrase: the
// on-device line for the title seed (attachments alone give a topic of their
// own), else a fresh working phrase.
QCoro::Task<QString> workingLine(QString titleSeed, Model model = Model::defaultModel());
// The `emptyReplyNarrator` every turn's agent receives.
Agent::Narrator emptyReplyNarrator(Model model = Model::defaultModel());

// ---- The one-liner log ----

// "witty.log" in the activity logs' folder.
QString logFilePath();
// Appends one entry; every file error is swallowed.
void log(const QString &prompt, const QString &outcome);

} // namespace pellox::WittyStatus
