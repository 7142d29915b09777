#include "CredentialKit/CredentialPaths.h"

#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace pellox::CredentialPaths {

QString root()
{
    // GenericDataLocation honours XDG_DATA_HOME and falls back to ~/.local/share.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/pellox/credentials"_s;
}

QString file()
{
    return root() + u"/credentials.json"_s;
}

} // namespace pellox::CredentialPaths
