#pragma once

#include "ModelKit/GeminiProvider.h"
#include "ModelKit/OpenRouterProvider.h"

#include <QString>
#include <QUrl>
#include <chrono>

namespace pellox {

// Where the media tools reach their services, and how they wait for a video.
// Tests point the addresses at a loopback server and shorten the waits.
struct MediaEndpoints {
    QUrl gemini = QUrl(QString::fromLatin1(GeminiProvider::defaultHost));
    QUrl openRouter = QUrl(QString::fromLatin1(OpenRouterProvider::defaultHost));
    // Between two looks at a video that is still being made.
    std::chrono::milliseconds pollInterval = std::chrono::seconds(10);
    // A video not ready by then is given up (the service takes minutes).
    std::chrono::milliseconds videoDeadline = std::chrono::minutes(10);
};

} // namespace pellox
