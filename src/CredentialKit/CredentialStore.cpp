/*
 * Reads and edits the credentials in one shared file and keeps their secrets apart, in the
 * keychain. Lookups go through load, which yields an empty list for a missing or undecodable file,
 * while edits run inside CredentialsFileIO::update, which rereads the file under a lock and throws
 * rather than overwrite what it cannot decode. A credential's source decides the keychain account:
 * its own, or a linked one that is read here but never set or deleted.
 */
#include "CredentialKit/CredentialStore.h"

#include "CredentialKit/CredentialsFileEnvelope.h"
#include "Secrets/Keychain.h"

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// A linked source may name only a back-end key: refused before it reaches the file.
void checkLinks(const QList<Credential> &credentials)
{
    // A linked source for which keychainAccount gives nothing is refused. Both callers run this
    // before update, so a refusal takes no lock and writes nothing.
    for (const Credential &credential : credentials) {
        const auto *linked = std::get_if<SecretSource::Linked>(&credential.secretSource.source);
        if (linked && !credential.secretSource.keychainAccount(credential.name))
            throw CredentialsFileError(
                u"Credential '%1' cannot use the keychain account '%2': only the model back-end keys (%3) can be "
                "shared with tools."_s.arg(credential.name, linked->account,
                                             QStringList{QString::fromLatin1(Keychain::openRouterAccount),
                                                         QString::fromLatin1(Keychain::openAIAccount),
                                                         QString::fromLatin1(Keychain::anthropicAccount),
                                                         QString::fromLatin1(Keychain::geminiAccount),
                                                         QString::fromLatin1(Keychain::gatewayAccount)}
                                                 .join(u", "_s)));
    }
}

// The rows of `credentials`, with the stored rows that did not decode in their places.
QList<CredentialRow> rowsOf(const QList<Credential> &credentials, const QList<CredentialRow> &stored)
{
    // The merge pairs rows by position, not by name. With stored rows A, bad, B, saving A, B, C
    // gives A, bad, B, C, and saving only C gives C, bad.
    QList<CredentialRow> rows;
    for (const Credential &credential : credentials)
        rows.append(CredentialRow::of(credential));
    return keepingUndecodedRows(rows, stored);
}

} // namespace

QList<Credential> CredentialStore::load() const
{
    return CredentialsFileIO::readOrEmpty(m_path).credentialValues();
}

CredentialStore::Listing CredentialStore::list() const
{
    // A single read supplies the values, the reason and the bad entries, so the three always
    // describe the same state of the file.
    const CredentialsFileIO::Reading reading = CredentialsFileIO::readShowingWhy(m_path);
    return {.credentials = reading.envelope.credentialValues(),
            .unreadable = reading.unreadable,
            .unreadableEntries = UnreadableEntry::of(reading.envelope.credentials)};
}

std::optional<Credential> CredentialStore::get(const QString &name) const
{
    for (const Credential &credential : load()) {
        if (credential.name == name)
            return credential;
    }
    return std::nullopt;
}

std::optional<QString> CredentialStore::account(const QString &name) const
{
    // A stored credential has the final word: a link it may not use gives no account, and there is
    // no fallback to the name's own one. The fallback below serves names that load does not
    // return, which includes every name while the file cannot be decoded.
    if (const auto credential = get(name))
        return credential->secretSource.keychainAccount(name);
    return Keychain::credentialAccount(name);
}

std::optional<QString> CredentialStore::secret(const QString &name) const
{
    const auto holder = account(name);
    // Without an account the keychain is not asked at all.
    return holder ? Keychain::get(*holder) : std::nullopt;
}

bool CredentialStore::hasSecret(const QString &name) const
{
    const auto holder = account(name);
    return holder && Keychain::exists(*holder);
}

void CredentialStore::save(const QList<Credential> &credentials) const
{
    checkLinks(credentials);
    // The right-hand side is the list update has just read under the lock, so undecoded rows come
    // from the current file and not from the caller's earlier load.
    CredentialsFileIO::update(m_path, [&](CredentialsFileEnvelope &envelope) {
        envelope.credentials = rowsOf(credentials, envelope.credentials);
    });
}

void CredentialStore::upsert(const Credential &credential) const
{
    // Only the new credential is checked, so a bad link already stored under another name does not
    // block this edit.
    checkLinks({credential});
    CredentialsFileIO::update(m_path, [&](CredentialsFileEnvelope &envelope) {
        // The other rows stay as read, with what a newer version wrote in
        // them, and so do the rows that did not decode: no edit drops what
        // this version cannot read.
        QList<CredentialRow> rows;
        // Limits the replacement to the first match, the one get returns. With a, b, b stored,
        // upserting b changes the second row and leaves the third.
        bool placed = false;
        for (const CredentialRow &row : envelope.credentials) {
            // A row that did not decode never matches, even if its raw element carries the same
            // name; the credential is then appended.
            if (!placed && row.value && row.value->name == credential.name) {
                rows.append(CredentialRow::of(credential));
                placed = true;
            } else {
                rows.append(row);
            }
        }
        if (!placed)
            rows.append(CredentialRow::of(credential));
        envelope.credentials = rows;
    });
}

void CredentialStore::remove(const QString &name) const
{
    // Set inside the callback, which has finished by the time update returns. One standalone match
    // among several rows of that name is enough.
    bool ownedSecret = false;
    CredentialsFileIO::update(m_path, [&](CredentialsFileEnvelope &envelope) {
        QList<CredentialRow> kept;
        for (const CredentialRow &row : envelope.credentials) {
            if (!row.value || row.value->name != name)
                kept.append(row); // as read
            else if (!row.value->secretSource.isLinked())
                ownedSecret = true;
        }
        envelope.credentials = kept;
    });
    // Only after the file no longer names it: a failed write keeps both.
    if (ownedSecret)
        Keychain::remove(Keychain::credentialAccount(name));
}

bool CredentialStore::setSecret(const QString &secret, const QString &name) const
{
    // An unknown name or a linked credential returns false before the keychain is touched. A
    // linked account is not this credential's own, so writing to it would change the key for its
    // other users.
    const auto credential = get(name);
    if (!credential || credential->secretSource.isLinked())
        return false;
    return Keychain::set(secret, Keychain::credentialAccount(name));
}

void CredentialStore::deleteSecret(const QString &name) const
{
    // An unknown name or a linked credential is silently left alone. The credential's row stays in
    // the file; only its secret goes.
    const auto credential = get(name);
    if (credential && !credential->secretSource.isLinked())
        Keychain::remove(Keychain::credentialAccount(name));
}

} // namespace pellox
