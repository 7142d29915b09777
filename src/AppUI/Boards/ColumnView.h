#pragma once

#include "AppModel/Boards/ColumnCardsModel.h"
#include "AppModel/Boards/ColumnDrop.h"
#include "AppModel/Boards/ColumnPresenter.h"
#include "AppUI/Boards/SchemeSymbols.h"

#include <QFrame>
#include <QListView>
#include <QPointer>
#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QToolButton;

namespace pellox {

class BoardDragAutoscroll;
class ColumnActionEditor;
class BoardsViewModel;
class CardChipDelegate;
class ColumnHeader;

namespace Kit {
class Pulse;
}

// The list of a column's shown cards: chips painted by the delegate, a click
// on the completion toggle toggles it, any other click opens the card, and
// each card drags its id. Drops go to the column. From the keyboard, Up and
// Down move between the cards, Return or Space opens the current one, the
// Menu key or Shift+F10 opens its menu beside it, and Ctrl+Shift with an
// arrow asks to move it (the drag's keyboard equivalent).
class CardListView : public QListView
{
    Q_OBJECT
public:
    explicit CardListView(QWidget *parent = nullptr);
    CardChipDelegate *chips() const;

Q_SIGNALS:
    void toggleRequested(const QUuid &cardID);
    void openRequested(const QUuid &cardID);
    void menuRequested(const QUuid &cardID, const QPoint &globalPos);
    // `direction`: Qt::Key_Left, Key_Right, Key_Up or Key_Down.
    void moveRequested(const QUuid &cardID, Qt::Key direction);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    // A press on a card that moves past the drag distance drags that card:
    // the list selects nothing, and the stock drag starts only from, and
    // carries only, the selection.
    void mouseMoveEvent(QMouseEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The current card's menu, at that card.
    void requestMenuOfCurrent();

    QPoint m_pressedAt;
    bool m_dragArmed = false;
};

// One column of the board canvas: its header (title or rename field,
// counts, action controls, toggles, add), the inline new-card field, the
// filter row, and the list of its shown cards. It is the drop target of
// cards and columns and reports drags to the canvas's auto-scroll.
class ColumnView : public QFrame
{
    Q_OBJECT
public:
    ColumnView(BoardsViewModel &boards, const PersistedBoard &board, const QUuid &columnID,
               BoardDragAutoscroll *autoscroll, QWidget *parent = nullptr);
    ~ColumnView() override;

    const QUuid &columnID() const { return m_columnID; }
    // The board as the canvas read it now; the column's rows follow it by row edits.
    void setBoard(const PersistedBoard &board);
    void setSearchQuery(const QString &query);
    // The view model's running state changed.
    void refreshRunning();

    const ColumnPresenter &presenter() const { return *m_presenter; }
    ColumnCardsModel &cards() { return m_cards; }
    CardListView *list() const { return m_list; }

    void startRename();
    void commitRename();
    void cancelRename();
    void startNewCard();
    void commitNewCard();
    void cancelNewCard();
    void toggleFilter();
    qsizetype fullIndex(qsizetype visible) const;
    // The keyboard's move of a shown card, through the same drop decisions
    // as a drag: Up or Down drops it on its neighbour's place in this
    // column, Left or Right asks the canvas for the column beside.
    void moveCardByKey(const QUuid &cardID, Qt::Key direction);
    // A card of another column dropped on this column from the keyboard: it
    // goes to the end, and the keyboard follows it here.
    void receiveCard(const QUuid &cardID);
    // The first control of the column that Tab reaches (in its header), now shown.
    QWidget *firstControl() const;

    bool renaming() const { return m_renaming; }
    bool addingCard() const { return m_addingCard; }
    bool filteringColumn() const { return m_filteringColumn; }
    bool editingAction() const { return m_editingAction; }
    bool dropTargeted() const { return m_dropTargeted; }
    std::optional<int> dropCardIndex() const { return m_dropCardIndex; }
    QLineEdit *renameField() const { return m_renameField; }
    QLineEdit *newCardField() const { return m_newCardField; }
    QLineEdit *filterField() const { return m_filterField; }

    // The column menu and the card menu, built for the state of this moment.
    QMenu *columnMenu(QWidget *parent);
    QMenu *cardMenu(const QUuid &cardID, QWidget *parent);
    // The column action sheet (the gear and the menu item), window-modal.
    ColumnActionEditor *presentActionEditor();
    ColumnActionEditor *actionEditor() const;
    // The delete confirmation, window-modal; answered through its buttons.
    QMessageBox *confirmDelete();

Q_SIGNALS:
    void openCard(const QUuid &cardID);
    void moveColumn(int delta);
    // The column action sheet is asked for (the gear or the menu item).
    void editActionRequested();
    // A card of this column is to move to the column `delta` places away.
    void moveCardAcross(const QUuid &cardID, int delta);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildHeader();
    QToolButton *symbolButton(const QString &name, const QString &symbol, ColorRole role, QWidget *parent);
    void readPresenter();
    void readHeader();
    // The shown card under a point of this view, or none over the column itself.
    std::optional<int> cardRowAt(const QPoint &position) const;
    void hover(std::optional<int> row, bool overColumn, const QPointF &position);
    // Once the card moved by the keyboard shows in this column: the
    // keyboard on it, and a screen reader told where it now stands.
    void takeFollowedCard();

    BoardsViewModel &m_boards;
    PersistedBoard m_board;
    QUuid m_columnID;
    QPointer<BoardDragAutoscroll> m_autoscroll;
    QString m_searchQuery;
    std::unique_ptr<ColumnPresenter> m_presenter;
    ColumnCardsModel m_cards;

    bool m_renaming = false;
    bool m_addingCard = false;
    bool m_filteringColumn = false;
    bool m_editingAction = false;
    bool m_dropTargeted = false;
    std::optional<int> m_dropCardIndex;
    QPointer<ColumnActionEditor> m_actionEditor;
    std::optional<QUuid> m_followedCard;

    ColumnHeader *m_header = nullptr;
    QLabel *m_title = nullptr;
    QLineEdit *m_renameField = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_done = nullptr;
    QToolButton *m_gear = nullptr;
    QToolButton *m_run = nullptr;
    QLabel *m_runningMark = nullptr;
    QToolButton *m_eye = nullptr;
    QToolButton *m_filterToggle = nullptr;
    QToolButton *m_add = nullptr;
    QToolButton *m_confirmRename = nullptr;
    QToolButton *m_cancelRename = nullptr;
    QLineEdit *m_newCardField = nullptr;
    QWidget *m_filterRow = nullptr;
    QLineEdit *m_filterField = nullptr;
    QToolButton *m_clearFilter = nullptr;
    QLabel *m_noMatches = nullptr;
    CardListView *m_list = nullptr;
    Kit::Pulse *m_pulse = nullptr;
    Kit::Pulse *m_runningPulse = nullptr;
    SchemeSymbols m_symbols;
};

} // namespace pellox
