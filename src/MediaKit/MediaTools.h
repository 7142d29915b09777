#pragma once

#include "MediaKit/MediaEndpoints.h"
#include "ToolKit/Tool.h"

#include <QList>
#include <QString>
#include <memory>

// The image and video generation tools of a turn.
namespace pellox::MediaTools {

// "generate_image" when either key is given (Gemini first, OpenRouter as the
// other), "generate_video" when the Gemini key is given (the video model lives
// only there); none for two empty keys.
QList<std::shared_ptr<Tool>> all(QString geminiKey, QString openRouterKey, MediaEndpoints endpoints = {});

} // namespace pellox::MediaTools
