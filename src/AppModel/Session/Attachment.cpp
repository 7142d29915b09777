#include "AppModel/Session/Attachment.h"

#include "AppModel/Session/ByteCount.h"

namespace pellox {

QString Attachment::sizeLabel() const
{
    return byteCountLabel(bytes);
}

} // namespace pellox
