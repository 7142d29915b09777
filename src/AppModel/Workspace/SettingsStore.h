#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace pellox {

// Typed reads and writes of the user's settings ("pellox.*" keys) over
// QSettings' INI file, ~/.config/pellox/pellox.conf. The INI format gives
// back booleans, numbers and one-element lists as text, so every read parses
// explicitly and tells a value of another type apart (no value). Reads may
// come from any thread; keyChanged(key) follows each write that changed the
// stored value, once.
//
// What the file can tell apart decides what a read answers: a Boolean is the
// text "true" or "false"; a number is a text that reads wholly as one; a text
// is any single text (also one written as a number or a Boolean, whose text it
// then is); a list is any number of texts, so a single text reads as a list of
// one, and an empty list is no text.
class SettingsStore : public QObject
{
    Q_OBJECT
public:
    // The most pellox.conf is read up to; a larger file is never opened.
    static constexpr qint64 kReadCap = 4 * 1024 * 1024;

    // A store over the given INI file (tests use a temporary one).
    explicit SettingsStore(QString filePath, QObject *parent = nullptr);
    ~SettingsStore() override;

    // The application's store: $XDG_CONFIG_HOME/pellox/pellox.conf. Every
    // part of the application reads and writes through this one object.
    static SettingsStore &standard();
    // Where standard() keeps its file.
    static QString standardFilePath();

    QString filePath() const;

    // Why the file is there and cannot be read (not a regular file, larger
    // than the cap, no permission, not UTF-8); none for a missing file or one
    // that reads. While it cannot be read, reads give the defaults, every
    // write is refused and kept for a retry, and the file is left as it is.
    // Asked afresh each time.
    std::optional<QString> unreadable() const;
    // "Settings couldn't be read — <path>: <reason>. Defaults are in use; the
    // file is left as it is." while the file cannot be read.
    std::optional<QString> unreadableNotice() const;

    bool contains(const QString &key) const;
    std::optional<bool> boolValue(const QString &key) const;
    std::optional<qint64> intValue(const QString &key) const;
    std::optional<double> doubleValue(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<QStringList> stringListValue(const QString &key) const;
    // A byte blob (the file writes it as @ByteArray); no typed read above
    // accepts one, and a text is not one.
    std::optional<QByteArray> dataValue(const QString &key) const;

    // Each write goes to the file before it returns. keyChanged(key) follows
    // on every store of this process over the same file when the stored value
    // changed; an equal write announces nothing.
    void setBool(const QString &key, bool value);
    void setInt(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setString(const QString &key, const QString &value);
    void setStringList(const QString &key, const QStringList &value);
    void setData(const QString &key, const QByteArray &value);
    void remove(const QString &key);

    // A write the file did not take (no space, no permission, not a regular
    // file) is kept and tried again before every later
    // write of any key, and by retryUnsavedWrites(). While any is kept,
    // saveFailure() says why, in the words "Couldn't save the settings:
    // <reason>" (the key is the program's name, not the user's, and is left
    // out); saveFailureChanged() follows each change of it.
    std::optional<QString> saveFailure() const;
    QStringList unsavedKeys() const;
    void retryUnsavedWrites();

Q_SIGNALS:
    void keyChanged(const QString &key);
    void saveFailureChanged();

private:
    void write(const QString &key, const std::optional<QVariant> &value);
    // Writes one key to the file; the reason when the file did not take it.
    std::optional<QString> writeToFile(const QString &key, const std::optional<QVariant> &value);
    void announce(const QString &key);
    static QString failureText(const QString &reason);

    QString m_filePath;
    // Guarded by the registry's mutex.
    QMap<QString, std::optional<QVariant>> m_unsaved;
    QString m_lastFailure;
};

} // namespace pellox
