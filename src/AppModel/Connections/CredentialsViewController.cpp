/*
 * Manages the stored credentials, the links that share model keys with scripts, and the form for a
 * new entry. An action copies what it needs, hands m_edits a worker and returns; the worker writes
 * through its own copy of the store, reads everything back with read(), and a second function
 * passes the result to apply(). Rows are worked out on request from the members that apply()
 * filled. The actions check busy() first, because unshare() builds its new list from those
 * members.
 */
#include "AppModel/Connections/CredentialsViewController.h"

#include "AppModel/Settings/OffThread.h"
#include "Secrets/Keychain.h"
#include "Support/Error.h"

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

using BackendKeyInfo = CredentialsViewController::BackendKeyInfo;

// Builds the entry that share() stores. It carries the keyring account's name and not the key
// itself, so the secret stays in one place. The variable comes from the credential name: "openai"
// gives OPENAI_API.
Credential linkedCredential(const BackendKeyInfo &backend)
{
    Credential credential;
    credential.name = backend.credentialName;
    credential.secretSource.source = SecretSource::Linked{backend.keychainAccount};
    credential.description = u"Shared backend key for "_s + backend.label;
    credential.inject = backend.inject;
    credential.endpoints = {CredentialEndpoint{u"default"_s, backend.baseURL, backend.envVar(), std::nullopt}};
    return credential;
}

// Both the name and the linked account must agree. A credential the user added by hand under the
// name "openai" has a standalone secret, so it does not count as shared and unshare() leaves it in
// the list.
bool matches(const Credential &credential, const BackendKeyInfo &backend)
{
    const auto *linked = std::get_if<SecretSource::Linked>(&credential.secretSource.source);
    return credential.name == backend.credentialName && linked && linked->account == backend.keychainAccount;
}

// A worker's outcome: a status to show (none keeps the current one), whether
// the form is to be emptied, and the list read after the action.
struct Outcome {
    std::optional<QString> status;
    bool clearForm = false;
    CredentialsViewController::Snapshot snapshot;
};

} // namespace

CredentialsViewController::CredentialsViewController(CredentialStore store, QObject *parent)
    : QObject(parent), m_store(std::move(store))
{
}

const QList<CredentialsViewController::AuthStyle> &CredentialsViewController::authStyles()
{
    static const QList<AuthStyle> styles{AuthStyle::bearer, AuthStyle::header, AuthStyle::query};
    return styles;
}

QString CredentialsViewController::rawValue(AuthStyle style)
{
    switch (style) {
    case AuthStyle::bearer:
        return u"Bearer token"_s;
    case AuthStyle::header:
        return u"Custom header"_s;
    case AuthStyle::query:
        return u"Query parameter"_s;
    }
    return {};
}

// Built once, on first use. The account of a row is also its key in the keyExists flags, and its
// credential name together with the account is what identifies its link, so changing either one
// makes links already stored look unshared.
const QList<BackendKeyInfo> &CredentialsViewController::shareableBackends()
{
    static const QList<BackendKeyInfo> rows = [] {
        const InjectionRule bearer = InjectionRule::bearer(u"Authorization"_s);
        return QList<BackendKeyInfo>{
            {u"OpenAI"_s, QString::fromLatin1(Keychain::openAIAccount), u"https://api.openai.com"_s, bearer,
             u"openai"_s},
            {u"Anthropic"_s, QString::fromLatin1(Keychain::anthropicAccount), u"https://api.anthropic.com"_s,
             InjectionRule{InjectionRule::Kind::header, u"x-api-key"_s, u"{secret}"_s}, u"anthropic"_s},
            {u"OpenRouter"_s, QString::fromLatin1(Keychain::openRouterAccount), u"https://openrouter.ai"_s, bearer,
             u"openrouter"_s},
            {u"Gemini"_s, QString::fromLatin1(Keychain::geminiAccount),
             u"https://generativelanguage.googleapis.com"_s, bearer, u"gemini"_s},
            {u"Vercel AI Gateway"_s, QString::fromLatin1(Keychain::gatewayAccount), u"https://ai-gateway.vercel.sh"_s,
             bearer, u"gateway"_s},
        };
    }();
    return rows;
}

QString CredentialsViewController::basePlaceholder()
{
    return u"Base URL (e.g. https://api.hubapi.com)"_s;
}

QString CredentialsViewController::authFieldPlaceholder(AuthStyle style)
{
    switch (style) {
    case AuthStyle::bearer:
        return {};
    case AuthStyle::header:
        return u"Header name"_s;
    case AuthStyle::query:
        return u"Query param name"_s;
    }
    return {};
}

QString CredentialsViewController::endpointLine(const QString &baseURL, const QString &envVar)
{
    return baseURL + u"  →  $"_s + envVar;
}

// For example, "my-crm" gives MY_CRM_API. Other characters stay, so "my.crm" gives MY.CRM_API.
QString CredentialsViewController::envVarFor(const QString &name)
{
    return name.toUpper().replace(u'-', u'_') + u"_API"_s;
}

