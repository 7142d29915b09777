/*
 * Keeps one application-wide callback that brings up a main window, so callers need no link to
 * whoever registered it.
 */
#include "AppUI/Shell/MainWindowScene.h"

#include <utility>

namespace pellox::MainWindowScene {

namespace {
std::function<void()> &handler()
{
    static std::function<void()> registered;
    return registered;
}
} // namespace

void setShowHandler(std::function<void()> showHandler)
{
    handler() = std::move(showHandler);
}

void show()
{
    if (handler())
        handler()();
}

} // namespace pellox::MainWindowScene
