/*
 * Builds the cards on which a user answers one question or a list of them. Each card keeps its
 * answers in a state object, and its child widgets are just a view of it: choosing an option
 * changes the state and rebuilds all rows, while typing writes to the state and updates the
 * buttons without a rebuild, so the field and its cursor survive. The shared frame supplies the
 * column, the header and a Return shortcut that presses the current Send button. Whichever way an
 * answer is given, it passes through submit(), which calls the callback once at the most.
 */
#include "AppUI/SessionPane/QuestionCards.h"

#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace pellox {

using SessionPane::QuestionCardState;
using SessionPane::QuestionsCardState;
using Kind = UserQuestion::Kind;

namespace {

constexpr int optionPadH = 10;
constexpr int optionPadV = 6;
constexpr int optionGap = 8;
constexpr int customIndent = 22;

QString singleSymbol(bool on)
{
    return on ? u"largecircle.fill.circle"_s : u"circle"_s;
}
QString multiSymbol(bool on)
{
    return on ? u"checkmark.square.fill"_s : u"square"_s;
}

// A rounded-border field; one with a submit action takes Return itself.
class AnswerField : public QLineEdit
{
public:
    // With submits set, Return in the field raises returnPressed for its owner; without it, Return
    // goes to the card's shortcut.
    AnswerField(const QString &placeholder, bool submits, QWidget *parent) : QLineEdit(parent), m_submits(submits)
    {
        setObjectName(u"questionField"_s);
        setPlaceholderText(placeholder);
    }

protected:
    bool event(QEvent *event) override
    {
        // Qt offers a key as ShortcutOverride before it tries shortcuts. Accepting it here makes
        // the key arrive as an ordinary key press, so QLineEdit emits returnPressed. Otherwise the
        // card's Return shortcut would take it first.
        if (m_submits && event->type() == QEvent::ShortcutOverride) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                event->accept();
                return true;
            }
        }
        return QLineEdit::event(event);
    }

private:
    bool m_submits;
};

QPushButton *skipButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(u"questionSkip"_s);
    button->setToolTip(SessionPane::skipHelp.toString());
    // An auto-default button is pressed by Return while it has the focus; with this off, Return in
    // the card is left to Send.
    button->setAutoDefault(false);
    return button;
}

// The object name matters beyond styling: the custom field's handler compares it before changing
// the button. The caller sets the enabled state and m_defaultSend.
QPushButton *sendButton(QWidget *parent)
{
    auto *button = new QPushButton(u"Send"_s, parent);
    button->setObjectName(u"questionSend"_s);
    button->setAutoDefault(false);
    button->setDefault(true);
    return button;
}

// The row has no parent yet; the caller must hand it to a widget or another layout, which then
// owns it.
QHBoxLayout *plainRow(int spacing)
{
    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

// A one-point line in the separator colour of the scheme it is painted in.
class CardDivider : public QWidget
{
public:
    explicit CardDivider(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Kit::color(ColorRole::separator, this)); }
};

// The number of questions on an indigo capsule.
class CountBadge : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // This painter must end before QLabel opens its own, as a widget takes one active
            // painter at a time. The inner block sees to that.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            Kit::paintCapsule(painter, QRectF(rect()), Kit::color(ColorRole::indigo, this, 0.15));
        }
        QLabel::paintEvent(event);
    }
};

// Waits for the event loop, when the rebuild is over and the field has its final parent; being
// moved to another parent would cost it the focus. The field is the timer's context, so nothing
// runs if it is deleted before then.
void focusLater(QLineEdit *field)
{
    QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
}

} // namespace

// The on state and the symbol are fixed at construction. A click does not alter the row; the card
// changes its state and makes new rows.
QuestionOptionRow::QuestionOptionRow(const QString &label, bool on, const QString &symbol, QWidget *parent)
    : QAbstractButton(parent), m_on(on), m_symbol(symbol)
{
    setObjectName(u"questionOption"_s);
    setText(label);
    setFont(Kit::font(Kit::TextStyle::body));
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab, but a click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize QuestionOptionRow::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The width for the whole label on one line, without wrapping.
    return {metrics.horizontalAdvance(text()) + metrics.height() + optionGap + 2 * optionPadH,
            metrics.height() + 2 * optionPadV};
}

int QuestionOptionRow::heightForWidth(int width) const
{
    const QFontMetrics metrics(font());
    // For a width of 200 and a font height of 16 the text gets 200 - 20 - 16 - 8 = 156; a label of
    // two lines, 32 high, then makes the row 32 + 12 = 44. The floor of 20 keeps the width
    // positive in a very narrow row.
    const int textWidth = std::max(20, width - 2 * optionPadH - metrics.height() - optionGap);
    const QRect bounds = metrics.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, text());
    return std::max(metrics.height(), bounds.height()) + 2 * optionPadV;
}

void QuestionOptionRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = m_on ? Kit::color(ColorRole::indigo, this, 0.12) : Kit::color(ColorRole::secondary, this, 0.06);
    // A pressed row shows its fill slightly darker.
    Kit::paintCard(painter, QRectF(rect()), isDown() ? fill.darker(110) : fill, 8);
    const QFontMetrics metrics(font());
    const int side = metrics.height() - 2;
    const QColor symbolColor = m_on ? Kit::color(ColorRole::indigo, this) : Kit::color(ColorRole::secondary, this);
    painter.drawPixmap(optionPadH, (height() - side) / 2, Kit::icon(m_symbol, symbolColor, side, devicePixelRatioF()));
    // The symbol is 2 smaller than the font height used for measuring, so the text has 2 pixels
    // more here than heightForWidth assumed and does not wrap into more lines than it counted.
    const int x = optionPadH + side + optionGap;
    painter.setFont(font());
    painter.setPen(Kit::color(ColorRole::primary, this));
    painter.drawText(QRect(x, optionPadV, width() - x - optionPadH, height() - 2 * optionPadV),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text());
}

QuestionCardFrame::QuestionCardFrame(QWidget *parent) : QWidget(parent)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(14, 10, 14, 10);
    // Return presses the card's Send, unless a field that submits takes it.
    m_return = new QShortcut(this);
    m_return->setKeys({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    m_return->setObjectName(u"questionDefault"_s);
    // Works only while the focus is in this card, so Return elsewhere in the window is not taken.
    m_return->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_return, &QShortcut::activated, this, [this] {
        if (m_defaultSend && m_defaultSend->isEnabled())
            m_defaultSend->click();
    });
}

// Lets the owner switch the card's Return off without touching the Send button, which can still be
// clicked.
void QuestionCardFrame::setReturnAllowed(bool allowed)
{
    m_returnAllowed = allowed;
    readReturn();
}

// Has to run whenever Send is replaced, enabled or disabled, as nothing else keeps the shortcut in
// step. Disabled, the shortcut leaves Return to whatever has the focus.
void QuestionCardFrame::readReturn()
{
    m_return->setEnabled(m_returnAllowed && m_defaultSend && m_defaultSend->isEnabled());
}

void QuestionCardFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Kit::color(ColorRole::indigo, this, 0.10));
    // A stronger line along the top edge, drawn over the fill.
    painter.fillRect(QRect(0, 0, width(), 1), Kit::color(ColorRole::indigo, this, 0.35));
}

