#include "Secrets/Keychain.h"

// The item paths API (search and read by path) is marked unstable upstream,
// though unchanged since libsecret 0.7.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include "Support/OnDemandLibrary.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;

namespace pellox::Keychain {

namespace {

// libsecret, and the GIO and GObject calls that go with it, opened at the
// first keyring call rather than at start-up (it brings GIO and five more
// libraries). Without it every call reads as a service that did not answer.
struct SecretLibrary {
    decltype(&::secret_collection_for_alias_sync) secret_collection_for_alias_sync;
    decltype(&::secret_collection_get_locked) secret_collection_get_locked;
    decltype(&::secret_item_create_sync) secret_item_create_sync;
    decltype(&::secret_item_delete_sync) secret_item_delete_sync;
    decltype(&::secret_item_get_locked) secret_item_get_locked;
    decltype(&::secret_item_get_secret) secret_item_get_secret;
    decltype(&::secret_service_ensure_session_sync) secret_service_ensure_session_sync;
    decltype(&::secret_service_get_secret_for_dbus_path_sync) secret_service_get_secret_for_dbus_path_sync;
    decltype(&::secret_service_get_sync) secret_service_get_sync;
    decltype(&::secret_service_search_for_dbus_paths_sync) secret_service_search_for_dbus_paths_sync;
    decltype(&::secret_service_search_sync) secret_service_search_sync;
    decltype(&::secret_value_get) secret_value_get;
    decltype(&::secret_value_new) secret_value_new;
    decltype(&::secret_value_unref) secret_value_unref;
    decltype(&::g_cancellable_new) g_cancellable_new;
    decltype(&::g_cancellable_cancel) g_cancellable_cancel;
    decltype(&::g_object_unref) g_object_unref;
};

const SecretLibrary *loadedSecretLibrary()
{
    static const std::optional<SecretLibrary> loaded = []() -> std::optional<SecretLibrary> {
        static OnDemandLibrary library("libsecret-1.so.0");
        try {
            SecretLibrary loaded;
            library.bind(loaded.secret_collection_for_alias_sync, "secret_collection_for_alias_sync");
            library.bind(loaded.secret_collection_get_locked, "secret_collection_get_locked");
            library.bind(loaded.secret_item_create_sync, "secret_item_create_sync");
            library.bind(loaded.secret_item_delete_sync, "secret_item_delete_sync");
            library.bind(loaded.secret_item_get_locked, "secret_item_get_locked");
            library.bind(loaded.secret_item_get_secret, "secret_item_get_secret");
            library.bind(loaded.secret_service_ensure_session_sync, "secret_service_ensure_session_sync");
            library.bind(loaded.secret_service_get_secret_for_dbus_path_sync,
                         "secret_service_get_secret_for_dbus_path_sync");
            library.bind(loaded.secret_service_get_sync, "secret_service_get_sync");
            library.bind(loaded.secret_service_search_for_dbus_paths_sync, "secret_service_search_for_dbus_paths_sync");
            library.bind(loaded.secret_service_search_sync, "secret_service_search_sync");
            library.bind(loaded.secret_value_get, "secret_value_get");
            library.bind(loaded.secret_value_new, "secret_value_new");
            library.bind(loaded.secret_value_unref, "secret_value_unref");
            library.bind(loaded.g_cancellable_new, "g_cancellable_new");
            library.bind(loaded.g_cancellable_cancel, "g_cancellable_cancel");
            library.bind(loaded.g_object_unref, "g_object_unref");
            return loaded;
        } catch (const LibraryUnavailable &) {
            return std::nullopt;
        }
    }();
    return loaded ? &*loaded : nullptr;
}

// Only reached once loadedSecretLibrary() answered (connectService did).
const SecretLibrary &api()
{
    return *loadedSecretLibrary();
}

// The attributes of the schema's items, as libsecret builds them.
GHashTable *attributesOf(const char *account)
{
    GHashTable *attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup("service"), g_strdup(service));
    if (account)
        g_hash_table_insert(attributes, g_strdup("account"), g_strdup(account));
    return attributes;
}

// libsecret would otherwise add the schema name to every query, and items
// written by secret-tool carry none.
const SecretSchema *schema()
{
    static const SecretSchema value = {
        service, SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &value;
}

// GDBus hands the clean-up of a proxy's signal subscriptions (and the memory
// they hold) to the main context that was the thread's default when the proxy
// was made. On a Qt worker thread that is the thread's own dispatcher context,
// which nothing iterates while the thread serves a pool, so every item a call
// looked at would leave its clean-ups waiting there for good. A call runs under
// a context of its own instead, and runs what was left on it before it returns.
class OwnMainContext {
public:
    OwnMainContext()
        : m_context(g_main_context_new())
    {
        g_main_context_push_thread_default(m_context);
    }
    ~OwnMainContext()
    {
        g_main_context_pop_thread_default(m_context);
        while (g_main_context_iteration(m_context, FALSE)) {
        }
        g_main_context_unref(m_context);
    }
    OwnMainContext(const OwnMainContext &) = delete;
    OwnMainContext &operator=(const OwnMainContext &) = delete;

private:
    GMainContext *m_context;
};

// Cancels every libsecret call made under it once `callTimeout` has passed,
// so that a service that never answers cannot hold a worker thread for long.
// Every call starts with one, and so also runs under its own main context.
class CallDeadline {
public:
    CallDeadline()
        : m_cancellable(loadedSecretLibrary() ? api().g_cancellable_new() : nullptr)
        , m_watch([this] {
            std::unique_lock lock(m_mutex);
            if (!m_finished.wait_for(lock, callTimeout, [this] { return m_done; }) && m_cancellable)
                api().g_cancellable_cancel(m_cancellable);
        })
    {
    }
    ~CallDeadline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_finished.notify_one();
        m_watch.join();
        if (m_cancellable)
            api().g_object_unref(m_cancellable);
    }
    CallDeadline(const CallDeadline &) = delete;
    CallDeadline &operator=(const CallDeadline &) = delete;

    GCancellable *cancellable() const { return m_cancellable; }

private:
    OwnMainContext m_ownContext; // first: made before and ended after everything else here
    GCancellable *m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    std::thread m_watch;
};

struct ErrorSlot {
    GError *error = nullptr;
    ~ErrorSlot() { g_clear_error(&error); }
    GError **operator&() { return &error; }
};

SecretService *connectService(const CallDeadline &deadline)
{
    if (!loadedSecretLibrary())
        return nullptr;
    ErrorSlot error;
    return api().secret_service_get_sync(SECRET_SERVICE_NONE, deadline.cancellable(), &error);
}

struct ItemList {
    GList *items = nullptr;
    ~ItemList() { g_list_free_full(items, api().g_object_unref); }
};

// The items of the account, locked ones included (the caller skips them:
// nothing here asks to unlock).
ItemList search(SecretService *secretService, const QString &account, SecretSearchFlags flags,
                const CallDeadline &deadline)
{
    const QByteArray accountBytes = account.toUtf8();
    GHashTable *attributes = attributesOf(accountBytes.constData());
    ErrorSlot error;
    ItemList found{api().secret_service_search_sync(secretService, schema(), attributes, flags,
                                                    deadline.cancellable(), &error)};
    g_hash_table_unref(attributes);
    return found;
}

QString escapedPart(const QString &part)
{
    QString escaped = part;
    escaped.replace(u'%', u"%25"_s);
    escaped.replace(u'_', u"%5F"_s);
    return escaped;
}

void removeWithin(SecretService *secretService, const QString &account, const CallDeadline &deadline)
{
    const ItemList found = search(secretService, account, SECRET_SEARCH_ALL, deadline);
    for (GList *node = found.items; node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        if (api().secret_item_get_locked(item))
            continue;
        ErrorSlot error;
        api().secret_item_delete_sync(item, deadline.cancellable(), &error);
    }
}

} // namespace

