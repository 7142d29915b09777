#pragma once

#include "NotebookKit/Output.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace pellox {

// A web view of the rich-output profile that shows a list of outputs as one
// page (NotebookRenderer::document) through the page scheme, and reloads only
// when the page text changes. The web engine starts with the first one.
class RichOutputsWebView : public QWidget
{
    Q_OBJECT
public:
    explicit RichOutputsWebView(QWidget *parent = nullptr);

    void setOutputs(const QList<Output> &outputs);
    QString pageText() const { return m_pageText; }

private:
    QPointer<QWidget> m_page;
    QString m_pageText;
};

} // namespace pellox
