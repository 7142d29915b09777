#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace pellox {

// The operating system's own on-device language model, as the platform
// framework offers it. Linux has no such model: the default model always
// reports itself unavailable and a session cannot answer. Callers reach it only
// through AppleIntelligence and WittyStatus, which check availability first.
//
// A model made over an Engine answers through it instead of the platform, so
// that the callers' screening and logging can be driven by a stand-in.
class SystemLanguageModel {
public:
    enum class Availability {
        available,
        unavailable,
    };

    // What one response may use; absent values are left to the platform.
    struct GenerationOptions {
        std::optional<double> temperature{};
        int maximumResponseTokens = 0;
    };

    // A record the model fills: its type name, and its text properties, each
    // with the description that guides its generation.
    struct GenerationSchema {
        struct Property {
            QString name;
            QString description;
        };
        QString type;
        std::optional<QString> description{};
        QList<Property> properties{};
    };

    // What answers in place of the platform's model. The base answers as the
    // platform does here: unavailable, and every request fails.
    class Engine {
    public:
        virtual ~Engine() = default;
        virtual Availability availability() const;
        virtual QCoro::Task<QString> respond(std::optional<QString> instructions, QString prompt,
                                             GenerationOptions options) const;
        // The record as a JSON object with one member per property.
        virtual QCoro::Task<QJsonObject> generate(std::optional<QString> instructions, QString prompt,
                                                  GenerationSchema schema, bool includeSchemaInPrompt,
                                                  GenerationOptions options) const;
    };

    SystemLanguageModel() = default;
    explicit SystemLanguageModel(std::shared_ptr<const Engine> engine) : m_engine(std::move(engine)) {}

    // The platform's default model; its availability is read anew on every call.
    static SystemLanguageModel defaultModel() { return {}; }
    // Whether the operating system is recent enough to carry the model at all.
    static bool isOperatingSystemSupported();

    Availability availability() const;

    // One complete response to `prompt` in a fresh session with no tools and
    // the given instructions. Throws the platform's error when the model cannot
    // answer (always, on Linux).
    QCoro::Task<QString> respond(std::optional<QString> instructions, QString prompt, GenerationOptions options) const;
    // One record of `schema` generated for `prompt` in a fresh session with no
    // tools and the given instructions; throws as respond() does.
    QCoro::Task<QJsonObject> generate(std::optional<QString> instructions, QString prompt, GenerationSchema schema,
                                      bool includeSchemaInPrompt, GenerationOptions options) const;

private:
    // The stand-in when one was given, else the platform's.
    std::shared_ptr<const Engine> engine() const;

    std::shared_ptr<const Engine> m_engine{};
};

} // namespace pellox
