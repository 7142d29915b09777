#pragma once

#include "AppUI/Boards/SchemeSymbols.h"

#include <QUuid>
#include <QWidget>

class QLineEdit;
class QToolButton;
class QPushButton;

namespace pellox {

class BoardsViewModel;

// The last item of a board's row of columns: an "Add column" button that
// turns into a name field with confirm and cancel buttons.
class AddColumnTile : public QWidget
{
    Q_OBJECT
public:
    AddColumnTile(BoardsViewModel &boards, const QUuid &boardID, QWidget *parent = nullptr);

    void setBoardID(const QUuid &boardID) { m_boardID = boardID; }
    bool adding() const { return m_adding; }
    QLineEdit *field() const { return m_field; }
    QPushButton *addButton() const { return m_button; }
    QToolButton *confirmButton() const { return m_confirm; }

    void startAdding();
    void commit();
    void cancel();

Q_SIGNALS:
    // A column was added, and shows; the keyboard goes there before the field hides.
    void columnAdded(const QUuid &columnID);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void read();

    BoardsViewModel &m_boards;
    QUuid m_boardID;
    bool m_adding = false;
    QPushButton *m_button = nullptr;
    QWidget *m_editor = nullptr;
    QLineEdit *m_field = nullptr;
    QToolButton *m_confirm = nullptr;
    QToolButton *m_cancel = nullptr;
    SchemeSymbols m_symbols;
};

} // namespace pellox