QString mcpAccount(const QString &serverId, const QString &key)
{
    return u"mcp_"_s + escapedPart(serverId) + u'_' + key;
}

QString credentialAccount(const QString &name)
{
    return u"cred_"_s + name;
}

QString integrationAccount(const QString &name, const QString &field)
{
    return u"intg_"_s + escapedPart(name) + u'_' + field;
}

std::optional<QString> get(const QString &account)
{
    const CallDeadline deadline;
    SecretService *secretService = connectService(deadline);
    if (!secretService)
        return std::nullopt;
    std::optional<QString> result;
    const ItemList found = search(secretService, account, SECRET_SEARCH_LOAD_SECRETS, deadline);
    for (GList *node = found.items; node && !result; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        if (api().secret_item_get_locked(item))
            continue;
        SecretValue *value = api().secret_item_get_secret(item);
        if (!value)
            continue;
        gsize length = 0;
        const gchar *bytes = api().secret_value_get(value, &length);
        if (g_utf8_validate(bytes, gssize(length), nullptr))
            result = QString::fromUtf8(bytes, qsizetype(length));
        api().secret_value_unref(value);
        // Only the first item counts, as a set never leaves two.
        break;
    }
    api().g_object_unref(secretService);
    return result;
}

QStringList storedSecrets()
{
    const CallDeadline deadline;
    SecretService *secretService = connectService(deadline);
    if (!secretService)
        return {};
    GHashTable *attributes = attributesOf(nullptr);
    ErrorSlot error;
    // Found by path and each secret read on its own: an item that another
    // program removes meanwhile then costs only its own value. Searching for
    // items fails as a whole when one of them goes between the search and
    // the reading of its properties, and then no secret at all would be
    // known to the redactors.
    gchar **unlocked = nullptr;
    gchar **locked = nullptr;
    const bool searched = api().secret_service_search_for_dbus_paths_sync(
        secretService, schema(), attributes, deadline.cancellable(), &unlocked, &locked, &error);
    g_hash_table_unref(attributes);
    QStringList values;
    ErrorSlot sessionError;
    if (searched && unlocked
        && api().secret_service_ensure_session_sync(secretService, deadline.cancellable(), &sessionError)) {
        for (gchar **path = unlocked; *path; ++path) {
            ErrorSlot loadError;
            SecretValue *value =
                api().secret_service_get_secret_for_dbus_path_sync(secretService, *path, deadline.cancellable(),
                                                                   &loadError);
            if (!value)
                continue;
            gsize length = 0;
            const gchar *bytes = api().secret_value_get(value, &length);
            if (length > 0 && g_utf8_validate(bytes, gssize(length), nullptr))
                values.append(QString::fromUtf8(bytes, qsizetype(length)));
            api().secret_value_unref(value);
        }
    }
    g_strfreev(unlocked);
    g_strfreev(locked);
    api().g_object_unref(secretService);
    return values;
}

