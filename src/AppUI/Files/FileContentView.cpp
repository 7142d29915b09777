/*
 * Shows a file as numbered, syntax-coloured text, or a notice when the reader gives no lines.
 * Every load takes a fresh request number on the GUI thread, then a pool thread reads the file and
 * builds a finished QTextDocument, which is moved back and swapped into the text view. The request
 * number ties these steps together: a result is applied when its number is still the latest, and
 * discarded otherwise. The text view keeps its own copy of the changed lines, because the shading
 * has to be rebuilt for every document it is given. Line numbers are painted by a side widget that
 * borrows the text view's block geometry, so the two must stay aligned vertically.
 */
#include "AppUI/Files/FileContentView.h"

#include "AppModel/Session/ByteCount.h"
#include "AppModel/Shell/RevealInFileManager.h"
#include "AppUI/Kit/Shapes.h"
#include "AppUI/Kit/ContentUnavailableView.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Spinner.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Transcript/SyntaxColors.h"

#include <QCoroFuture>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>
#include <QVariantAnimation>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Takes the family from the system's fixed-pitch font and just the point size from the Kit style,
// so code lines up in columns at the interface's text size.
QFont monospaced(Kit::TextStyle style)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(Kit::font(style).pointSizeF());
    return font;
}

// The gutter's line-number column: W of the file's line count, then 10 of
// spacing before the text.
constexpr int gutterSpacing = 10;
// Space left of the number column. With numbers 30 wide, the whole gutter is 10 + 30 + 10 = 50.
constexpr int rowPadding = 10;

} // namespace

// Passes its paint event to the text view, since firstVisibleBlock(), contentOffset() and
// blockBoundingGeometry() are protected members of QPlainTextEdit that a separate widget can't
// call.
class LineNumberGutter final : public QWidget
{
public:
    explicit LineNumberGutter(NumberedTextView *view) : QWidget(view), m_view(view) {}

protected:
    void paintEvent(QPaintEvent *event) override { m_view->paintGutter(event); }

private:
    NumberedTextView *m_view;
};

NumberedTextView::NumberedTextView(QWidget *parent) : QPlainTextEdit(parent), m_gutter(new LineNumberGutter(this))
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setFrameShape(QFrame::NoFrame);
    // FileContentView::loadIn reads this font back as the document's default font, so it has to be
    // set before the first load.
    setFont(monospaced(Kit::TextStyle::caption));
    // A non-zero dy means the text moved vertically, so the gutter's pixels are shifted along with
    // it. Otherwise just the strip beside the repainted text is redrawn; its y can be used
    // unchanged because gutter and viewport start at the same height.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect &rect, int dy) {
        if (dy != 0)
            m_gutter->scroll(0, dy);
        else
            m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
    });
    placeGutter();
    m_centre = new QVariantAnimation(this);
    m_centre->setObjectName(u"centreScroll"_s);
    m_centre->setDuration(350);
    m_centre->setEasingCurve(QEasingCurve::InOutCubic);
    // The animated value is a scroll bar position, not a pixel offset. setValue() doesn't emit
    // actionTriggered, so the animation's own steps don't trip the stop connected below.
    connect(m_centre, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { verticalScrollBar()->setValue(value.toInt()); });
    // The reader's own scrolling takes over from it.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, m_centre, &QVariantAnimation::stop);
}

int NumberedTextView::gutterWidth() const
{
    return FileContentReader::gutterWidth(blockCount());
}

// Must run again whenever the line count or the widget's size changes: going from 99 to 100 lines
// can widen the number column, and the text margin has to grow with it.
void NumberedTextView::placeGutter()
{
    const int width = rowPadding + gutterWidth() + gutterSpacing;
    setViewportMargins(width, 6, 0, 6);
    const QRect area = contentsRect();
    // Top inset 6 matches the viewport margin, and 12 is that inset at top and bottom together.
    // paintGutter draws in viewport coordinates, so a different inset here would shift the numbers
    // against their lines.
    m_gutter->setGeometry(area.left(), area.top() + 6, width, area.height() - 12);
}

