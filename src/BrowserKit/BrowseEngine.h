#pragma once

#include "BrowserKit/BrowserSession.h"
#include "BrowserKit/BrowserStateStore.h"
#include "BrowserKit/URLPolicy.h"
#include "ToolKit/DecodeArgs.h"
#include "ToolKit/ToolDeclarations.h"
#include "ToolKit/ToolContext.h"
#include "ToolKit/ToolResult.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace pellox {

// The session's browser as the tools get it.
struct ResolvedBrowser {
    std::shared_ptr<BrowserSession> session;
};

// A web address the URL policy refuses; its description is the refusal.
class URLRefused : public Error {
public:
    using Error::Error;
};

// The one engine behind every web and browser tool: targets are checked
// (workspace containment, the URL policy) before the browser is asked, page
// content reaches the model framed as untrusted, and saved logins follow the
// browser when the session replaces it.
class BrowseEngine {
public:
    // Gives the session's browser, creating it.
    using Resolver = std::function<QCoro::Task<ResolvedBrowser>()>;
    // Switches to a visible browser; none when the user declined.
    using Escalator = std::function<QCoro::Task<std::optional<ResolvedBrowser>>()>;
    // Closes the browser; false when there was none.
    using Closer = std::function<QCoro::Task<bool>()>;

    struct Options {
        QUrl searchEndpoint;        // results page read by the web search ("q" is added)
        QUrl visibleSearchEndpoint; // where a visible browser re-runs a blocked search
    };

    // One call of the "browse" or "browser" tool, as its tool reads the arguments.
    struct Request {
        QString action;
        std::optional<QString> target;      // the page to load (first)
        std::optional<QString> destination; // where in the workspace a download goes
        std::optional<QString> name, query, script, save, selector, text, to;
        std::optional<qint64> dy;
        std::optional<bool> fullPage, submit, clear;
        QString targetArgument; // how the tool names `target` when it is missing

        // The arguments the two tools share under the same keys.
        static Request readShared(const ArgReader &in);
    };

    BrowseEngine(Resolver resolve, Escalator escalate, Closer closeBrowser, URLPolicy policy, BrowserStateStore store,
                 Options options);

    // Text bounds of what reaches the model.
    static constexpr qsizetype kFullTextBytes = 100'000;
    static constexpr qsizetype kInlineHtmlBytes = 60'000;
    static constexpr qsizetype kValueBytes = 30'000;

    // What the model names as a target: an http(s) address, about:blank, a
    // file:// address or a path of a file in the workspace (made a file://
    // address). Throws ToolError or ToolContainmentError.
    static QUrl targetUrl(const ToolContext &context, const QString &target);

    // The values of the declaration's "action" enumeration.
    static QStringList declaredActions(const ToolDeclaration &declaration);

    // Carries out the request's action, which must be one of `actions`.
    QCoro::Task<ToolResult> perform(Request request, ToolContext context, QStringList actions);

    // The actions. Browser failures come back as error results; bad arguments
    // and paths outside the workspace are thrown.
    QCoro::Task<ToolResult> open(ToolContext context, QString target);
    QCoro::Task<ToolResult> fetchText(ToolContext context, QString target);
    QCoro::Task<ToolResult> html(ToolContext context, std::optional<QString> target, std::optional<QString> selector,
                                 std::optional<QString> save);
    QCoro::Task<ToolResult> evaluate(ToolContext context, QString script, std::optional<QString> target);
    QCoro::Task<ToolResult> search(QString query);
    QCoro::Task<ToolResult> diagnose(ToolContext context, QString target);
    QCoro::Task<ToolResult> screenshot(ToolContext context, std::optional<QString> target, bool fullPage,
                                       std::optional<QString> selector);
    QCoro::Task<ToolResult> click(std::optional<QString> selector, std::optional<QString> text);
    QCoro::Task<ToolResult> scroll(std::optional<QString> to, std::optional<qint64> dy, std::optional<QString> selector);
    QCoro::Task<ToolResult> type(QString selector, QString text, bool submit, bool clear);
    QCoro::Task<ToolResult> download(ToolContext context, std::optional<QString> path);
    QCoro::Task<ToolResult> openBrowser(std::optional<QString> query);
    QCoro::Task<ToolResult> closeBrowser();
    QCoro::Task<ToolResult> saveSession(QString name);
    QCoro::Task<ToolResult> loadSession(std::optional<QString> name);
    ToolResult listSessions() const;
    ToolResult deleteSession(QString name) const;

    // The action's result; a failure of the browser or the store becomes an
    // error result the model reads, while bad arguments and refused paths
    // pass on as thrown for the turn to report.
    static QCoro::Task<ToolResult> guarded(QCoro::Task<ToolResult> action);

private:
    QCoro::Task<std::shared_ptr<BrowserSession>> browser();
    // The target as the address to hand the browser, once the URL policy admits it.
    QCoro::Task<QString> admitted(ToolContext context, QString target);
    QCoro::Task<QString> admittedUrl(QUrl url) const;
    QCoro::Task<QJsonObject> request(QString op, QJsonObject args);
    QCoro::Task<ToolResult> pageAction(QString tag, QString op, QJsonObject args);

    Resolver m_resolve;
    Escalator m_escalate;
    Closer m_close;
    URLPolicy m_policy;
    BrowserStateStore m_store;
    Options m_options;
    // The logins loaded for this run and the browser they went into: a new
    // browser (after a visibility switch or a close) gets them again.
    std::optional<QJsonObject> m_loadedState;
    std::weak_ptr<BrowserSession> m_loadedInto;
    // The folders a page opened from the workspace may load files from.
    QStringList m_localFolders;
};

} // namespace pellox
