/*
 * Shows a long text as many short blocks and takes the extra breaks out again when a selection is
 * copied. The untouched string is kept beside the document, and the window's copy button uses that
 * string. A selection goes through textBetween() instead, which tells a cut from a real line end
 * by the user state setWholeText() left on the block.
 */
#include "AppUI/Kit/WholeTextView.h"

#include "AppUI/Kit/TextStyle.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// A block that goes on the line of the block before it.
constexpr int continuedLine = 1;

} // namespace

WholeTextView::WholeTextView(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFont(Kit::font(Kit::TextStyle::body));
    setObjectName(u"wholeTextView"_s);
    setAccessibleName(u"Whole text"_s);
}

void WholeTextView::setWholeText(const QString &text)
{
    m_text = text;
    QString shown;
    shown.reserve(text.size() + text.size() / pieceLength + 1);
    // Holds block numbers counted from 0, in rising order, which lets one walk over the document
    // mark them all.
    QList<qsizetype> continued; // the shown blocks that carry on a line
    qsizetype block = 0;
    qsizetype from = 0;
    while (from <= text.size()) {
        qsizetype feed = text.indexOf(u'\n', from);
        if (feed < 0)
            feed = text.size();
        // One line, in pieces; never between the halves of a surrogate pair.
        qsizetype at = from;
        // A line of 2500 characters becomes pieces of 1000, 1000 and 500; one of exactly 1000
        // stays whole.
        while (feed - at > pieceLength) {
            qsizetype cut = at + pieceLength;
            // Stepping back one makes this piece 999 long and moves the whole pair to the next.
            if (text[cut - 1].isHighSurrogate())
                --cut;
            shown += QStringView(text).sliced(at, cut - at);
            shown += u'\n';
            continued.append(++block);
            at = cut;
        }
        shown += QStringView(text).sliced(at, feed - at);
        // Tested after the append, so a text ending in a line feed takes one more turn and keeps
        // its empty last line; an empty text takes one turn.
        if (feed == text.size())
            break;
        shown += u'\n';
        ++block;
        from = feed + 1;
    }
    // The blocks must exist before they can be marked, and setting the text replaces them all.
    setPlainText(shown);
    qsizetype next = 0;
    qsizetype index = 0;
    for (QTextBlock b = document()->begin(); b.isValid() && next < continued.size(); b = b.next(), ++index) {
        if (index == continued[next]) {
            b.setUserState(continuedLine);
            ++next;
        }
    }
}

QString WholeTextView::textBetween(int from, int to) const
{
    if (to < from)
        std::swap(from, to);
    QString out;
    for (QTextBlock b = document()->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
        // A break is added only between blocks inside the range, never before the first. A line
        // cut in two thus comes back as one, while two real lines keep their line feed.
        if (b.position() > from && b.userState() != continuedLine)
            out += u'\n';
        const int start = std::max(0, from - b.position());
        // The block's length counts its separator, hence the one less.
        const int stop = std::min(b.length() - 1, to - b.position());
        if (stop > start)
            out += b.text().mid(start, stop - start);
    }
    return out;
}

// Qt calls this for copying and dragging. The cursor's positions count the added breaks, so they
// fit the document and not m_text.
QMimeData *WholeTextView::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto *data = new QMimeData;
    data->setText(textBetween(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

WholeTextWindow::WholeTextWindow(const QString &title, const QString &text, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(title);
    auto *column = new QVBoxLayout(this);
    m_view = new WholeTextView(this);
    m_view->setWholeText(text);
    column->addWidget(m_view, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    m_copy = new QPushButton(u"Copy All"_s, this);
    connect(m_copy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(m_view->wholeText()); });
    row->addWidget(m_copy);
    column->addLayout(row);
    resize(760, 640);
}

QString WholeTextWindow::linkLabel(const QString &text)
{
    // Counted in UTF-8 bytes, not characters. Kilobytes round up, so 1025 bytes read as 2 KB;
    // 1572864 bytes read as 1.5 MB.
    const qint64 bytes = text.toUtf8().size();
    const QString size = bytes >= 1024 * 1024 ? u"%1 MB"_s.arg(double(bytes) / (1024 * 1024), 0, 'f', 1)
                                              : u"%1 KB"_s.arg((bytes + 1023) / 1024);
    return u"Show all (%1)"_s.arg(size);
}

QFont WholeTextWindow::linkFont()
{
    return Kit::font(Kit::TextStyle::callout, QFont::DemiBold);
}

WholeTextWindow *WholeTextWindow::open(const QString &title, const QString &text, const QWidget *anchor)
{
    auto *window = new WholeTextWindow(title, text, anchor ? anchor->window() : nullptr);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Centred over the window it opens from, wholly on that window's screen.
    if (const QWidget *over = anchor ? anchor->window() : nullptr) {
        QRect frame(QPoint(), window->size());
        frame.moveCenter(over->frameGeometry().center());
        if (const QScreen *screen = over->screen()) {
            const QRect area = screen->availableGeometry();
            // Shrinking comes first: a frame larger than the area would put the upper limit of
            // std::clamp below the lower one. The + 1 is there because QRect's right() is left() +
            // width() - 1.
            frame.setSize(frame.size().boundedTo(area.size()));
            frame.moveLeft(std::clamp(frame.left(), area.left(), area.right() - frame.width() + 1));
            frame.moveTop(std::clamp(frame.top(), area.top(), area.bottom() - frame.height() + 1));
        }
        window->setGeometry(frame);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

} // namespace pellox
