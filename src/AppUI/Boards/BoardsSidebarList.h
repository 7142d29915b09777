#pragma once

#include "AppModel/Boards/BoardListModel.h"
#include "AppModel/Boards/BoardsViewModel.h"
#include "AppUI/Boards/SchemeSymbols.h"

#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>
#include <optional>

class QMimeData;
class QPushButton;
class QStackedWidget;

namespace pellox {

class FolderProblemBanner;
class GradientEmptyState;

// One board's row: its colour bar, its title, and a details line with the
// card count, the running and needs-you counts and the skills count.
class BoardListRow
{
public:
    BoardListRow(const PersistedBoard &board, BoardsViewModel::BoardRollup rollup, const QWidget *widget);
    static constexpr int kHeight = 40;
    void paint(QPainter &painter, const QRectF &rect) const;

private:
    const PersistedBoard &m_board;
    BoardsViewModel::BoardRollup m_rollup;
    const QWidget *m_widget;
};

class BoardListRowDelegate : public QStyledItemDelegate
{
public:
    BoardListRowDelegate(BoardsViewModel &boards, QObject *parent);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    static void paintUnreadable(QPainter &painter, const QStyleOptionViewItem &option, const QString &title);
    static void paintKeyboardRing(QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index);

    BoardsViewModel &m_boards;
};

// The list of boards, reordered by dragging a row.
class BoardRowsView : public QListView
{
    Q_OBJECT
public:
    explicit BoardRowsView(QWidget *parent = nullptr);
    // The row a drop at `position` lands before.
    int destinationAt(const QPoint &position) const;
    // Rows of this list dropped at `position` of the viewport go there
    // through the board model; false for anything else.
    bool dropRows(const QMimeData *mime, const QPoint &position);

protected:
    void dropEvent(QDropEvent *event) override;
};

// The sidebar in boards mode: "New board", then the boards or the empty state.
class BoardsSidebarList : public QWidget
{
    Q_OBJECT
public:
    explicit BoardsSidebarList(BoardsViewModel &boards, QWidget *parent = nullptr);

    void setSelectedBoardID(const std::optional<QUuid> &id);
    BoardListModel &model() { return m_model; }
    BoardRowsView *list() const { return m_list; }
    QPushButton *newBoardButton() const { return m_newBoard; }
    bool showsEmptyState() const;

Q_SIGNALS:
    void boardSelected(const QUuid &boardID);
    void newBoardRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    void read();

    BoardsViewModel &m_boards;
    BoardListModel m_model;
    SchemeSymbols m_symbols;
    std::optional<QUuid> m_selected;
    QPushButton *m_newBoard = nullptr;
    QStackedWidget *m_pages = nullptr;
    BoardRowsView *m_list = nullptr;
    GradientEmptyState *m_empty = nullptr;
    FolderProblemBanner *m_folderBanner = nullptr;
};

} // namespace pellox
