/*
 * Shows one notebook cell over the whole area: a header with its title and buttons, an editor if
 * it is code, and its outputs. The view keeps the cell's id and looks the cell up in the model
 * each time. Changes of the notebook or of the running cell lead to read(), which refreshes the
 * header and then the outputs through readOutputs(). The buttons and shortcuts go the other way,
 * handing runs and the exit to the model. The editor's text is a draft of its own, which refreshes
 * leave alone.
 */
#include "AppUI/Notebook/FullScreenCellView.h"

#include "AppModel/Notebook/CellRuns.h"
#include "AppModel/Notebook/NotebookCellLogic.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppUI/Kit/Shapes.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Spinner.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Notebook/RichOutputsWebView.h"
#include "NotebookKit/ArtifactNaming.h"

#include <QFontDatabase>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Null when the model is gone or has no such cell. The result points into the notebook's cell
// list, so callers look it up afresh and do not keep it.
const Cell *findCell(const AgentViewModel *model, const QUuid &id)
{
    if (!model)
        return nullptr;
    for (const Cell &cell : model->notebook().cells) {
        if (cell.id == id)
            return &cell;
    }
    return nullptr;
}

QLabel *streamLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Left to detect the format, QLabel could take printed text such as <b>x</b> for markup and
    // swallow the tags.
    label->setTextFormat(Qt::PlainText);
    label->setFont(Kit::monospacedFont(Kit::TextStyle::caption));
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setContentsMargins(10, 10, 10, 10);
    return label;
}

} // namespace

