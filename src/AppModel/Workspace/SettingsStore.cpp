#include "AppModel/Workspace/SettingsStore.h"
#include "Support/BoundedRead.h"
#include "Support/Error.h"
#include "Support/Paths.h"
#include "Support/Replaceable.h"
#include "Support/UnreadableFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QHash>
#include <QMultiHash>
#include <QMutex>
#include <QRecursiveMutex>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <variant>

namespace pellox {

namespace {

// A value as the INI file holds it: one text, a list of none or of several
// texts, or something none of the typed reads accepts.
struct Other {
    bool operator==(const Other &) const = default;
};
using Stored = std::variant<QString, QStringList, QByteArray, Other>;

// QSettings keeps what this process wrote in a process-wide cache with its
// original type, while the file gives text back: both come to the file's form
// here, so a read answers the same before and after the file is read again.
Stored fileForm(const QVariant &value)
{
    if (!value.isValid())
        return QStringList(); // how the file writes an empty list
    if (value.typeId() == QMetaType::QStringList) {
        const QStringList list = value.toStringList();
        if (list.size() == 1)
            return list.first();
        return list;
    }
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (value.canConvert<QString>())
        return value.toString();
    return Other{};
}

Q_LOGGING_CATEGORY(lcSettings, "pellox.settings")

// Whether the file's bytes are UTF-8 throughout, asked again only when the
// file changed: QSettings reads each invalid byte as U+FFFD and a write would
// put that back in the file, so such a file is read and written as one that
// cannot be read.
bool isUtf8(const QString &filePath, const struct stat &status)
{
    struct Checked {
        dev_t device;
        ino_t inode;
        off_t size;
        struct timespec modified;
        struct timespec changed;
        bool valid;
        bool sameAs(const struct stat &other) const
        {
            return device == other.st_dev && inode == other.st_ino && size == other.st_size
                && modified.tv_sec == other.st_mtim.tv_sec && modified.tv_nsec == other.st_mtim.tv_nsec
                && changed.tv_sec == other.st_ctim.tv_sec && changed.tv_nsec == other.st_ctim.tv_nsec;
        }
    };
    static QMutex mutex;
    static auto *const checked = new QHash<QString, Checked>; // stores may outlive static teardown
    {
        const QMutexLocker lock(&mutex);
        const auto known = checked->constFind(filePath);
        if (known != checked->cend() && known->sameAs(status))
            return known->valid;
    }
    bool valid = false;
    try {
        const QByteArray bytes = BoundedRead::readFile(filePath, SettingsStore::kReadCap);
        // Stateless: a sequence cut off at the end counts as invalid too. The
        // text is made (decode() alone only describes it) to learn that.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        valid = !decoder.hasError();
    } catch (const IoError &) {
        // Changed since it was looked at: the next read looks again.
        return false;
    }
    const QMutexLocker lock(&mutex);
    checked->insert(filePath, {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim, valid});
    return valid;
}

// Why QSettings may not be handed the file: it opens whatever is at its path,
// so it would wait for ever on a FIFO, read a device without end and hold a
// huge file whole; a file it cannot read it would replace with this write's
// key alone, and one that is not UTF-8 it would rewrite with U+FFFD for each
// invalid byte. None for a missing file or a readable regular one (a link to
// one included) within the cap. A link that leads nowhere is no missing file:
// the user put it there for a file that is gone (an unmounted dotfiles
// folder), and the first write would be refused or would make a file where
// the user did not expect one.
std::optional<QString> whyUnopenable(const QString &filePath)
{
    const QByteArray name = QFile::encodeName(filePath);
    struct stat status {};
    if (::stat(name.constData(), &status) != 0) {
        const int error = errno;
        if (error == ENOENT && ::lstat(name.constData(), &status) == 0 && S_ISLNK(status.st_mode))
            return QStringLiteral("a link to %1, which does not exist").arg(QFileInfo(filePath).symLinkTarget());
        if (error == ENOENT)
            return std::nullopt;
        return QString::fromLocal8Bit(std::strerror(error));
    }
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("not a regular file");
    if (status.st_size > SettingsStore::kReadCap)
        return QStringLiteral("larger than %1 bytes").arg(SettingsStore::kReadCap);
    if (::access(name.constData(), R_OK) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!isUtf8(filePath, status))
        return QStringLiteral("not valid UTF-8");
    return std::nullopt;
}

// None when the file is not one QSettings may open: reads then give the
// defaults and writes are refused.
std::unique_ptr<QSettings> open(const QString &filePath)
{
    if (whyUnopenable(filePath))
        return nullptr;
    // Always under the name of the file itself, links resolved: QSettings
    // caches a file by the name it is given, and writes go to a link's target.
    const QString resolved = QFileInfo(filePath).canonicalFilePath();
    return std::make_unique<QSettings>(resolved.isEmpty() ? filePath : resolved, QSettings::IniFormat);
}

// Read afresh from its own QSettings, so any thread may read and a change
// made to the file by another process is seen.
std::optional<Stored> readStored(const QString &filePath, const QString &key)
{
    const auto settings = open(filePath);
    if (!settings || !settings->contains(key))
        return std::nullopt;
    return fileForm(settings->value(key));
}

const QString *textOf(const std::optional<Stored> &stored)
{
    return stored ? std::get_if<QString>(&*stored) : nullptr;
}

// The stores of this process by file, so that a write through one is
// announced by all of them. Writes hold the lock from reading the old value to
// the last announcement: two writers of the same key cannot both see the old
// value, and no store is destroyed while it is being announced on. Recursive,
// as a slot called directly may write again.
struct Registry {
    QRecursiveMutex mutex;
    QMultiHash<QString, SettingsStore *> stores;
};

Registry &registry()
{
    static auto *const instance = new Registry; // never destroyed: stores may outlive static teardown
    return *instance;
}

QString canonicalPath(const QString &filePath)
{
    return QFileInfo(filePath).absoluteFilePath();
}

} // namespace

SettingsStore::SettingsStore(QString filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(canonicalPath(filePath))
{
    const QMutexLocker lock(&registry().mutex);
    registry().stores.insert(m_filePath, this);
}

SettingsStore::~SettingsStore()
{
    const QMutexLocker lock(&registry().mutex);
    registry().stores.remove(m_filePath, this);
}

QString SettingsStore::standardFilePath()
{
    // The name QSettings gives the native format's user-scope file on Linux
    // ("<organisation>/<application>.conf" under $XDG_CONFIG_HOME), made
    // without a QSettings, which would open the file before any check.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.config");
    return folder + QStringLiteral("/pellox/pellox.conf");
}

SettingsStore &SettingsStore::standard()
{
    static SettingsStore *const store = [] {
        auto *made = new SettingsStore(standardFilePath());
        // Its announcements belong to the application's thread, whichever
        // thread asked first.
        if (const auto *app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *store;
}

QString SettingsStore::filePath() const
{
    return m_filePath;
}

std::optional<QString> SettingsStore::unreadable() const
{
    return whyUnopenable(m_filePath);
}

std::optional<QString> SettingsStore::unreadableNotice() const
{
    const std::optional<QString> why = unreadable();
    if (!why)
        return std::nullopt;
    return QStringLiteral("Settings couldn't be read — %1: %2. Defaults are in use; the file is left as it is.")
        .arg(m_filePath, *why);
}

bool SettingsStore::contains(const QString &key) const
{
    const auto settings = open(m_filePath);
    return settings && settings->contains(key);
}

std::optional<bool> SettingsStore::boolValue(const QString &key) const
{
    const auto text = stringValue(key);
    if (text == u"true")
        return true;
    if (text == u"false")
        return false;
    return std::nullopt;
}

namespace {

// A number only when the whole text is one.
template<typename Number, typename Parse>
std::optional<Number> number(const std::optional<QString> &text, Parse parse)
{
    bool ok = false;
    const Number value = text ? parse(*text, &ok) : Number();
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

std::optional<qint64> SettingsStore::intValue(const QString &key) const
{
    return number<qint64>(stringValue(key), [](const QString &text, bool *ok) { return text.toLongLong(ok); });
}

std::optional<double> SettingsStore::doubleValue(const QString &key) const
{
    return number<double>(stringValue(key), [](const QString &text, bool *ok) { return text.toDouble(ok); });
}

std::optional<QString> SettingsStore::stringValue(const QString &key) const
{
    const auto stored = readStored(m_filePath, key);
    if (const QString *text = textOf(stored))
        return *text;
    return std::nullopt;
}

std::optional<QStringList> SettingsStore::stringListValue(const QString &key) const
{
    const auto stored = readStored(m_filePath, key);
    if (!stored)
        return std::nullopt;
    if (const auto *list = std::get_if<QStringList>(&*stored))
        return *list;
    if (const QString *text = textOf(stored))
        return QStringList{*text};
    return std::nullopt;
}

std::optional<QByteArray> SettingsStore::dataValue(const QString &key) const
{
    const auto stored = readStored(m_filePath, key);
    if (const auto *data = stored ? std::get_if<QByteArray>(&*stored) : nullptr)
        return *data;
    return std::nullopt;
}

void SettingsStore::setBool(const QString &key, bool value)
{
    write(key, QVariant(value ? QStringLiteral("true") : QStringLiteral("false")));
}

void SettingsStore::setInt(const QString &key, qint64 value)
{
    write(key, QVariant(QString::number(value)));
}

void SettingsStore::setDouble(const QString &key, double value)
{
    write(key, QVariant(QString::number(value, 'g', QLocale::FloatingPointShortest)));
}

void SettingsStore::setString(const QString &key, const QString &value)
{
    write(key, QVariant(value));
}

void SettingsStore::setStringList(const QString &key, const QStringList &value)
{
    write(key, QVariant(value));
}

void SettingsStore::setData(const QString &key, const QByteArray &value)
{
    write(key, QVariant(value));
}

void SettingsStore::remove(const QString &key)
{
    write(key, std::nullopt);
}

// Typed values go in as text, as the file gives them back; the old and new
// values are compared as the file holds them.
namespace {

// QSettings tells only that the file was not written: the folder says why.
QString whyNotWritten(const QString &filePath)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(filePath).absolutePath());
    if (::access(folder.constData(), W_OK) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    struct statvfs space {};
    if (::statvfs(folder.constData(), &space) == 0 && space.f_bavail == 0)
        return QString::fromLocal8Bit(std::strerror(ENOSPC));
    return QStringLiteral("%1 could not be written").arg(filePath);
}

} // namespace

std::optional<QString> SettingsStore::writeToFile(const QString &key, const std::optional<QVariant> &value)
{
    if (const std::optional<QString> why = whyUnopenable(m_filePath))
        return UnreadableFile::leftAsItIs(m_filePath, *why);
    // The folder, as QSettings would make it for a first write (only this
    // user's, in the application's own folder).
    Paths::makeFolders(QFileInfo(m_filePath).absolutePath());
    // A first file there is made this user's alone before QSettings writes
    // it, which then keeps its mode; a link's target keeps its own.
    if (Paths::insideOwnFolders(m_filePath)) {
        const QByteArray name = QFile::encodeName(m_filePath);
        const int made = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made >= 0)
            ::close(made);
        // One an older version left readable by others is narrowed here too,
        // before QSettings copies its mode to the file it writes: the start's
        // own narrowing runs beside the first writes and could narrow the
        // file this write is about to replace.
        struct stat status {};
        if (made < 0 && ::lstat(name.constData(), &status) == 0 && S_ISREG(status.st_mode)
            && status.st_uid == ::geteuid() && (status.st_mode & 0077) != 0)
            ::chmod(name.constData(), status.st_mode & 07700);
    }
    // QSettings replaces whatever holds the name it is given, following
    // links: it is given the file found for it, this user's own regular file
    // (a link's target, in its own folder, so the link stays a link).
    QString target;
    try {
        target = Replaceable::resolve(m_filePath).path;
    } catch (const IoError &error) {
        return error.description();
    }
    const auto settings = open(target);
    if (!settings)
        return UnreadableFile::leftAsItIs(m_filePath, QStringLiteral("changed while it was opened"));
    if (value)
        settings->setValue(key, *value);
    else
        settings->remove(key);
    settings->sync();
    if (settings->status() == QSettings::NoError)
        return std::nullopt;
    return whyNotWritten(target);
}

QString SettingsStore::failureText(const QString &reason)
{
    // The keys are the program's names, not the user's: the words name none.
    return QStringLiteral("Couldn't save the settings: %1").arg(reason);
}

void SettingsStore::announce(const QString &key)
{
    const QList<SettingsStore *> announcers = registry().stores.values(m_filePath);
    for (SettingsStore *store : announcers) {
        // A slot of an earlier one may have destroyed a later one.
        if (registry().stores.contains(m_filePath, store))
            Q_EMIT store->keyChanged(key);
    }
}

void SettingsStore::write(const QString &key, const std::optional<QVariant> &value)
{
    const QMutexLocker lock(&registry().mutex);
    // What did not go to the file before goes first, so that it is not lost
    // behind this write.
    m_unsaved.remove(key);
    retryUnsavedWrites();
    const QString failureBefore = m_lastFailure;
    const auto before = readStored(m_filePath, key);
    if (const std::optional<QString> failure = writeToFile(key, value)) {
        m_unsaved.insert(key, value);
        m_lastFailure = failureText(*failure);
        qCWarning(lcSettings, "%s (%s)", qUtf8Printable(m_lastFailure), qUtf8Printable(key));
    } else if (m_unsaved.isEmpty()) {
        m_lastFailure.clear();
    }
    if (readStored(m_filePath, key) != before)
        announce(key);
    if (m_lastFailure != failureBefore)
        Q_EMIT saveFailureChanged();
}

void SettingsStore::retryUnsavedWrites()
{
    const QMutexLocker lock(&registry().mutex);
    if (m_unsaved.isEmpty())
        return;
    const QString failureBefore = m_lastFailure;
    const QMap<QString, std::optional<QVariant>> unsaved = m_unsaved;
    for (auto write = unsaved.cbegin(); write != unsaved.cend(); ++write) {
        const auto before = readStored(m_filePath, write.key());
        if (const std::optional<QString> failure = writeToFile(write.key(), write.value())) {
            m_lastFailure = failureText(*failure);
            continue;
        }
        m_unsaved.remove(write.key());
        if (readStored(m_filePath, write.key()) != before)
            announce(write.key());
    }
    if (m_unsaved.isEmpty())
        m_lastFailure.clear();
    if (m_lastFailure != failureBefore)
        Q_EMIT saveFailureChanged();
}

std::optional<QString> SettingsStore::saveFailure() const
{
    const QMutexLocker lock(&registry().mutex);
    return m_lastFailure.isEmpty() ? std::nullopt : std::optional(m_lastFailure);
}

QStringList SettingsStore::unsavedKeys() const
{
    const QMutexLocker lock(&registry().mutex);
    return m_unsaved.keys();
}

} // namespace pellox