InjectionRule CredentialsViewController::injectionRule(AuthStyle style, const QString &fieldName)
{
    switch (style) {
    // Bearer ignores the field name, whatever the form still holds from another style, and shares
    // the final return with any value outside the enumerators.
    case AuthStyle::bearer:
        break;
    case AuthStyle::header:
        return {InjectionRule::Kind::header, fieldName.trimmed(), u"{secret}"_s};
    case AuthStyle::query:
        return {InjectionRule::Kind::query, fieldName.trimmed(), u"{secret}"_s};
    }
    return InjectionRule::bearer(u"Authorization"_s);
}

QList<CredentialsViewController::CredentialRow> CredentialsViewController::rows() const
{
    QList<CredentialRow> rows;
    // A name missing from the flags reads as "no secret". Two entries with the same name show the
    // same flag, since the flags are kept by name.
    for (const Credential &credential : m_credentials)
        rows.append({credential, m_hasSecret.value(credential.name)});
    return rows;
}

bool CredentialsViewController::isShared(const BackendKeyInfo &backend) const
{
    return std::any_of(m_credentials.begin(), m_credentials.end(),
                       [&](const Credential &credential) { return matches(credential, backend); });
}

CredentialsViewController::BackendKeyRow CredentialsViewController::backendKeyRow(const BackendKeyInfo &backend) const
{
    BackendKeyRow row;
    row.info = backend;
    // Before the first load the flags are empty, so a key reads as absent and the switch stays off
    // until apply() has run.
    row.keyExists = m_keyExists.value(backend.keychainAccount);
    row.shared = isShared(backend);
    row.symbol = row.keyExists ? u"key.fill"_s : u"key.slash.fill"_s;
    row.symbolRole = row.keyExists ? ColorRole::yellow : ColorRole::secondary;
    row.endpointLine = endpointLine(backend.baseURL, backend.envVar());
    if (!row.keyExists)
        row.missingLine = u"No key stored — add it in Settings → Models first."_s;
    // This depends on busy(), so a row built during an action is out of date once the action ends
    // and has to be built again.
    row.switchEnabled = row.keyExists && !busy();
    row.switchHelp = !row.keyExists ? u"Enter the key in Settings → Models first"_s
                     : row.shared   ? u"Stop sharing this key with scripts"_s
                                    : u"Share this key with scripts"_s;
    return row;
}

// Like the other form setters, it signals only a real change, so a view that writes its text back
// on formChanged() does not start a loop.
void CredentialsViewController::setNewName(const QString &text)
{
    if (m_newName == text)
        return;
    m_newName = text;
    Q_EMIT formChanged();
}

void CredentialsViewController::setNewBase(const QString &text)
{
    if (m_newBase == text)
        return;
    m_newBase = text;
    Q_EMIT formChanged();
}

void CredentialsViewController::setNewSecret(const QString &text)
{
    if (m_newSecret == text)
        return;
    m_newSecret = text;
    Q_EMIT formChanged();
}

void CredentialsViewController::setAuthStyle(AuthStyle style)
{
    if (m_authStyle == style)
        return;
    m_authStyle = style;
    Q_EMIT formChanged();
}

void CredentialsViewController::setAuthFieldName(const QString &text)
{
    if (m_authFieldName == text)
        return;
    m_authFieldName = text;
    Q_EMIT formChanged();
}

bool CredentialsViewController::canAdd() const
{
    return !busy() && !m_newName.trimmed().isEmpty() && !m_newBase.trimmed().isEmpty() && !m_newSecret.isEmpty();
}

QString CredentialsViewController::entryTitle(const CredentialStore::UnreadableEntry &entry)
{
    return entry.title();
}

QString CredentialsViewController::entryReason(const CredentialStore::UnreadableEntry &entry) const
{
    return entry.describedIn(m_store.path());
}

// Runs on the worker thread, so it is static and works from its argument alone, without touching
// the controller's members. Credentials and flags come from one pass, which keeps them in step
// when apply() takes them over together.
CredentialsViewController::Snapshot CredentialsViewController::read(const CredentialStore &store)
{
    Snapshot snapshot;
    CredentialStore::Listing listing = store.list();
    snapshot.credentials = std::move(listing.credentials);
    snapshot.unreadable = std::move(listing.unreadable);
    snapshot.unreadableEntries = std::move(listing.unreadableEntries);
    // From the list just read: the store's own hasSecret reads the file again per name.
    for (const Credential &credential : snapshot.credentials) {
        if (snapshot.hasSecret.contains(credential.name))
            continue; // the first of a name is the one the store resolves
        // A source that yields no account counts as having no secret, and the keyring is not
        // asked.
        const auto account = credential.secretSource.keychainAccount(credential.name);
        snapshot.hasSecret.insert(credential.name, account && Keychain::exists(*account));
    }
    for (const BackendKeyInfo &backend : shareableBackends())
        snapshot.keyExists.insert(backend.keychainAccount, Keychain::exists(backend.keychainAccount));
    return snapshot;
}

