/*
 * Builds the tool list from whichever keys are set: an OpenRouter key alone gives just the image
 * tool, a Gemini key gives the image tool followed by the video tool.
 */
#include "MediaKit/MediaTools.h"

#include "MediaKit/GenerateImageTool.h"
#include "MediaKit/GenerateVideoTool.h"

namespace pellox::MediaTools {

QList<std::shared_ptr<Tool>> all(QString geminiKey, QString openRouterKey, MediaEndpoints endpoints)
{
    QList<std::shared_ptr<Tool>> tools;
    if (!geminiKey.isEmpty() || !openRouterKey.isEmpty())
        tools.append(std::make_shared<GenerateImageTool>(geminiKey, openRouterKey, endpoints));
    if (!geminiKey.isEmpty())
        tools.append(std::make_shared<GenerateVideoTool>(geminiKey, endpoints));
    return tools;
}

} // namespace pellox::MediaTools
