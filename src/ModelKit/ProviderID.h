#pragma once

#include <QHashFunctions>
#include <QJsonValue>
#include <QString>

namespace pellox {

// Names a kind of provider. Any text is a valid id; the named constants are
// the kinds the system builds. The first five equal the back-ends' raw values.
struct ProviderID {
    QString rawValue;

    ProviderID() = default;
    explicit ProviderID(QString raw) : rawValue(std::move(raw)) {}

    static ProviderID openRouter();
    static ProviderID openai();
    static ProviderID anthropic();
    static ProviderID gemini();
    static ProviderID gateway();
    static ProviderID mlx();
    static ProviderID appleIntelligence();

    // The text form for display and logs: the raw value itself.
    const QString &description() const { return rawValue; }

    // The JSON form is a bare string.
    QJsonValue toJson() const { return rawValue; }
    // Throws DecodeError when `value` is not a string.
    static ProviderID fromJson(const QJsonValue &value);

    friend bool operator==(const ProviderID &a, const ProviderID &b);
};

size_t qHash(const ProviderID &id, size_t seed = 0) noexcept;

} // namespace pellox
