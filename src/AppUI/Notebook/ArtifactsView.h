#pragma once

#include "NotebookKit/Notebook.h"

#include <QWidget>

class QStackedLayout;

namespace pellox {

class ArtifactsWebViewHolder;
class GradientEmptyState;
class RichOutputsWebView;

// The artifacts panel's content: every renderable output of the session
// notebook as one page in the session's kept web view, or an empty state.
// No list, titles or selection of its own.
class ArtifactsView : public QWidget
{
    Q_OBJECT

public:
    ArtifactsView(const Notebook &notebook, ArtifactsWebViewHolder *holder, QWidget *parent = nullptr);

    void setNotebook(const Notebook &notebook);

    bool showsEmptyState() const;
    RichOutputsWebView *outputsView() const { return m_outputs; }

private:
    QStackedLayout *m_stack = nullptr;
    GradientEmptyState *m_empty = nullptr;
    RichOutputsWebView *m_outputs = nullptr;
};

} // namespace pellox