// Replaces the whole state, so nothing of an earlier reading survives, such as the flag of a
// removed credential. It must run on the GUI thread, where the rows are read. It emits nothing
// itself: the signals come from the callbacks m_edits was built with.
void CredentialsViewController::apply(Snapshot snapshot)
{
    m_credentials = std::move(snapshot.credentials);
    m_hasSecret = std::move(snapshot.hasSecret);
    m_keyExists = std::move(snapshot.keyExists);
    m_unreadable = std::move(snapshot.unreadable);
    m_unreadableEntries = std::move(snapshot.unreadableEntries);
    m_loaded = true;
}

void CredentialsViewController::load()
{
    // A running action reads the list when it ends.
    if (busy())
        return;
    // The worker captures a copy of the store rather than the controller; the members are touched
    // in the second function alone.
    m_edits.run(
        [store = m_store] { return read(store); },
        [this](Snapshot snapshot) {
            apply(std::move(snapshot));
        });
}

void CredentialsViewController::add()
{
    if (!canAdd())
        return;
    const QString name = m_newName.trimmed();
    Credential credential;
    credential.name = name;
    credential.secretSource.source = SecretSource::Standalone{};
    credential.inject = injectionRule(m_authStyle, m_authFieldName);
    credential.endpoints = {CredentialEndpoint{u"default"_s, m_newBase.trimmed(), envVarFor(name), std::nullopt}};
    // Copied now, because the form can still be edited while the worker runs.
    const QString secret = m_newSecret;
    m_edits.run(
        [store = m_store, credential, secret]() {
            Outcome outcome;
            try {
                // The entry is saved before its secret. If this throws, no secret is written for
                // an entry that does not exist, and clearForm stays false, so the user's input is
                // still there for another try.
                store.upsert(credential);
                outcome.clearForm = true;
                // A failed keyring write does not undo the entry. The form is emptied all the
                // same, and the list read below shows whether the entry has a secret.
                outcome.status = store.setSecret(secret, credential.name)
                                     ? u"Added '%1'. Secret stored in keyring."_s.arg(credential.name)
                                     : u"Saved config but the keyring write failed."_s;
            } catch (const Error &error) {
                outcome.status = u"Couldn't save: "_s + error.description();
            }
            outcome.snapshot = read(store);
            return outcome;
        },
        [this](Outcome outcome) {
            // Safe to dereference: the worker sets a status on success, on a failed keyring write
            // and in the catch.
            m_status = *outcome.status;
            if (outcome.clearForm) {
                // The authentication style and field name are kept, so the next credential starts
                // with the same choice.
                m_newName.clear();
                m_newBase.clear();
                m_newSecret.clear();
            }
            apply(std::move(outcome.snapshot));
        });
}

void CredentialsViewController::share(const BackendKeyInfo &backend)
{
    if (busy())
        return;
    runWrite([credential = linkedCredential(backend)](const CredentialStore &store) { store.upsert(credential); },
             u"Couldn't share: "_s);
}

void CredentialsViewController::unshare(const BackendKeyInfo &backend)
{
    if (busy())
        return;
    // The list as shown, less the link: what the user sees is what is kept.
    QList<Credential> kept;
    for (const Credential &credential : m_credentials) {
        // Only the link is left out. Nothing here asks the keyring to delete the key, so the model
        // back-end can go on using it and the row can be shared again.
        if (!matches(credential, backend))
            kept.append(credential);
    }
    runWrite([kept](const CredentialStore &store) { store.save(kept); }, u"Couldn't unshare: "_s);
}

// The common path of share() and unshare(). `write` runs on the worker thread, so it must own its
// data and stay away from the controller; both callers capture by value. The list is read again
// after a failure too, so the pane shows what is stored and not what was attempted.
void CredentialsViewController::runWrite(std::function<void(const CredentialStore &)> write, QString failure)
{
    m_edits.run(
        [store = m_store, write = std::move(write), failure = std::move(failure)]() {
            Outcome outcome;
            try {
                write(store);
            } catch (const Error &error) {
                outcome.status = failure + error.description();
            }
            outcome.snapshot = read(store);
            return outcome;
        },
        [this](Outcome outcome) {
            // Success carries no status, so a message from an earlier action stays on show.
            if (outcome.status)
                m_status = *outcome.status;
            apply(std::move(outcome.snapshot));
        });
}

void CredentialsViewController::remove(const QString &name)
{
    if (busy())
        return;
    m_edits.run(
        [store = m_store, name]() {
            try {
                store.remove(name);
            } catch (const Error &) {
                // Not reported: the reloaded list shows what is stored.
            }
            return read(store);
        },
        [this](Snapshot snapshot) {
            apply(std::move(snapshot));
        });
}

} // namespace pellox
