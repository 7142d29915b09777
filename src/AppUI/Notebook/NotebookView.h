#pragma once

#include "AppModel/Notebook/NotebookCellLogic.h"

#include <QHash>
#include <QListView>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class QStackedLayout;

namespace pellox {

class AgentViewModel;
class GradientEmptyState;
class NotebookCellView;
class NotebookCellsModel;
class NotebookFollow;
class RichOutputsWebView;
class WorkspaceClock;

// A small bounded set of rich-output web views that the cards on screen
// borrow, never one per cell: a card that scrolls away gives its view back.
class WebViewLender
{
public:
    static constexpr int capacity = 4;

    explicit WebViewLender(QWidget *host) : m_host(host) {}

    // The view lent to `cell`, lending a free one (or none when all are lent).
    RichOutputsWebView *borrow(const QUuid &cell);
    // Takes back every view lent to a cell not in `keep`.
    void returnAllBut(const QSet<QUuid> &keep);
    int made() const { return int(m_views.size()); }
    const QHash<QUuid, QPointer<RichOutputsWebView>> &lent() const { return m_lent; }

private:
    QWidget *m_host;
    QList<QPointer<RichOutputsWebView>> m_views;
    QHash<QUuid, QPointer<RichOutputsWebView>> m_lent;
};

// The session as its notebook: one card per cell in a list that follows the
// bottom while the agent adds cells and outputs, unless the user scrolled
// away; an empty state while there are no cells. Cards re-run code cells,
// collapse, and open a cell or its file full screen through the view model.
class NotebookView : public QWidget
{
    Q_OBJECT

public:
    explicit NotebookView(AgentViewModel &model, QWidget *parent = nullptr);
    NotebookView(AgentViewModel &model, WorkspaceClock &clock, QWidget *parent = nullptr);
    ~NotebookView() override;

    QListView *listView() const { return m_list; }
    NotebookCellView *cellView() const { return m_cells; }
    NotebookFollow &follow() const { return *m_follow; }
    const WebViewLender &lender() const { return *m_lender; }
    bool showsEmptyState() const;
    // The card's rectangle of a cell in the list's viewport.
    QRect cardRect(int row) const;

    // The callbacks a card gets.
    std::function<void()> expandAction(const Cell &cell);
    void runCell(const Cell &cell);
    void runAbove(const Cell &cell);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void notebookChanged();
    void placeWebViews();
    void scrollToBottom();

    QPointer<AgentViewModel> m_model;
    QStackedLayout *m_stack = nullptr;
    GradientEmptyState *m_empty = nullptr;
    QListView *m_list = nullptr;
    NotebookCellsModel *m_rows = nullptr;
    NotebookCellView *m_cells = nullptr;
    NotebookFollow *m_follow = nullptr;
    std::unique_ptr<WebViewLender> m_lender;
    qint64 m_scrollKey = 0;
    qsizetype m_cellCount = 0;
    bool m_wasRunning = false;
    bool m_placing = false;
    bool m_programmaticScroll = false;
};

} // namespace pellox
