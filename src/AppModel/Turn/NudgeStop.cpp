/*
 * Holds at most one live token; arming cancels the one before it.
 */
#include "AppModel/Turn/NudgeStop.h"

namespace pellox {

CancelToken NudgeStop::arm()
{
    fire();
    m_token = CancelToken();
    return *m_token;
}

void NudgeStop::fire()
{
    if (m_token)
        m_token->cancel();
    m_token.reset();
}

} // namespace pellox
