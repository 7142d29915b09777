#pragma once

#include "AppModel/Session/Attachment.h"
#include "ModelKit/Modality.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace pellox {

// The arguments of the last launched turn, kept so a retry can launch it again.
struct PendingTurn {
    QString displayBody{};  // shown in the user row
    QString agentMessage{}; // sent to the agent, attachments' text folded in
    QString titleSeed{};    // what the session title is generated from
    QList<Attachment> attachments{};
    QStringList images{};       // image data URLs sent with the message
    QSet<Modality> required{};  // input kinds the turn needs from the model
};

} // namespace pellox
