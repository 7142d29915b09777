/*
 * Joins the attachments folder and an attachment's stored name, leaving it to
 * BoardPaths::fileInside() whether a path results.
 */
#include "AppModel/CardDetail/AttachmentLocation.h"

#include "BoardKit/BoardPaths.h"

namespace pellox::AttachmentLocation {

std::optional<QString> fileOf(const std::optional<QString> &attachmentsFolder, const CardAttachment &attachment)
{
    if (!attachmentsFolder)
        return std::nullopt;
    return BoardPaths::fileInside(*attachmentsFolder, attachment.fileName);
}

} // namespace pellox::AttachmentLocation
