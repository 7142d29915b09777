#include "ExternalAgentKit/ExternalAgentID.h"

using namespace Qt::StringLiterals;

namespace pellox {

std::optional<ExternalAgentID> externalAgentIDFromRawValue(QStringView raw)
{
    return RawValue::find<ExternalAgentID>(raw);
}

std::optional<ExternalAgentActivityKind> externalAgentActivityKindFromRawValue(QStringView raw)
{
    return RawValue::find<ExternalAgentActivityKind>(raw);
}

// Linux has no Homebrew: npm is the install route both agents share.
QString installHint(ExternalAgentID id)
{
    switch (id) {
    case ExternalAgentID::codex:
        return u"npm i -g @openai/codex"_s;
    case ExternalAgentID::claude:
        return u"npm i -g @anthropic-ai/claude-code  \u00B7  docs.anthropic.com/en/docs/claude-code/setup"_s;
    }
    return {};
}

QString loginCommand(ExternalAgentID id)
{
    switch (id) {
    case ExternalAgentID::codex:
        return u"codex login"_s;
    case ExternalAgentID::claude:
        return u"claude auth login"_s;
    }
    return {};
}

} // namespace pellox