// Returns the header without adding it to the column; that is the caller's part. The trailing
// widget may come without a parent, as it is adopted here. Null means there is none.
QWidget *QuestionCardFrame::header(const QString &title, bool wraps, QWidget *trailing)
{
    auto *header = new QWidget(this);
    header->setObjectName(u"questionHeader"_s);
    QHBoxLayout *row = plainRow(8);
    header->setLayout(row);
    auto *symbol = new QLabel(header);
    const QFont font = Kit::font(Kit::TextStyle::callout, QFont::DemiBold);
    const int side = QFontMetrics(font).height();
    symbol->setPixmap(Kit::icon(u"questionmark.bubble.fill"_s, Kit::color(ColorRole::indigo, this), side,
                                devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignTop);
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto *text = new QLabel(title, header);
    text->setObjectName(u"questionTitle"_s);
    // The title is shown as written; markup in a question is not interpreted.
    text->setTextFormat(Qt::PlainText);
    text->setFont(font);
    text->setWordWrap(wraps);
    row->addWidget(text, 1);
    row->addSpacing(8);
    if (trailing) {
        trailing->setParent(header);
        row->addWidget(trailing, 0, Qt::AlignTop);
    }
    return header;
}

// Empties the column before a rebuild. It looks at the widgets directly in the column, so cards
// must add rows as widgets: the contents of a bare layout added there would not be removed.
void QuestionCardFrame::clearRows()
{
    while (QLayoutItem *item = m_column->takeAt(0)) {
        // Later: the row may hold the button whose click rebuilt the card.
        if (QWidget *widget = item->widget()) {
            // Deletion waits for the event loop, so without hiding, the old rows would still be
            // seen beside the new ones.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands the item over to the caller, and deleting it does not delete the widget.
        delete item;
    }
    // The old Send is on its way out. The rebuild sets a new one if the card has one, and must
    // call readReturn() at its end.
    m_defaultSend = nullptr;
}

QuestionCard::QuestionCard(const UserQuestion &question, std::function<void(const UserAnswer &)> onSubmit,
                           QWidget *parent)
    : QuestionCardFrame(parent), m_state(question), m_onSubmit(std::move(onSubmit))
{
    setObjectName(u"QuestionCard"_s);
    column()->setSpacing(10);
    rebuild();
}

void QuestionCard::submit(const UserAnswer &answer)
{
    // One answer per card: a second press while the card leaves does nothing.
    if (m_submitted)
        return;
    // Set before the callback, so a call that comes back here while it runs is ignored too.
    m_submitted = true;
    m_onSubmit(answer);
}

// Builds the "other" option and, while it is on, the field beneath it. For a single choice the
// field has a Send of its own and answers at once. For a multiple choice it only records text, and
// the Send in the footer submits it with the ticked options.
QWidget *QuestionCard::customRow(QWidget *parent)
{
    auto *block = new QWidget(parent);
    block->setObjectName(u"customBlock"_s);
    auto *blockColumn = new QVBoxLayout(block);
    blockColumn->setContentsMargins(0, 0, 0, 0);
    blockColumn->setSpacing(6);
    auto *other = new QuestionOptionRow(SessionPane::otherOption.toString(), m_state.customOn,
                                        singleSymbol(m_state.customOn), block);
    other->setObjectName(u"questionOther"_s);
    connect(other, &QAbstractButton::clicked, this, [this] {
        m_state.toggleCustom();
        rebuild();
    });
    blockColumn->addWidget(other);
    // While it is off there is no field, and for a single choice no Send either, so Return has
    // nothing to press.
    if (!m_state.customOn)
        return block;
    const bool single = m_state.question.kind == Kind::select;
    auto *fieldRow = new QWidget(block);
    QHBoxLayout *row = plainRow(8);
    row->setContentsMargins(customIndent, 0, 0, 0);
    fieldRow->setLayout(row);
    auto *field = new AnswerField(SessionPane::customPlaceholder.toString(), single, fieldRow);
    field->setObjectName(u"customField"_s);
    // Puts the typed text back after a rebuild. setText does not raise textEdited, so this does
    // not run the handler below.
    field->setText(m_state.customText);
    row->addWidget(field, 1);
    QPushButton *send = nullptr;
    if (single) {
        send = sendButton(fieldRow);
        send->setEnabled(m_state.customSendEnabled());
        row->addWidget(send);
        // Return outside the field, for example on an option row, then presses this Send as well.
        m_defaultSend = send;
        connect(send, &QPushButton::clicked, this, [this] { submit(m_state.customAnswer()); });
        connect(field, &QLineEdit::returnPressed, this, [this] { submit(m_state.customAnswer()); });
    }
    // The text can decide whether Send is allowed, so the button is read again at each edit. In a
    // multiple choice the footer's Send is made after this row, which is why it is found through
    // m_defaultSend when typing happens and not captured here.
    connect(field, &QLineEdit::textEdited, this, [this, send](const QString &text) {
        m_state.customText = text;
        if (send)
            send->setEnabled(m_state.customSendEnabled());
        if (m_defaultSend && m_defaultSend->objectName() == u"questionSend"_s && !send)
            m_defaultSend->setEnabled(m_state.hasMultiSelection());
        readReturn();
    });
    blockColumn->addWidget(fieldRow);
    // A rebuild makes a new field, so the focus must be given again each time the state asks for
    // it.
    if (m_state.fieldFocused)
        focusLater(field);
    return block;
}

// Throws the rows away and makes them again from m_state. It may run from a click on one of those
// rows, which is possible because clearRows() delays their deletion.
void QuestionCard::rebuild()
{
    clearRows();
    const UserQuestion &question = m_state.question;
    column()->addWidget(header(question.prompt, true, nullptr));
    auto *content = new QWidget(this);
    content->setObjectName(u"questionContent"_s);
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(6);
    switch (question.kind) {
    case Kind::text: {
        QHBoxLayout *row = plainRow(8);
        // This field submits by itself, so Return reaches returnPressed and not the card's
        // shortcut.
        auto *field = new AnswerField(SessionPane::answerFieldPlaceholder(question), true, content);
        field->setText(m_state.textInput);
        row->addWidget(field, 1);
        QPushButton *skip = skipButton(SessionPane::singleSkipTitle.toString(), content);
        row->addWidget(skip);
        QPushButton *send = sendButton(content);
        send->setEnabled(m_state.textSendEnabled());
        row->addWidget(send);
        m_defaultSend = send;
        contentColumn->addLayout(row);
        // Stores the text first, as textSendEnabled() judges the stored one, and only then brings
        // the shortcut in line with the button.
        connect(field, &QLineEdit::textEdited, this, [this, send](const QString &text) {
            m_state.textInput = text;
            send->setEnabled(m_state.textSendEnabled());
            readReturn();
        });
        connect(field, &QLineEdit::returnPressed, this, [this] { submit(m_state.textAnswer()); });
        connect(send, &QPushButton::clicked, this, [this] { submit(m_state.textAnswer()); });
        // Skipping also counts as the one answer: it sends a cancelled answer, and later presses
        // do nothing.
        connect(skip, &QPushButton::clicked, this, [this] { submit(UserAnswer::cancelledAnswer()); });
        if (m_state.fieldFocused)
            focusLater(field);
        break;
    }
    case Kind::select:
    case Kind::multiselect: {
        const bool single = question.kind == Kind::select;
        for (int i = 0; i < question.options.size(); ++i) {
            // A single choice is sent by the click itself, so its rows are never drawn as chosen.
            // In a multiple choice a click only ticks the option, and Send finishes it.
            const bool on = !single && m_state.selected.contains(i);
            auto *option = new QuestionOptionRow(question.options[i], on, single ? singleSymbol(false) : multiSymbol(on),
                                                 content);
            contentColumn->addWidget(option);
            connect(option, &QAbstractButton::clicked, this, [this, i, single] {
                if (single) {
                    submit(m_state.optionAnswer(i));
                    return;
                }
                m_state.toggle(i);
                rebuild();
            });
        }
        if (question.allowCustom)
            contentColumn->addWidget(customRow(content));
        QHBoxLayout *footer = plainRow(8);
        footer->addStretch(1);
        QPushButton *skip = skipButton(SessionPane::singleSkipTitle.toString(), content);
        connect(skip, &QPushButton::clicked, this, [this] { submit(UserAnswer::cancelledAnswer()); });
        footer->addWidget(skip);
        // A single choice gets no Send here; its only one is beside the custom field.
        if (!single) {
            QPushButton *send = sendButton(content);
            send->setEnabled(m_state.hasMultiSelection());
            connect(send, &QPushButton::clicked, this, [this] { submit(m_state.multiAnswer()); });
            footer->addWidget(send);
            m_defaultSend = send;
        }
        contentColumn->addLayout(footer);
        break;
    }
    }
    column()->addWidget(content);
    // Comes after m_defaultSend has been settled for every kind of question, so the shortcut
    // follows the button now on show.
    readReturn();
}

QuestionsCard::QuestionsCard(const QList<UserQuestion> &questions,
                             std::function<void(const QList<UserAnswer> &)> onSubmit, QWidget *parent)
    : QuestionCardFrame(parent), m_state(questions), m_onSubmit(std::move(onSubmit))
{
    setObjectName(u"QuestionsCard"_s);
    column()->setSpacing(12);
    rebuild();
}

void QuestionsCard::submit(const QList<UserAnswer> &answers)
{
    if (m_submitted)
        return;
    // Set first, so that the callback cannot cause a second answer from within.
    m_submitted = true;
    m_onSubmit(answers);
}

// One answered question is enough to enable Send; the others may be left open. The shortcut is
// read afterwards because it depends on the button's state.
void QuestionsCard::readSend()
{
    if (m_send)
        m_send->setEnabled(m_state.hasAnyAnswer());
    readReturn();
}

// Builds one question's rows from its draft. Nothing here submits: a choice or an edit changes the
// draft at this index, and the footer sends all questions together.
QWidget *QuestionsCard::questionBlock(int index, QWidget *parent)
{
    const UserQuestion &question = m_state.questions[index];
    auto *block = new QWidget(parent);
    block->setObjectName(u"questionBlock"_s);
    auto *blockColumn = new QVBoxLayout(block);
    blockColumn->setContentsMargins(0, 0, 0, 0);
    blockColumn->setSpacing(6);
    auto *prompt = new QLabel(question.prompt, block);
    prompt->setObjectName(u"questionPrompt"_s);
    prompt->setTextFormat(Qt::PlainText);
    prompt->setWordWrap(true);
    prompt->setFont(Kit::font(Kit::TextStyle::subheadline, QFont::Medium));
    blockColumn->addWidget(prompt);
    // Makes a field that records each edit through the given store function and then reads Send
    // again. It does not submit, so Return falls to the card's shortcut. The field starts as a
    // child of the block and is not yet in a layout; the caller adds it.
    const auto fieldFor = [&](const QString &placeholder, const QString &text, auto store) {
        auto *field = new AnswerField(placeholder, false, block);
        field->setText(text);
        connect(field, &QLineEdit::textEdited, this, [this, store](const QString &typed) {
            store(typed);
            readSend();
        });
        if (m_state.focusedField == index)
            focusLater(field);
        return field;
    };
    // This reference serves only while the block is built. The handlers, which run later, look the
    // draft up by index instead, so they do not depend on where the list keeps it.
    QuestionsCardState::Draft &draft = m_state.drafts[index];
    if (question.kind == Kind::text) {
        blockColumn->addWidget(fieldFor(SessionPane::answerFieldPlaceholder(question), draft.text,
                                        [this, index](const QString &typed) { m_state.drafts[index].text = typed; }));
        return block;
    }
    const bool single = question.kind == Kind::select;
    for (int i = 0; i < question.options.size(); ++i) {
        // Here a single choice does show its chosen option, because it stays open to change until
        // the whole card is sent.
        const bool on = m_state.isOn(index, i);
        auto *option = new QuestionOptionRow(question.options[i], on, single ? singleSymbol(on) : multiSymbol(on), block);
        connect(option, &QAbstractButton::clicked, this, [this, index, i, single] {
            if (single)
                m_state.selectOne(index, i);
            else
                m_state.toggle(index, i);
            // One choice can change how other rows look, so the whole card is made again, not just
            // the clicked row.
            rebuild();
        });
        blockColumn->addWidget(option);
    }
    if (!question.allowCustom)
        return block;
    auto *other = new QuestionOptionRow(SessionPane::otherOption.toString(), draft.customOn, singleSymbol(draft.customOn),
                                        block);
    other->setObjectName(u"questionOther"_s);
    connect(other, &QAbstractButton::clicked, this, [this, index] {
        m_state.toggleCustom(index);
        rebuild();
    });
    blockColumn->addWidget(other);
    if (draft.customOn) {
        QLineEdit *field = fieldFor(SessionPane::customPlaceholder.toString(), draft.customText,
                                    [this, index](const QString &typed) { m_state.drafts[index].customText = typed; });
        // Replaces the general field name, so the custom field can be told apart from a question's
        // own text field.
        field->setObjectName(u"customField"_s);
        auto *indented = new QWidget(block);
        QHBoxLayout *row = plainRow(0);
        row->setContentsMargins(customIndent, 0, 0, 0);
        indented->setLayout(row);
        // Moves the field from the block into the indented row. A focus set directly in fieldFor
        // would be lost by this, hence the delayed one.
        field->setParent(indented);
        row->addWidget(field);
        blockColumn->addWidget(indented);
    }
    return block;
}

void QuestionsCard::rebuild()
{
    clearRows();
    // Made without a parent; header() adopts it as the trailing widget.
    auto *count = new CountBadge(QString::number(m_state.questions.size()));
    count->setObjectName(u"questionCount"_s);
    count->setFont(Kit::font(Kit::TextStyle::caption, QFont::DemiBold));
    count->setForegroundRole(QPalette::PlaceholderText);
    count->setContentsMargins(7, 2, 7, 2);
    count->setAlignment(Qt::AlignCenter);
    column()->addWidget(header(SessionPane::questionsTitle.toString(), false, count));
    for (int i = 0; i < m_state.questions.size(); ++i) {
        // Dividers go between questions, so three questions get two.
        if (i > 0) {
            auto *divider = new CardDivider(this);
            column()->addWidget(divider);
        }
        column()->addWidget(questionBlock(i, this));
    }
    auto *footer = new QWidget(this);
    QHBoxLayout *row = plainRow(8);
    footer->setLayout(row);
    row->addStretch(1);
    QPushButton *skip = skipButton(SessionPane::allSkipTitle.toString(), footer);
    // Sends a list like the normal answer does, so the callback is called the same way for both.
    connect(skip, &QPushButton::clicked, this, [this] { submit(m_state.skippedAnswers()); });
    row->addWidget(skip);
    m_send = sendButton(footer);
    connect(m_send, &QPushButton::clicked, this, [this] { submit(m_state.allAnswers()); });
    row->addWidget(m_send);
    // Return presses this button from any field in the card, since none of them submits by itself.
    m_defaultSend = m_send;
    column()->addWidget(footer);
    // The new Send starts enabled, so its state has to be read from the answers already kept.
    readSend();
}

} // namespace pellox
