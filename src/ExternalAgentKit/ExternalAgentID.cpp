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

// Linux has no Homebrew: npm is the install route both agents share. A
// plain global install goes under Node's own prefix (/usr on Debian, which
// needs root); ~/.local puts the program in ~/.local/bin, on the search path.
QString installCommand(ExternalAgentID id)
{
    switch (id) {
    case ExternalAgentID::codex:
        return u"npm install -g --prefix ~/.local @openai/codex"_s;
    case ExternalAgentID::claude:
        return u"npm install -g --prefix ~/.local @anthropic-ai/claude-code"_s;
    }
    return {};
}

QString installHint(ExternalAgentID id)
{
    switch (id) {
    case ExternalAgentID::codex:
        return installCommand(id);
    case ExternalAgentID::claude:
        return installCommand(id) + u"  \u00B7  docs.anthropic.com/en/docs/claude-code/setup"_s;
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
