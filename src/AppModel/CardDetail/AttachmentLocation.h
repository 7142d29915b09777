#pragma once

#include "BoardKit/CardAttachment.h"

#include <QString>
#include <QStringView>
#include <optional>

// Where a card attachment's stored copy is, and the texts of the block.
namespace pellox::AttachmentLocation {

// The stored copy inside the card's attachments folder; none without a
// folder (no board store) or for a stored name that would leave the folder
// (a hand-edited board file): such a chip opens, shows and reads nothing.
std::optional<QString> fileOf(const std::optional<QString> &attachmentsFolder, const CardAttachment &attachment);

inline constexpr QStringView hint = u"Attach screenshots, mocks, or data files \u2014 the card's session reads them (images "
                             u"through its analyze_image eyes). Or drop files here.";
inline constexpr QStringView attachHelp = u"Attach images or files for the agent to use on this card";

} // namespace pellox::AttachmentLocation
