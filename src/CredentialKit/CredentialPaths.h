#pragma once

#include <QString>

// Where the non-secret configuration of credentials and integrations lives.
namespace pellox::CredentialPaths {

// `$XDG_DATA_HOME/pellox/credentials`; not created here (the first save does).
QString root();

// `root()` + "/credentials.json": the default file of both stores.
QString file();

} // namespace pellox::CredentialPaths