void NumberedTextView::showDocument(QTextDocument *document)
{
    // A QPointer because setDocument() may itself destroy the document it replaces; the pointer is
    // then null and the old document isn't deleted twice.
    const QPointer<QTextDocument> previous = m_shown;
    // A new version of the file keeps the reader's place (and a scroll to its
    // change going).
    const int place = verticalScrollBar()->value();
    // Ownership passes to the view here. Parent and child must live in the same thread, which is
    // why the worker moves the document to the GUI thread first.
    document->setParent(this);
    setDocument(document);
    m_shown = document;
    if (previous)
        previous->deleteLater();
    // The old shading holds cursors into the previous document, so it is rebuilt from the stored
    // line numbers against the new one.
    setChangedLines(m_changed);
    placeGutter();
    // Comes last, once the new document has given the bar its range. The bar clamps the value, so
    // a file that became shorter ends up at its last position.
    verticalScrollBar()->setValue(place);
}

void NumberedTextView::setChangedLines(const QSet<qint64> &lines)
{
    // The full set is stored, including lines the current document lacks. A longer document shown
    // later can then shade them.
    m_changed = lines;
    QList<QTextEdit::ExtraSelection> shaded;
    const QColor green = Kit::color(ColorRole::green, this, 0.15);
    for (qint64 line : lines) {
        const QTextBlock block = document()->findBlockByNumber(int(line - 1));
        if (line < 1 || !block.isValid())
            continue;
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(block);
        selection.format.setBackground(green);
        // The cursor selects no text, so the background needs this property to cover the line, and
        // it also makes an empty line show as shaded.
        selection.format.setProperty(QTextFormat::FullWidthSelection, true);
        shaded.append(selection);
    }
    setExtraSelections(shaded);
    m_gutter->update();
}

void NumberedTextView::centreOnLine(qint64 line)
{
    const QTextBlock block = document()->findBlockByNumber(int(line - 1));
    if (line < 1 || !block.isValid())
        return;
    QScrollBar *bar = verticalScrollBar();
    // Read before the cursor moves, because both setTextCursor() and centerCursor() can scroll the
    // view.
    const int from = bar->value();
    m_centre->stop();
    setTextCursor(QTextCursor(block));
    centerCursor();
    const int to = bar->value();
    if (from == to || !Kit::animationsEnabled() || !window()->isVisible())
        return;
    // Where centring lands, reached by scrolling there; nothing is drawn
    // between the jump and the step back.
    bar->setValue(from);
    // If the view stood at 0 and centring landed on 120, the bar is back at 0 by now and runs from
    // 0 to 120. The early return above leaves it at 120 instead.
    m_centre->setStartValue(from);
    m_centre->setEndValue(to);
    m_centre->start();
}

void NumberedTextView::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    placeGutter();
}

