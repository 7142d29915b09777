#pragma once

#include "AppUI/Boards/SchemeSymbols.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <optional>

class QDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace pellox {

class AddColumnTile;
class BoardDragAutoscroll;
class BoardFeedbackToasts;
class BoardsViewModel;
class ClipViewScout;
class ColumnView;
class GradientEmptyState;
class WorkspaceClock;

// The card whose sheet is open.
struct CardSelection {
    QUuid id;
    bool operator==(const CardSelection &) const = default;
};

// The detail pane in boards mode: the selected board's header with its
// search, linked folders, skills and settings, and its columns side by side
// in a horizontal scroller ending with the add-column tile; or the empty
// state when no board is selected or the selected one is gone.
class BoardCanvasView : public QWidget
{
    Q_OBJECT
public:
    // `clock`: the auto-scroll's clock; none, the system's.
    explicit BoardCanvasView(BoardsViewModel &boards, QWidget *parent = nullptr, WorkspaceClock *clock = nullptr);
    ~BoardCanvasView() override;

    void setSelectedBoardID(const std::optional<QUuid> &id);
    // The view shown again: no card open, an empty search, a new auto-scroll
    // context and the board settings closed.
    void startAfresh();
    const std::optional<QUuid> &selectedBoardID() const { return m_selectedBoardID; }

    QString searchQuery() const;
    void setSearchQuery(const QString &query);
    const std::optional<CardSelection> &openCard() const { return m_openCard; }
    bool showBoardSettings() const { return m_showBoardSettings; }

    // The columns shown, left to right.
    QList<ColumnView *> columns() const;
    ColumnView *column(const QUuid &columnID) const;
    AddColumnTile *addColumnTile() const { return m_tile; }
    BoardDragAutoscroll &autoscroll() const { return *m_autoscroll; }
    QScrollArea *scroller() const { return m_scroller; }
    bool showsEmptyState() const;
    BoardFeedbackToasts *toasts() const { return m_toasts; }
    QDialog *settingsSheet() const;
    // The keyboard to the board's header (its first control), as after the
    // board was made.
    void focusHeader();

Q_SIGNALS:
    // The card sheet's open-session action: the main window shows that session.
    void openSession(const QUuid &sessionID);

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildBoardPage();
    void readBoard();
    void forgetViewState();
    void readSearchCount();
    void readRunning();
    void presentCard(const QUuid &cardID);
    void presentSettings();

    BoardsViewModel &m_boards;
    std::optional<QUuid> m_selectedBoardID;
    bool m_hasSelected = false;
    std::optional<CardSelection> m_openCard;
    bool m_showBoardSettings = false;

    QStackedWidget *m_pages = nullptr;
    GradientEmptyState *m_empty = nullptr;
    QWidget *m_boardPage = nullptr;
    QWidget *m_dot = nullptr;
    QLabel *m_title = nullptr;
    QLineEdit *m_search = nullptr;
    QLabel *m_searchCount = nullptr;
    QToolButton *m_clearSearch = nullptr;
    QLabel *m_folders = nullptr;
    QToolButton *m_skills = nullptr;
    QToolButton *m_settings = nullptr;
    QScrollArea *m_scroller = nullptr;
    QWidget *m_row = nullptr;
    QHBoxLayout *m_rowLayout = nullptr;
    ClipViewScout *m_scout = nullptr;
    AddColumnTile *m_tile = nullptr;
    QHash<QUuid, ColumnView *> m_columns;
    QList<QUuid> m_columnOrder;
    BoardDragAutoscroll *m_autoscroll = nullptr;
    BoardFeedbackToasts *m_toasts = nullptr;
    QPointer<QDialog> m_cardSheet;
    QPointer<QDialog> m_settingsSheet;
    SchemeSymbols m_symbols;
};

} // namespace pellox
