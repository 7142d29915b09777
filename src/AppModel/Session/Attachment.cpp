/*
 * Words an attachment's byte counts for display; isCut() is true only with a paste present, so
 * sizeNote() can read it unchecked.
 */
#include "AppModel/Session/Attachment.h"

#include "AppModel/Session/ByteCount.h"

namespace pellox {

QString Attachment::sizeLabel() const
{
    return byteCountLabel(bytes);
}

QString Attachment::sizeNote() const
{
    if (!isCut())
        return sizeLabel();
    return sizeLabel() + QStringLiteral(" · first ") + byteCountLabel(pasted->sentBytes) + QStringLiteral(" sent");
}

} // namespace pellox