FullScreenCellView::FullScreenCellView(AgentViewModel &model, const QUuid &cellID, QWidget *parent)
    : QWidget(parent), m_model(&model), m_cellID(cellID)
{
    setObjectName(u"FullScreenCellView"_s);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(12);
    m_symbol = new QLabel(header);
    m_title = new QLabel(header);
    m_title->setObjectName(u"fullScreenCellTitle"_s);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(Kit::font(Kit::TextStyle::headline));
    row->addWidget(m_symbol);
    row->addWidget(m_title);
    row->addStretch(1);
    m_runAbove = new QPushButton(u"Run all above"_s, header);
    m_runAbove->setObjectName(u"runAllAbove"_s);
    m_runAbove->setToolTip(u"Re-run every cell from the top through this one (rebuilds kernel state)"_s);
    m_run = new QPushButton(u"Run"_s, header);
    m_run->setObjectName(u"runCell"_s);
    m_run->setToolTip(u"Re-run this code in the session kernel (Ctrl+R)"_s);
    // While the cell runs the button's label is a small spinner in its place.
    m_runSpinner = new Kit::Spinner(m_run, 14, ColorRole::white);
    m_runSpinner->setObjectName(u"runSpinner"_s);
    // Hidden explicitly, or it would appear together with the button; read() alone decides when it
    // shows.
    m_runSpinner->hide();
    auto *spinnerRow = new QHBoxLayout(m_run);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    spinnerRow->addWidget(m_runSpinner, 0, Qt::AlignCenter);
    m_exit = new QToolButton(header);
    m_exit->setObjectName(u"exitFullScreen"_s);
    m_exit->setText(u"Exit"_s);
    m_exit->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_exit->setAutoRaise(true);
    m_exit->setToolTip(u"Exit full screen (Esc)"_s);
    row->addWidget(m_runAbove);
    row->addWidget(m_run);
    row->addWidget(m_exit);
    column->addWidget(header);
    auto *divider = new Kit::Divider(this);
    column->addWidget(divider);

    auto *body = new QWidget(this);
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(0, 0, 0, 0);
    column->addWidget(body, 1);

    // The outputs area: the web view (with any stream text below), the stream
    // text alone, or a status line.
    m_outputs = new QWidget(this);
    m_outputs->setMinimumHeight(160);
    m_outputsStack = new QStackedLayout(m_outputs);
    m_richPane = new QWidget(m_outputs);
    auto *rich = new QVBoxLayout(m_richPane);
    rich->setContentsMargins(0, 0, 0, 0);
    rich->setSpacing(0);
    m_web = new RichOutputsWebView(m_richPane);
    m_web->setObjectName(u"fullScreenWebView"_s);
    m_richStream = streamLabel(m_richPane);
    rich->addWidget(m_web, 1);
    rich->addWidget(m_richStream);
    m_streamScroll = new QScrollArea(m_outputs);
    // Lets the wrapped label take the width of the viewport, so long lines wrap and long text
    // scrolls downwards.
    m_streamScroll->setWidgetResizable(true);
    m_streamScroll->setFrameShape(QFrame::NoFrame);
    m_stream = streamLabel(m_streamScroll);
    m_stream->setObjectName(u"fullScreenStream"_s);
    m_streamScroll->setWidget(m_stream);
    m_status = new QLabel(m_outputs);
    m_status->setObjectName(u"fullScreenStatus"_s);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    m_outputsStack->addWidget(m_richPane);
    m_outputsStack->addWidget(m_streamScroll);
    m_outputsStack->addWidget(m_status);

    // The draft: loaded once, from the cell as it is now.
    const Cell *cell = findCell(m_model, m_cellID);
    // Settled here for the life of the view, and the editor and splitter exist only if it is true.
    // run() and runAllAbove() rely on it later.
    m_isCode = cell && cell->kind.kind() == CellKind::Kind::code;
    if (m_isCode) {
        m_split = new QSplitter(Qt::Vertical, body);
        m_split->setObjectName(u"fullScreenSplit"_s);
        // With the minimum heights of 120 and 160, this keeps either half from being dragged out
        // of sight.
        m_split->setChildrenCollapsible(false);
        m_editor = new QPlainTextEdit(m_split);
        m_editor->setObjectName(u"fullScreenEditor"_s);
        m_editor->setFont(Kit::monospacedFont(Kit::TextStyle::callout));
        m_editor->setMinimumHeight(120);
        m_editor->setPlainText(cell->source);
        m_editor->document()->setDocumentMargin(8);
        m_split->addWidget(m_editor);
        m_split->addWidget(m_outputs);
        m_split->setStretchFactor(0, 1);
        m_split->setStretchFactor(1, 2);
        m_split->setSizes({240, 480});
        m_body->addWidget(m_split);
    } else if (cell) {
        // Cells of other kinds have no editor, so the outputs fill the body without a splitter.
        m_outputs->setParent(body);
        m_body->addWidget(m_outputs);
    } else {
        // Here the outputs area is in no layout; left visible it would lie over the header at the
        // view's top left corner.
        m_outputs->hide();
        m_body->addStretch(1);
    }

    connect(m_run, &QPushButton::clicked, this, &FullScreenCellView::run);
    connect(m_runAbove, &QPushButton::clicked, this, &FullScreenCellView::runAllAbove);
    connect(m_exit, &QToolButton::clicked, this, &FullScreenCellView::exit);
    auto *runKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    // The key works while the focus is in this view or a child such as the editor, and not
    // elsewhere in the window.
    runKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(runKey, &QShortcut::activated, this, &FullScreenCellView::run);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &FullScreenCellView::exit);

    restyle();
    connect(&model, &AgentViewModel::notebookChanged, this, &FullScreenCellView::read);
    connect(&model, &AgentViewModel::rerunningCellChanged, this, &FullScreenCellView::read);
    read();
}

void FullScreenCellView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Icons and the style sheet hold fixed colours taken from the old palette, so they do not
    // follow a new one by themselves.
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

// Icons and the prominent button in the colours of the window's scheme.
void FullScreenCellView::restyle()
{
    // m_status is the last made of the widgets that restyle() and read() use without a null check,
    // so once it is set the others exist as well.
    if (!m_exit || !m_status)
        return; // still being built: the constructor restyles when it is done
    m_runAbove->setIcon(Kit::symbolIcon(u"arrow.up.to.line"_s, Kit::color(ColorRole::primary, this)));
    m_exit->setIcon(Kit::symbolIcon(u"arrow.down.right.and.arrow.up.left"_s, Kit::color(ColorRole::primary, this)));
    const QColor accent = Kit::color(ColorRole::accent, this);
    // The selector matches the object name given in the constructor, so the two must change
    // together. The disabled colour needs HexArgb because a plain name() drops the alpha: half of
    // the light accent is #801a66d9.
    m_run->setStyleSheet(u"QPushButton#runCell { background: %1; color: white; border: none; border-radius: 5px;"
                         " padding: 3px 12px; }"
                         " QPushButton#runCell:disabled { background: %2; }"_s
                             .arg(accent.name(), Kit::color(ColorRole::accent, this, 0.5).name(QColor::HexArgb)));
    // The cell's symbol and the run icon are tinted in read(), so they need this second step.
    if (m_model)
        read();
}

