#pragma once

#include "MediaKit/MediaEndpoints.h"
#include "ToolKit/DecodeArgs.h"
#include "ToolKit/DeclaredTool.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

namespace pellox {

// `generate_image`: an image from a text prompt, made by Google's image model
// on the generative-language interface when a Gemini key is given, else (or
// when that fails) through OpenRouter. Each image becomes one "image/png" data
// output; the model reads only a note of what was shown.
class GenerateImageTool : public DeclaredTool {
public:
    static constexpr auto geminiModel = "gemini-2.5-flash-image";
    static constexpr auto openRouterModel = "google/gemini-2.5-flash-image";
    static constexpr auto defaultAspectRatio = "1:1";

    struct Args {
        QString prompt;
        std::optional<QString> aspect_ratio;
        static Args decode(const ArgReader &in);
    };

    // An empty key leaves that service out.
    GenerateImageTool(QString geminiKey, QString openRouterKey, MediaEndpoints endpoints = {});

    // Name, description, safety class and argument schema, made once.
    static const ToolDeclaration &toolDeclaration();

    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;

    // The request bodies, and the images (their bytes) and any text read from
    // a reply; a reply without an image throws Error saying why.
    struct Generated {
        QList<QByteArray> images;
        QString note;
    };
    static QByteArray geminiBody(const QString &prompt, const QString &aspectRatio);
    static Generated readGeminiReply(const QByteArray &reply);
    static QByteArray openRouterBody(const QString &prompt, const QString &aspectRatio);
    static Generated readOpenRouterReply(const QByteArray &reply);

private:
    QString m_geminiKey;
    QString m_openRouterKey;
    MediaEndpoints m_endpoints;
};

} // namespace pellox
