/*
 * Shows either a flat button or an inline name editor, and asks the boards model for a new column
 * when a name is confirmed. The flag m_adding says which of the two is up: startAdding, commit and
 * cancel set it and then call read, which brings the widgets in line. The column's own view is not
 * made here; its id goes out through columnAdded.
 */
#include "AppUI/Boards/AddColumnTile.h"

#include "AppModel/Boards/BoardsViewModel.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Watches the name field for Escape. The tile is its parent, so the filter is destroyed with it
// and the plain pointer does not outlive the tile.
class EscapeCancels : public QObject
{
public:
    EscapeCancels(AddColumnTile *tile) : QObject(tile), m_tile(tile) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            m_tile->cancel();
            // Swallows the key, so that neither the field nor a widget around the tile acts on the
            // same Escape.
            return true;
        }
        return false;
    }

private:
    AddColumnTile *m_tile;
};

} // namespace

AddColumnTile::AddColumnTile(BoardsViewModel &boards, const QUuid &boardID, QWidget *parent)
    : QWidget(parent), m_boards(boards), m_boardID(boardID)
{
    setObjectName(u"AddColumnTile"_s);
    setFixedWidth(300);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);

    m_button = new QPushButton(u"Add column"_s, this);
    m_symbols.set(m_button, u"plus"_s, ColorRole::secondary);
    m_button->setObjectName(u"addColumnButton"_s);
    m_button->setFlat(true);
    m_button->setFont(Kit::font(Kit::TextStyle::subheadline));
    m_button->setToolTip(u"Add a column at the end of the board"_s);
    m_button->setStyleSheet(u"QPushButton { border: none; background: transparent; padding: 12px 0; color: %1; }"_s.arg(
        Kit::color(ColorRole::secondary, this).name(QColor::HexArgb)));
    connect(m_button, &QPushButton::clicked, this, &AddColumnTile::startAdding);
    stack->addWidget(m_button);

    m_editor = new QWidget(this);
    auto *row = new QHBoxLayout(m_editor);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(5);
    m_field = new QLineEdit(m_editor);
    m_field->setObjectName(u"newColumnField"_s);
    m_field->setPlaceholderText(u"Column name"_s);
    m_field->setFont(Kit::font(Kit::TextStyle::subheadline));
    m_field->installEventFilter(new EscapeCancels(this));
    connect(m_field, &QLineEdit::returnPressed, this, &AddColumnTile::commit);
    // Each edit runs read again, which keeps the confirm button in step with the text.
    connect(m_field, &QLineEdit::textChanged, this, &AddColumnTile::read);
    row->addWidget(m_field, 1);
    m_confirm = new QToolButton(m_editor);
    m_confirm->setObjectName(u"confirmNewColumn"_s);
    m_confirm->setAutoRaise(true);
    m_symbols.set(m_confirm, u"checkmark.circle.fill"_s, ColorRole::green);
    connect(m_confirm, &QToolButton::clicked, this, &AddColumnTile::commit);
    row->addWidget(m_confirm);
    m_cancel = new QToolButton(m_editor);
    m_cancel->setObjectName(u"cancelNewColumn"_s);
    m_cancel->setAutoRaise(true);
    m_symbols.set(m_cancel, u"xmark.circle.fill"_s, ColorRole::secondary);
    connect(m_cancel, &QToolButton::clicked, this, &AddColumnTile::cancel);
    row->addWidget(m_cancel);
    stack->addWidget(m_editor);
    // Sets the first state: button shown, editor hidden, confirm disabled.
    read();
}

void AddColumnTile::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        m_symbols.refresh(this);
}

void AddColumnTile::startAdding()
{
    m_field->clear();
    m_adding = true;
    read();
    // Comes after read, because the field sits in a hidden editor until then.
    m_field->setFocus();
}

void AddColumnTile::commit()
{
    // A blank name, or a board that has left the cache, leaves the editor open as typed.
    const std::optional<QUuid> added = m_boards.addColumn(m_boardID, m_field->text());
    if (!added)
        return;
    // Sent while the field still shows: hiding a field that has the focus makes Qt move the
    // keyboard to another widget on its own.
    Q_EMIT columnAdded(*added);
    m_field->clear();
    m_adding = false;
    read();
}

void AddColumnTile::cancel()
{
    m_field->clear();
    m_adding = false;
    read();
}

// Derives visibility and enabling from m_adding and the text, so it can be called at any time. A
// name of spaces trims to nothing and leaves the confirm button disabled.
void AddColumnTile::read()
{
    m_button->setVisible(!m_adding);
    m_editor->setVisible(m_adding);
    m_confirm->setEnabled(!m_field->text().trimmed().isEmpty());
}

void AddColumnTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Kit::color(ColorRole::quaternary, this));
    pen.setWidthF(1.5);
    // Qt counts dashes in pen widths, so dividing by 1.5 gives dashes of 5 and gaps of 4 pixels.
    pen.setDashPattern({5 / 1.5, 4 / 1.5});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Inset by half the pen width, so the stroke is not clipped: on a 300 wide tile the path runs
    // from 0.75 to 299.25 and the stroke covers 0 to 300.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
}

} // namespace pellox
