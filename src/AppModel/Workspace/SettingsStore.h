#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellox {

// Typed reads and writes of the user's settings ("pellox.*" keys) over
// QSettings' INI file, ~/.config/pellox/pellox.conf. The INI format gives
// back booleans, numbers and one-element lists as text, so every read parses
// explicitly and tells a value of another type apart (no value). Reads may
// come from any thread; keyChanged(key) follows each write that changed the
// stored value, once.
class SettingsStore : public QObject
{
    Q_OBJECT
public:
    // A store over the given INI file (tests use a temporary one).
    explicit SettingsStore(QString filePath, QObject *parent = nullptr);
    ~SettingsStore() override;

    // The application's store: $XDG_CONFIG_HOME/pellox/pellox.conf.
    static SettingsStore &standard();

    QString filePath() const;

    bool contains(const QString &key) const;
    std::optional<bool> boolValue(const QString &key) const;
    std::optional<qint64> intValue(const QString &key) const;
    std::optional<double> doubleValue(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<QStringList> stringListValue(const QString &key) const;

    void setBool(const QString &key, bool value);
    void setInt(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setString(const QString &key, const QString &value);
    void setStringList(const QString &key, const QStringList &value);
    void remove(const QString &key);

Q_SIGNALS:
    void keyChanged(const QString &key);

private:
    QString m_filePath;
};

} // namespace pellox
