#pragma once

#include "AgentCore/Escalation.h"
#include "AgentCore/EscalationMonitor.h"
#include "ModelKit/ChatMessage.h"
#include "ModelKit/ToolCallRequest.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace pellox {

// A change of model in the middle of a turn, already made, for the caller to
// announce: the `modelEscalated` event (to `escalation.model`, with
// `reason`) and one activity-log record.
struct ModelSwitch {
    Escalation escalation{};
    QString reason{};                 // the event's reason
    QString logKind{};                // "escalated" or "vision"
    QMap<QString, QString> logDetail{}; // "model", "reason" and, for a struggling desktop, "actions"
};

// The model a turn is talking to and what decides when it moves on: the
// current provider, model and tier, the failure monitor and the desktop
// checks. Made when the turn starts from the agent's own provider, model and
// starting tier, which never change; a switch lasts until the turn ends and
// nothing switches back.
class TurnModel {
public:
    TurnModel(std::shared_ptr<const ModelProvider> provider, QString model, ModelTier startingTier,
              bool userMessageHasImages);

    const std::shared_ptr<const ModelProvider> &provider() const { return m_provider; }
    const QString &model() const { return m_model; }
    ModelTier tier() const { return m_tier; }
    // Whether the turn needs a model that can read images.
    bool needsVision() const { return m_visionFlag; }
    const EscalationMonitor &monitor() const { return m_monitor; }
    int desktopActionCount() const { return m_desktopActions; }

    // Every later request goes to `e`; the monitor starts afresh.
    void switchTo(const Escalation &e);

    // What vision routing leaves to the caller: a user message with the
    // step's screenshots to append to the conversation, and a switch to
    // announce when the images needed another model.
    struct ScreenshotRouting {
        std::optional<ChatMessage> message{};
        std::optional<ModelSwitch> modelSwitch{};
    };
    // After the calls of any step, the wrap-up step included: hands the
    // images that the step's tool results carried (in call order) to a model
    // that can read them. Without a router, or when it finds none, the images
    // are dropped.
    QCoro::Task<ScreenshotRouting> routeScreenshots(QStringList images, VisionRouter visionRouter);

    // After an ordinary step with tool calls (never the wrap-up step): the
    // desktop checks, then the failure monitor, each of which may switch
    // models. The switches made, in order.
    QCoro::Task<QList<ModelSwitch>> checkAfterStep(QList<ToolCallRequest> calls, StepTallies tallies,
                                                   Escalator escalator);

    // An empty reply asks for a stronger model at the current tier (with the
    // images the turn needs). The caller decides how often it may.
    QCoro::Task<std::optional<ModelSwitch>> escalateForEmptyReply(Escalator escalator);

    // Whether a call drives the desktop: the "computer" tool with an "action"
    // among desktopInteractionActions(). Unreadable arguments are no interaction.
    static bool isDesktopInteraction(const QString &name, const QString &argumentsJSON);
    static const QSet<QString> &desktopInteractionActions();
    // The name of the desktop-control tool.
    static const QString &computerToolName();
    // The user message that carries routed screenshots to the model.
    static const QString &screenshotMessage();

private:
    std::shared_ptr<const ModelProvider> m_provider;
    QString m_model;
    ModelTier m_tier;
    bool m_visionFlag = false;
    bool m_desktopVisionChecked = false;
    bool m_desktopStruggleChecked = false;
    int m_desktopActions = 0;
    EscalationMonitor m_monitor;
};

} // namespace pellox
