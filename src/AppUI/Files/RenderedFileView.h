#pragma once

#include "AppModel/Files/RenderKind.h"

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace pellox {

// A file in its rendered form, by kind: markdown as a page and web pages,
// SVG and PDF in a web view (made by the web engine module when first
// shown), images in the image view, tables in the table view.
class RenderedFileView final : public QWidget
{
    Q_OBJECT

public:
    RenderedFileView(const QUrl &url, RenderKind kind, QWidget *parent = nullptr);

    RenderKind kind() const { return m_kind; }
    // The view that shows the file (null while the web engine cannot load).
    QWidget *content() const { return m_content; }

Q_SIGNALS:
    // The content view exists (a markdown page once it is built).
    void contentShown();

private:
    static QCoro::Task<> buildMarkdown(QPointer<RenderedFileView> self, QString path);
    void showWeb(const QString &markdownPage);

    QUrl m_url;
    RenderKind m_kind;
    QWidget *m_content = nullptr;
};

} // namespace pellox
