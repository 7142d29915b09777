#pragma once

#include "MediaKit/MediaEndpoints.h"
#include "ToolKit/DecodeArgs.h"
#include "ToolKit/DeclaredTool.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>

namespace pellox {

// `generate_video`: a short clip from a text prompt, made by Google's video
// model on the generative-language interface: the request starts a
// long-running operation, which is polled until done, and the finished video
// is downloaded with the key. It becomes one "text/html" data output, a video
// element playing the MP4 from a base64 data address.
class GenerateVideoTool : public DeclaredTool {
public:
    static constexpr auto model = "veo-3.0-generate-001";
    // A clip of a few seconds is a few megabytes; anything far larger is refused.
    static constexpr qint64 maxVideoBytes = 64'000'000;

    struct Args {
        QString prompt;
        std::optional<QString> aspect_ratio;
        std::optional<QString> negative_prompt;
        static Args decode(const ArgReader &in);
    };

    GenerateVideoTool(QString geminiKey, MediaEndpoints endpoints = {});

    // Name, description, safety class and argument schema, made once.
    static const ToolDeclaration &toolDeclaration();

    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;

    static QByteArray submitBody(const Args &args);
    // The operation's name from the submit reply; throws Error when it is
    // missing or is no plain resource name (it becomes part of a path).
    static QString operationName(const QByteArray &reply);
    // The finished operation's video address; none while it is still running;
    // throws Error when it failed or finished without a video.
    static std::optional<QUrl> videoAddress(const QByteArray &operation);

private:
    QString m_geminiKey;
    MediaEndpoints m_endpoints;
};

} // namespace pellox
