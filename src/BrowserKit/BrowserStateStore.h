#pragma once

#include "Support/Error.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellox {

// What the list of saved logins shows of one: local facts only, never a cookie's value.
struct SavedBrowserSession {
    QString name;
    QDateTime savedAt;
    int cookieCount = 0;
    QStringList domains; // the cookies' sites, leading dots dropped, sorted
    QStringList origins; // the origins whose site data was kept, sorted
};

// A name the model gave that cannot name a saved login.
class BrowserStateError : public Error {
public:
    using Error::Error;
};

// The saved browser logins (cookies and site data as the driver exports them),
// one JSON file per name in a folder only this user can enter; each file is
// readable by its owner alone and written whole.
class BrowserStateStore {
public:
    // Without a folder: `PELLOX_BROWSER_SESSIONS_DIR` when set, else
    // "browser/sessions" in the per-user data folder.
    explicit BrowserStateStore(std::optional<QString> folder = std::nullopt);

    static QString defaultFolder();
    const QString &folder() const { return m_folder; }

    // Why `name` cannot name a saved login, or none when it can. Names are
    // letters, digits, '.', '_' and '-', start with a letter or digit and are
    // at most 64 long, so no name leads out of the folder.
    static std::optional<QString> nameProblem(const QString &name);

    // Replaces any login saved under the name and returns what list() will show
    // of it. Throws BrowserStateError for a bad name, IoError when the folder or
    // file cannot be written.
    SavedBrowserSession save(const QString &name, const QJsonObject &state) const;
    // The saved state, or none when nothing is saved under the name. Throws
    // BrowserStateError for a bad name, IoError/DecodeError for a damaged file.
    std::optional<QJsonObject> load(const QString &name) const;
    // False when nothing was saved under the name. Throws BrowserStateError.
    bool remove(const QString &name) const;
    // Every readable saved login, by name; damaged files are left out.
    QList<SavedBrowserSession> list() const;

private:
    QString fileFor(const QString &name) const;

    QString m_folder;
};

} // namespace pellox
