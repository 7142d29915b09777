#include "ModelKit/SystemLanguageModel.h"

#include "Support/Error.h"

namespace pellox {

using namespace Qt::StringLiterals;

bool SystemLanguageModel::isOperatingSystemSupported()
{
    return false;
}

SystemLanguageModel::Availability SystemLanguageModel::availability() const
{
    return Availability::unavailable;
}

QCoro::Task<QString> SystemLanguageModel::respond(std::optional<QString>, QString, GenerationOptions) const
{
    throw Error(u"no on-device system language model on this platform"_s);
    co_return QString();
}

} // namespace pellox