bool exists(const QString &account)
{
    // Asked at every launch (a new session's greeting checks for its key):
    // one search of the service through Qt's own D-Bus, so that a start loads
    // neither libsecret nor GIO. The service lists the items of unlocked
    // collections as unlocked, which is what counts here.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage search = QDBusMessage::createMethodCall(u"org.freedesktop.secrets"_s, u"/org/freedesktop/secrets"_s,
                                                         u"org.freedesktop.Secret.Service"_s, u"SearchItems"_s);
    static const QMetaType stringMap = qDBusRegisterMetaType<QMap<QString, QString>>(); // a{ss}
    Q_UNUSED(stringMap);
    const QMap<QString, QString> attributes{{u"service"_s, QString::fromLatin1(service)}, {u"account"_s, account}};
    search << QVariant::fromValue(attributes);
    const QDBusMessage reply =
        bus.call(search, QDBus::Block, int(std::chrono::duration_cast<std::chrono::milliseconds>(callTimeout).count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return !qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().constFirst()).isEmpty();
}

bool set(const QString &value, const QString &account)
{
    const CallDeadline deadline;
    SecretService *secretService = connectService(deadline);
    if (!secretService)
        return false;
    removeWithin(secretService, account, deadline);
    bool stored = true;
    if (!value.isEmpty()) {
        ErrorSlot error;
        SecretCollection *collection = api().secret_collection_for_alias_sync(
            secretService, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(), &error);
        // A locked collection would need a prompt to take the item.
        stored = collection && !api().secret_collection_get_locked(collection);
        if (stored) {
            const QByteArray accountBytes = account.toUtf8();
            const QByteArray valueBytes = value.toUtf8();
            GHashTable *attributes = attributesOf(accountBytes.constData());
            SecretValue *secret = api().secret_value_new(valueBytes.constData(), valueBytes.size(), "text/plain");
            SecretItem *item = api().secret_item_create_sync(collection, schema(), attributes, accountBytes.constData(),
                                                             secret, SECRET_ITEM_CREATE_NONE, deadline.cancellable(),
                                                             &error);
            stored = item != nullptr;
            if (item)
                api().g_object_unref(item);
            api().secret_value_unref(secret);
            g_hash_table_unref(attributes);
        }
        if (collection)
            api().g_object_unref(collection);
    }
    api().g_object_unref(secretService);
    return stored;
}

void remove(const QString &account)
{
    const CallDeadline deadline;
    SecretService *secretService = connectService(deadline);
    if (!secretService)
        return;
    removeWithin(secretService, account, deadline);
    api().g_object_unref(secretService);
}

} // namespace pellox::Keychain
