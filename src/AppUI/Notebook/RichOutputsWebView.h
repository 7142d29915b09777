#pragma once

#include "NotebookKit/Output.h"

#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace pellox {

class ArtifactsWebViewHolder;

// Receives a rich-output page's messages: the PNG of a chart whose download
// button was pressed, which it offers to save.
class RichOutputsWebViewCoordinator final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The page text last loaded into the wrapper's own web view.
    QString lastHTML;

    // A message from the page's main frame (the only frame that can send one).
    Q_INVOKABLE void userContentController(const QString &name, const QJsonValue &body);
};

// Notebook outputs as one rich-output page (the renderable ones, each a
// card) in a web view on the rich-output profile. The page is reloaded only
// when its text changes, so frames keep their state (chart tab, zoom, scroll)
// while the rest of the session changes. The web view is made when the widget
// is first shown; with a holder it is the holder's kept one, lent while shown.
class RichOutputsWebView : public QWidget
{
    Q_OBJECT

public:
    using Coordinator = RichOutputsWebViewCoordinator;

    explicit RichOutputsWebView(QWidget *parent = nullptr);
    explicit RichOutputsWebView(ArtifactsWebViewHolder &holder, QWidget *parent = nullptr);
    ~RichOutputsWebView() override;

    void setOutputs(const QList<Output> &outputs);
    // The page as loaded; it follows a scheme switch without changing.
    QString pageText() const { return m_page; }

    // The web view shown, or none before the widget was first shown (or when
    // the web engine could not start).
    QWidget *webView() const { return m_view; }

    // A web view whose script messages go, weakly held, to `coordinator`.
    static QWidget *makeWebView(Coordinator *coordinator, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void make();
    void update();
    void adopt(QWidget *view);

    ArtifactsWebViewHolder *m_holder = nullptr;
    Coordinator m_coordinator;
    QPointer<QWidget> m_view;
    QString m_page;
};

} // namespace pellox