void NumberedTextView::paintGutter(QPaintEvent *event)
{
    QPainter painter(m_gutter);
    // Same colour and opacity as the shading in setChangedLines, so a changed line reads as one
    // band across gutter and text.
    const QColor green = Kit::color(ColorRole::green, this, 0.15);
    painter.setFont(monospaced(Kit::TextStyle::caption2));
    painter.setPen(Kit::color(ColorRole::secondary, this, 0.7));
    const int numberWidth = gutterWidth();
    QTextBlock block = firstVisibleBlock();
    const QPointF offset = contentOffset();
    while (block.isValid()) {
        // Translating by the content offset turns document coordinates into viewport ones. The
        // walk starts at the first visible block and stops below the dirty area, so its cost
        // follows the screen and not the file's length.
        const QRectF box = blockBoundingGeometry(block).translated(offset);
        if (box.top() > event->rect().bottom())
            break;
        if (block.isVisible() && box.bottom() >= event->rect().top()) {
            const int number = block.blockNumber() + 1;
            const QRectF row(0, box.top(), m_gutter->width(), box.height());
            if (m_changed.contains(number))
                painter.fillRect(row, green);
            // A long line wraps into several rows but has one number, which is centred on the
            // first row: a line wrapped three times shows its number at the top, while the green
            // fill covers the full height. The font's height stands in when the block has no
            // laid-out row yet.
            const int lineHeight = block.layout() && block.layout()->lineCount() > 0
                ? int(block.layout()->lineAt(0).height())
                : fontMetrics().height();
            painter.drawText(QRectF(rowPadding, row.top(), numberWidth, lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                             QString::number(number));
        }
        block = block.next();
    }
}

// What the worker hands back to the GUI thread. A null document means there were no lines to show,
// and apply() then puts up the notice with the note.
struct FileContentView::Built {
    std::optional<QString> note;
    qint64 bytes = 0;
    QTextDocument *document = nullptr; // owned by whoever takes it; on the GUI thread
};

FileContentView::FileContentView(const QUrl &url, qint64 version, const QSet<qint64> &changedLines,
                                 bool showToolbar, std::function<void()> onExpand, QWidget *parent)
    : QWidget(parent), m_url(url), m_version(version), m_changed(changedLines), m_onExpand(std::move(onExpand))
{
    setObjectName(u"FileContentView"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(u"fileContentToolbar"_s);
    auto *row = new QHBoxLayout(m_toolbar);
    row->setContentsMargins(12, 7, 12, 7);
    row->setSpacing(8);
    m_name = new QLabel(m_toolbar);
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFont(Kit::font(Kit::TextStyle::callout, QFont::Medium));
    // The name's own width is ignored, so a long file name can't force the panel wider; it takes
    // what the rest of the row leaves, down to 40.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_name->setMinimumWidth(40);
    row->addWidget(m_name, 1);
    m_size = new QLabel(m_toolbar);
    m_size->setObjectName(u"fileSize"_s);
    m_size->setFont(Kit::font(Kit::TextStyle::caption2));
    m_size->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_size);
    m_changedLabel = new QToolButton(m_toolbar);
    m_changedLabel->setObjectName(u"changedCount"_s);
    m_changedLabel->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_changedLabel->setAutoRaise(true);
    // A tool button is used here to get an icon beside text. Ignoring the mouse and focus keeps it
    // a plain label.
    m_changedLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_changedLabel->setFocusPolicy(Qt::NoFocus);
    m_changedLabel->setFont(Kit::font(Kit::TextStyle::caption2));
    row->addWidget(m_changedLabel);
    row->addStretch(0);
    auto *reveal = new QToolButton(m_toolbar);
    reveal->setObjectName(u"revealButton"_s);
    reveal->setText(u"Show in File Manager"_s);
    reveal->setToolTip(u"Show in File Manager"_s);
    reveal->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    reveal->setAutoRaise(true);
    reveal->setFont(Kit::font(Kit::TextStyle::caption));
    reveal->setIcon(Kit::symbolIcon(u"arrow.up.forward.app"_s, Kit::color(ColorRole::accent, this)));
    connect(reveal, &QToolButton::clicked, this, [this] { RevealInFileManager::reveal(m_url.toLocalFile()); });
    row->addWidget(reveal);
    if (m_onExpand) {
        auto *expand = new QToolButton(m_toolbar);
        expand->setObjectName(u"expandButton"_s);
        expand->setToolTip(u"View this file full screen"_s);
        expand->setAutoRaise(true);
        expand->setIcon(Kit::symbolIcon(u"arrow.up.left.and.arrow.down.right"_s, Kit::color(ColorRole::accent, this)));
        connect(expand, &QToolButton::clicked, this, [this] { m_onExpand(); });
        row->addWidget(expand);
    }
    column->addWidget(m_toolbar);
    auto *divider = new Kit::Divider(this);
    column->addWidget(divider);
    m_toolbar->setVisible(showToolbar);
    divider->setVisible(showToolbar);

    m_stack = new QStackedWidget(this);
    auto *waiting = new QWidget(m_stack);
    auto *centre = new QVBoxLayout(waiting);
    m_spinner = new Kit::Spinner(waiting, 20);
    centre->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_notice = new Kit::ContentUnavailableView(m_stack);
    m_notice->setObjectName(u"fileNotice"_s);
    m_text = new NumberedTextView(m_stack);
    m_text->setObjectName(u"fileText"_s);
    m_text->setChangedLines(m_changed);
    // The order fixes the page numbers load() relies on: 0 is the spinner, 1 the notice, 2 the
    // text.
    m_stack->addWidget(waiting);
    m_stack->addWidget(m_notice);
    m_stack->addWidget(m_text);
    column->addWidget(m_stack, 1);

    readToolbar();
    load();
}

FileContentView::~FileContentView() = default;

// Scrolls by the changed lines held at this moment, so a caller with both news must call
// setChangedLines() first, as FilesPanel::readActivity does.
void FileContentView::setVersion(qint64 version)
{
    if (version == m_version)
        return;
    m_version = version;
    // At once, on the rows shown now; the reload runs beside it.
    if (m_stack->currentWidget() == m_text && !m_changed.isEmpty())
        m_text->centreOnLine(*std::min_element(m_changed.cbegin(), m_changed.cend()));
    load();
}

void FileContentView::setChangedLines(const QSet<qint64> &lines)
{
    if (lines == m_changed)
        return;
    m_changed = lines;
    m_text->setChangedLines(lines);
    readToolbar();
}

void FileContentView::readToolbar()
{
    m_name->setText(QFileInfo(m_url.path()).fileName());
    // Hidden at 0 bytes, which covers both the time before the first result and an empty file.
    m_size->setVisible(m_byteCount >= 1);
    m_size->setText(byteCountLabel(m_byteCount));
    m_changedLabel->setVisible(!m_changed.isEmpty());
    const QColor orange = Kit::color(ColorRole::orange, this);
    m_changedLabel->setIcon(Kit::symbolIcon(u"pencil"_s, orange));
    m_changedLabel->setText(QString::number(m_changed.size()) + u" changed"_s);
    m_changedLabel->setStyleSheet(u"QToolButton { color: %1; border: none; }"_s.arg(orange.name()));
}

void FileContentView::load()
{
    // The notice goes at once; earlier text stays until the new one replaces it.
    m_note.reset();
    if (m_stack->currentWidget() == m_notice)
        m_stack->setCurrentIndex(m_loaded && m_text->document()->characterCount() > 0 ? 2 : 0);
    // Raising the number makes any read still under way outdated. If load 2 starts while load 1
    // runs, load 1 comes back with 1 against 2 and is dropped; isReading() stays true until 2 is
    // applied.
    loadIn(this, ++m_request);
}

// Static and given a QPointer because the view can be destroyed while the coroutine is suspended.
// What the worker needs is copied out of the widgets before the first co_await, so the pool thread
// touches no widget.
QCoro::Task<> FileContentView::loadIn(QPointer<FileContentView> self, quint64 request)
{
    const QString path = self->m_url.toLocalFile();
    const ColorScheme scheme = Kit::schemeOf(self);
    const QFont font = self->m_text->font();
    QThread *gui = self->thread();
    Built built = co_await QtConcurrent::run([path, scheme, font, gui] {
        FileContentReader::Result read = FileContentReader::read(path);
        Built made{read.note, read.bytes, nullptr};
        if (!read.lines)
            return made;
        auto *document = new QTextDocument;
        // QPlainTextEdit requires a document with this layout class.
        document->setDocumentLayout(new QPlainTextDocumentLayout(document));
        document->setDefaultFont(font);
        document->setUndoRedoEnabled(false);
        QStringList texts;
        texts.reserve(read.lines->size());
        for (const ColouredLine &line : *read.lines)
            texts.append(line.text);
        // One block per line, which lets the loop below step through blocks and lines together:
        // "a", "b", "c" become blocks 0, 1 and 2.
        document->setPlainText(texts.join(u'\n'));
        QTextBlock block = document->begin();
        for (const ColouredLine &line : *read.lines) {
            if (!block.isValid())
                break;
            // Colours go on the block's layout as extra formats, leaving the document's text and
            // character formats alone.
            if (!line.runs.isEmpty())
                block.layout()->setFormats(Kit::syntaxFormats(line.runs, scheme));
            block = block.next();
        }
        // Has to be called by the thread that owns the document, and last, since the worker may
        // not touch it afterwards.
        document->moveToThread(gui);
        made.document = document;
        return made;
    });
    // Back on the GUI thread. The view is tested first because the number is read through it. The
    // document has no parent yet, so a dropped result must be deleted by hand.
    if (!self || request != self->m_request) {
        // A newer load decides what is shown.
        delete built.document;
        co_return;
    }
    self->apply(std::move(built), request);
}

void FileContentView::apply(Built built, quint64 request)
{
    m_applied = request;
    m_loaded = true;
    m_note = built.note;
    m_byteCount = built.bytes;
    // Without a new document the text view keeps its previous one behind the notice.
    if (built.document) {
        m_text->showDocument(built.document);
        m_stack->setCurrentWidget(m_text);
    } else {
        m_notice->setContent(m_note.value_or(QString()), u"doc.questionmark"_s,
                             u"Use Show in File Manager to open it in your editor."_s);
        m_stack->setCurrentWidget(m_notice);
    }
    readToolbar();
    // Emitted last, so a listener already sees the new note, size and page.
    Q_EMIT loaded();
}

void FileContentView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The colours are baked into the document: build it again in the new scheme.
    if (event->type() == QEvent::PaletteChange && m_loaded) {
        readToolbar();
        // The green was resolved when the shading was built, so it is looked up again for the text
        // already on screen while the reload runs.
        m_text->setChangedLines(m_changed);
        load();
    }
}

} // namespace pellox