QString FullScreenCellView::draft() const
{
    return m_editor ? m_editor->toPlainText() : QString();
}

void FullScreenCellView::run()
{
    // The shortcut gets here without the button, so the button's enabled state, set by read(), is
    // checked again. What runs is the draft, not the source stored in the cell.
    const Cell *cell = findCell(m_model, m_cellID);
    // Disabled while this cell runs: no second run of it.
    if (!cell || !m_isCode || !m_run->isEnabled())
        return;
    CellRuns::rerun(m_model, m_cellID, draft());
}

void FullScreenCellView::runAllAbove()
{
    // Only the id is handed over, unlike in run(); the draft stays in the editor.
    if (findCell(m_model, m_cellID) && m_isCode && m_runAbove->isEnabled())
        CellRuns::rerunAbove(m_model, m_cellID);
}

void FullScreenCellView::exit()
{
    // The view does not close itself: it just clears the model's full-screen cell.
    if (m_model)
        m_model->setFullScreenCell(std::nullopt);
}

void FullScreenCellView::read()
{
    // The cell may have been removed since the last call, so everything up to the early return
    // copes with a null one.
    const Cell *cell = findCell(m_model, m_cellID);
    const bool rerunning = m_model && m_model->rerunningCell() == m_cellID;
    const int side = QFontMetrics(Kit::font(Kit::TextStyle::headline)).height();
    m_symbol->setPixmap(
        Kit::icon(cell ? ArtifactNaming::symbol(*cell) : u"cube"_s, ColorRole::secondary, this, side));
    m_title->setText(cell ? ArtifactNaming::title(*cell) : u"Artifact"_s);
    const bool code = cell && cell->kind.kind() == CellKind::Kind::code;
    m_runAbove->setVisible(code);
    m_run->setVisible(code);
    m_runAbove->setEnabled(!rerunning);
    m_run->setEnabled(!rerunning);
    // The button keeps the width of its "Run" label while the spinner stands in for it.
    m_run->setText(u"Run"_s);
    m_run->setIcon(Kit::symbolIcon(u"play.fill"_s, Kit::color(ColorRole::white, this)));
    // Measured while text and icon are both set. Taken after they are cleared for the spinner, the
    // hint would be narrower and the button would shrink at each run.
    m_run->setMinimumWidth(m_run->sizeHint().width());
    if (rerunning) {
        m_run->setText(QString());
        m_run->setIcon(QIcon());
    }
    // Showing the spinner also starts its animation and hiding stops it, through its own show and
    // hide events.
    m_runSpinner->setVisible(code && rerunning);
    // This return must stay ahead of readOutputs(), which uses the cell without checking it.
    // m_split is null for a cell that was not code when the view was made.
    if (!cell) {
        m_outputs->hide();
        if (m_split)
            m_split->hide();
        return;
    }
    readOutputs();
}

void FullScreenCellView::readOutputs()
{
    // Needs the cell to exist, which read() has just made sure of.
    const Cell *cell = findCell(m_model, m_cellID);
    const QList<Output> rich = NotebookCellLogic::richSelection(cell->outputs);
    const QString stream = notebookStreamText(cell->outputs);
    // Rich outputs win: a chart with printed lines shows the web view and the lines below it,
    // printed lines alone get the scrolling page, and neither gives the status line.
    if (!rich.isEmpty()) {
        m_web->setOutputs(rich);
        m_richStream->setText(stream);
        // An empty label would still take up the height of its margins below the web view.
        m_richStream->setVisible(!stream.isEmpty());
        m_outputsStack->setCurrentWidget(m_richPane);
    } else if (!stream.isEmpty()) {
        m_stream->setText(stream);
        m_outputsStack->setCurrentWidget(m_streamScroll);
    } else {
        // Reached only without outputs to show, so a rerun whose cell still has some keeps them on
        // screen and the spinner alone tells that it runs.
        const bool rerunning = m_model && m_model->rerunningCell() == m_cellID;
        m_status->setText(rerunning ? u"Running…"_s : u"No output."_s);
        m_outputsStack->setCurrentWidget(m_status);
    }
}

} // namespace pellox
