#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace pellox {

// Keeps one session's artifacts web view alive, so that closing and reopening
// the panel, or leaving the session and coming back, neither makes a new web
// view nor reloads an unchanged page. The model links no web engine: the view
// layer makes the view and its message receiver, and this holder owns both
// for the life of the session's view model.
class ArtifactsWebViewHolder
{
public:
    // Makes the kept web view, whose messages go to `coordinator`.
    using MakeView = std::function<QObject *(QObject *coordinator)>;
    // Loads page text into the kept web view.
    using LoadPage = std::function<void(QObject *view, const QString &page)>;
    // Makes the receiver of the kept web view's messages.
    using MakeCoordinator = std::function<std::unique_ptr<QObject>()>;

    ArtifactsWebViewHolder() = default;
    ~ArtifactsWebViewHolder();
    ArtifactsWebViewHolder(const ArtifactsWebViewHolder &) = delete;
    ArtifactsWebViewHolder &operator=(const ArtifactsWebViewHolder &) = delete;

    // The kept web view, made on first use, after making sure it shows
    // `page`: it is loaded only when it differs from the page last loaded.
    QObject *webView(const QString &page, const MakeView &make, const LoadPage &load);

    // The page of the kept view, loaded only when there is one and the text
    // differs from the last; false when nothing was loaded.
    bool update(const QString &page, const LoadPage &load);

    // None until the artifacts panel is first shown.
    QObject *view() const { return m_view; }
    const QString &lastHTML() const { return m_lastHTML; }

    // The receiver of the kept view's messages, made once.
    QObject *coordinator(const MakeCoordinator &make);

private:
    QPointer<QObject> m_view;
    QString m_lastHTML;
    std::unique_ptr<QObject> m_coordinator;
};

} // namespace pellox
