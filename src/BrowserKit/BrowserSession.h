#pragma once

#include "BrowserKit/URLPolicy.h"
#include "Support/Error.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace pellox {

// A browser request that failed: the driver's own error text, a page that
// could not be reached, or a driver that is gone.
class BrowserError : public Error {
public:
    using Error::Error;
};

// One Chromium, driven by a Python driver script over DevTools on a pipe
// (no TCP port unless one is asked for). No process runs until the first
// request. Every request the page makes is checked against the policy before
// it leaves. Belongs to the thread that made it; requests are served one at
// a time, in the order they were made.
//
// Driver ops and their answers (all objects):
//   open{url}                       → {url, title, text (snippet), console:[...]}
//   fetch{url}                      → {url, title, text (whole readable text)}
//   html{url?, selector?}           → {html}
//   evaluate{script, url?}          → {value}
//   screenshot{url?, fullPage?, selector?} → {png (base64)}
//   click{selector | text}, scroll{to | dy | selector},
//   type{selector, text, submit?, clear?}  → {url, title, text (snippet)}
//   diagnose{url}                   → {timing, requests:[{url, status, type, ms}]}
//   download{}                      → {filename, data (base64)} or {none:true}
//   state_export{}                  → {cookies:[...], origins:[{origin, localStorage:{...}}]}
//   state_import{state}             → {cookies: count}  (replaces the cookies)
//   state_clear{}                   → {}  (cookies, and the current page's storage)
//   current{}                       → {url, title}
//   devtools_port{}                 → {port}  (only with a configured port, on 127.0.0.1)
// Ops that load a page take "timeout" (seconds, 30 when absent); a load that
// runs past it is stopped and answered with what loaded and "timedOut":true.
class BrowserSession {
public:
    BrowserSession(QString python, QStringList prefixArgs, QString cwd, bool headless,
                   std::optional<QString> profileDir = std::nullopt, std::optional<int> cdpPort = std::nullopt);
    ~BrowserSession(); // ends the process if running
    BrowserSession(const BrowserSession &) = delete;
    BrowserSession &operator=(const BrowserSession &) = delete;

    // Every request the page makes is checked against `policy` before it
    // leaves. Until set, private hosts are blocked.
    void setPolicy(URLPolicy policy);
    // Folders whose files a page may load: a page opened from the workspace
    // shows its own images, never the rest of the disk. The working folder
    // until set.
    void setLocalFolders(QStringList folders);
    bool isRunning() const;
    bool isHeadless() const;
    // The path the temporary driver script had while a driver runs (empty
    // otherwise); the file itself is unlinked once the driver first answers.
    QString driverScriptPath() const;

    QCoro::Task<QJsonObject> open(QString url);
    // Any driver op above; throws BrowserError.
    QCoro::Task<QJsonObject> request(QString op, QJsonObject args);
    // Ends the process, forgets it and deletes the driver script; does
    // nothing when never started. The next request starts a new one.
    QCoro::Task<> shutdown();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace pellox
