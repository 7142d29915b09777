/*
 * Builds a header above a stack of pages and keeps both in step with a FullScreenFileModel. Clicks
 * and shortcuts call the model, and its changed signal runs read(), which refreshes the header and
 * then lets readContent() choose the page. The note, text editor and grid pages are made once and
 * reused, while the source or rendered view is built when its key changes. m_shownCase and
 * m_shownOpening record what was last shown, so that a refresh in the middle of an edit does not
 * overwrite what the user has typed. Typed text reaches the model only through save().
 */
#include "AppUI/Files/FullScreenFileView.h"

#include "AppModel/Files/FullScreenFileModel.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Shell/RevealInFileManager.h"
#include "AppUI/Files/CSVTableView.h"
#include "AppUI/Files/FileContentView.h"
#include "AppUI/Files/RenderedFileView.h"
#include "AppUI/Kit/Shapes.h"
#include "AppUI/Kit/ContentUnavailableView.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// An empty text selects the icon-only style; with a text, icon and label stand side by side. The
// icon colour is looked up through the parent, so the parent must not be null in spirit or in fact
// when its palette matters.
QToolButton *borderless(const QString &name, const QString &text, const QString &symbol, const QString &help,
                        QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(help);
    button->setAutoRaise(true);
    button->setFont(Kit::font(Kit::TextStyle::caption));
    button->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    button->setIcon(Kit::symbolIcon(symbol, Kit::color(ColorRole::accent, parent)));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton *small(const QString &name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFont(Kit::font(Kit::TextStyle::caption));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// Each widget that read() touches must exist before the call at the end, because read() tests no
// pointer for null. A new header control or page therefore belongs above the connection to
// changed.
FullScreenFileView::FullScreenFileView(AgentViewModel &model, const QUrl &url, QWidget *parent)
    : QWidget(parent), m_file(new FullScreenFileModel(model, url, this))
{
    setObjectName(u"FullScreenFileView"_s);
    // Lets the view itself hold the keyboard focus. Both shortcuts below answer only while the
    // focus is in this view or one of its children.
    setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(u"fullScreenFileHeader"_s);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(12);
    auto *symbol = new QLabel(header);
    symbol->setPixmap(Kit::icon(u"doc.text"_s, ColorRole::secondary, this, 16));
    row->addWidget(symbol);
    auto *name = new QLabel(m_file->name(), header);
    name->setObjectName(u"fileName"_s);
    // Without this QLabel guesses the format, and a file name that looks like HTML would be parsed
    // instead of shown as it is.
    name->setTextFormat(Qt::PlainText);
    name->setFont(Kit::font(Kit::TextStyle::headline));
    row->addWidget(name);
    m_lastEdited = new QLabel(header);
    m_lastEdited->setObjectName(u"lastEdited"_s);
    m_lastEdited->setTextFormat(Qt::PlainText);
    m_lastEdited->setFont(Kit::font(Kit::TextStyle::caption));
    m_lastEdited->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_lastEdited);
    // Pushes the controls to the right edge. The editing and viewing groups can share that place
    // because read() shows exactly one of them.
    row->addStretch(1);

    m_editingControls = new QWidget(header);
    auto *editing = new QHBoxLayout(m_editingControls);
    editing->setContentsMargins(0, 0, 0, 0);
    editing->setSpacing(8);
    // Nested in the editing controls, so the warning appears only during an edit, even if
    // conflict() is true at another time.
    m_conflict = new QWidget(m_editingControls);
    m_conflict->setObjectName(u"conflict"_s);
    auto *conflictRow = new QHBoxLayout(m_conflict);
    conflictRow->setContentsMargins(0, 0, 0, 0);
    conflictRow->setSpacing(4);
    const QColor orange = Kit::color(ColorRole::orange, this);
    auto *warning = new QLabel(m_conflict);
    warning->setPixmap(Kit::icon(u"exclamationmark.triangle.fill"_s, orange, 14, devicePixelRatioF()));
    conflictRow->addWidget(warning);
    auto *changed = new QLabel(u"Changed on disk"_s, m_conflict);
    changed->setFont(Kit::font(Kit::TextStyle::caption));
    changed->setStyleSheet(u"color: %1;"_s.arg(orange.name()));
    conflictRow->addWidget(changed);
    auto *reload = small(u"reloadButton"_s, u"Reload"_s, m_conflict);
    // Reload is the same call as Edit. The model's openings() count then differs from the
    // remembered one, which makes readContent() replace the editor's text, including unsaved
    // typing.
    connect(reload, &QPushButton::clicked, this, &FullScreenFileView::beginEdit);
    conflictRow->addWidget(reload);
    editing->addWidget(m_conflict);
    m_saveError = new QLabel(m_editingControls);
    m_saveError->setObjectName(u"saveError"_s);
    m_saveError->setTextFormat(Qt::PlainText);
    m_saveError->setFont(Kit::font(Kit::TextStyle::caption));
    m_saveError->setStyleSheet(u"color: %1;"_s.arg(Kit::color(ColorRole::red, this).name()));
    // A long error is cut off at this width instead of widening the header.
    m_saveError->setMaximumWidth(420);
    editing->addWidget(m_saveError);
    auto *cancel = small(u"cancelButton"_s, u"Cancel"_s, m_editingControls);
    connect(cancel, &QPushButton::clicked, m_file, &FullScreenFileModel::cancel);
    editing->addWidget(cancel);
    m_saveButton = small(u"saveButton"_s, u"Save"_s, m_editingControls);
    m_saveButton->setDefault(true);
    m_saveButton->setToolTip(u"Save (Ctrl+S)"_s);
    connect(m_saveButton, &QPushButton::clicked, this, &FullScreenFileView::save);
    editing->addWidget(m_saveButton);
    auto *saveShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    // Ctrl+S works with the focus in the editor or grid, but not from other parts of the window.
    saveShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveShortcut, &QShortcut::activated, this, [this] {
        // The shortcut does not go through the button, so it tests the button's conditions itself.
        // The test for editing() is separate because hiding a button does not disable it.
        if (m_file->editing() && m_saveButton->isEnabled())
            save();
    });
    row->addWidget(m_editingControls);

    m_viewingControls = new QWidget(header);
    auto *viewing = new QHBoxLayout(m_viewingControls);
    viewing->setContentsMargins(0, 0, 0, 0);
    viewing->setSpacing(6);
    m_picker = new QWidget(m_viewingControls);
    m_picker->setObjectName(u"renderPicker"_s);
    m_picker->setFixedWidth(190);
    m_picker->setToolTip(u"Switch between the rendered file and its source"_s);
    auto *pickerRow = new QHBoxLayout(m_picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(0);
    auto *group = new QButtonGroup(m_picker);
    group->setExclusive(true);
    // Creates both choices through pointers to the members, so m_rendered and m_source are set
    // here. The object names come out as "renderedChoice" and "sourceChoice".
    for (auto [button, text] : {std::pair{&m_rendered, u"Rendered"_s}, std::pair{&m_source, u"Source"_s}}) {
        *button = new QToolButton(m_picker);
        (*button)->setObjectName(text.toLower() + u"Choice"_s);
        (*button)->setText(text);
        (*button)->setCheckable(true);
        (*button)->setFont(Kit::font(Kit::TextStyle::caption));
        (*button)->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        group->addButton(*button);
        pickerRow->addWidget(*button);
    }
    // One connection covers both directions, because the group is exclusive: choosing Source sends
    // true, and choosing Rendered unchecks Source, which sends false.
    connect(m_source, &QToolButton::toggled, m_file, &FullScreenFileModel::setShowSource);
    for (QToolButton *side : {m_rendered, m_source})
        connect(side, &QToolButton::toggled, this, &FullScreenFileView::markPicker);
    viewing->addWidget(m_picker);
    m_editButton = borderless(u"editButton"_s, u"Edit"_s, u"pencil"_s, u"Edit this file in place"_s, m_viewingControls);
    connect(m_editButton, &QToolButton::clicked, this, &FullScreenFileView::beginEdit);
    viewing->addWidget(m_editButton);
    auto *reveal = borderless(u"revealButton"_s, u"Show in File Manager"_s, u"arrow.up.forward.app"_s,
                              u"Show in File Manager"_s, m_viewingControls);
    connect(reveal, &QToolButton::clicked, this, [this] { RevealInFileManager::reveal(m_file->path()); });
    viewing->addWidget(reveal);
    auto *exit = borderless(u"exitButton"_s, u"Exit"_s, u"arrow.down.right.and.arrow.up.left"_s,
                            u"Exit full screen (Esc)"_s, m_viewingControls);
    connect(exit, &QToolButton::clicked, m_file, &FullScreenFileModel::exit);
    viewing->addWidget(exit);
    m_exitShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_exitShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_exitShortcut, &QShortcut::activated, m_file, &FullScreenFileModel::exit);
    row->addWidget(m_viewingControls);
    column->addWidget(header);

    auto *divider = new Kit::Divider(this);
    column->addWidget(divider);

    m_stack = new QStackedWidget(this);
    m_editNote = new Kit::ContentUnavailableView(m_stack);
    m_editNote->setObjectName(u"editNote"_s);
    m_stack->addWidget(m_editNote);
    auto *editorFrame = new QWidget(m_stack);
    auto *editorColumn = new QVBoxLayout(editorFrame);
    editorColumn->setContentsMargins(8, 8, 8, 8);
    m_editor = new QPlainTextEdit(editorFrame);
    m_editor->setObjectName(u"textEditor"_s);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The family comes from the system's fixed-width font and the size from the callout style, so
    // the editor matches the scale of the other text.
    mono.setPointSizeF(Kit::font(Kit::TextStyle::callout).pointSizeF());
    m_editor->setFont(mono);
    m_editor->setFrameShape(QFrame::NoFrame);
    editorColumn->addWidget(m_editor);
    m_stack->addWidget(editorFrame);
    m_grid = new CSVGridEditor(m_file->editRows(), m_stack);
    m_stack->addWidget(m_grid);
    column->addWidget(m_stack, 1);

    connect(m_file, &FullScreenFileModel::changed, this, &FullScreenFileView::read);
    // Source was never checked, so this toggles Rendered alone and setShowSource() is not called
    // during construction.
    m_rendered->setChecked(true);
    markPicker();
    // The first fill is made by hand, since changed reports only what happens after the
    // connection.
    read();
}

void FullScreenFileView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The picker's buttons do not exist until the constructor has reached them, so an earlier
    // palette change is skipped. markPicker() sets palettes on the two buttons only and so does
    // not send this view another PaletteChange.
    if (event->type() == QEvent::PaletteChange && m_picker)
        markPicker();
}

// The chosen side in the highlight colours, the other in the button colours of
// the window's scheme. Palettes rather than a style sheet: a style sheet fixes
// the colours it was polished with and would miss a later scheme change.
void FullScreenFileView::markPicker()
{
    const QPalette scheme = palette();
    for (QToolButton *button : {m_rendered, m_source}) {
        QPalette colors; // no role of its own: the other side follows the scheme
        if (button->isChecked()) {
            // The Active colours are set for all colour groups, so the chosen side looks the same
            // when the window loses focus.
            colors.setColor(QPalette::Button, scheme.color(QPalette::Active, QPalette::Highlight));
            colors.setColor(QPalette::ButtonText, scheme.color(QPalette::Active, QPalette::HighlightedText));
        }
        button->setPalette(colors);
    }
}

const QUrl &FullScreenFileView::url() const
{
    return m_file->url();
}

void FullScreenFileView::beginEdit()
{
    m_file->beginEdit();
}

// Callers check beforehand that saving is possible: the button through its enabled state, the
// shortcut through its own test.
void FullScreenFileView::save()
{
    // Nothing copies the text while the user types, so the draft must be handed over before the
    // model saves. The grid needs no such step here, as it was constructed with the model's edit
    // rows.
    if (m_file->content() == FullScreenFileModel::Content::textEditor)
        m_file->setDraft(m_editor->toPlainText());
    m_file->save();
}

// Copies the whole state instead of tracking what changed, so one signal serves for all changes
// and a repeated call does no harm.
void FullScreenFileView::read()
{
    const bool editing = m_file->editing();
    const std::optional<QString> lastEdited = m_file->lastEditedText();
    m_lastEdited->setVisible(lastEdited.has_value());
    m_lastEdited->setText(lastEdited.value_or(QString()));
    m_editingControls->setVisible(editing);
    m_viewingControls->setVisible(!editing);
    m_conflict->setVisible(m_file->conflict());
    m_saveError->setVisible(m_file->saveError().has_value());
    m_saveError->setText(m_file->saveError().value_or(QString()));
    // Also decides whether Ctrl+S does anything, since the shortcut reads this enabled state.
    m_saveButton->setEnabled(m_file->canSave());
    // The choice between rendered and source makes sense only for a file that has a render kind.
    m_picker->setVisible(m_file->kind().has_value());
    m_editButton->setVisible(m_file->canEdit());
    // While editing nothing here answers Escape: Cancel or Save come first.
    m_exitShortcut->setEnabled(!editing);
    readContent();
}

void FullScreenFileView::readContent()
{
    using Content = FullScreenFileModel::Content;
    const Content content = m_file->content();
    // A new case, or the editor opened again (Reload): the editing content is set afresh.
    const bool entered = int(content) != m_shownCase || m_file->openings() != m_shownOpening;
    // Stored before the switch because several of its cases return early.
    m_shownCase = int(content);
    m_shownOpening = m_file->openings();
    switch (content) {
    // The note is set on each pass, as its text may change while the case stays the same. The
    // model must have a note whenever it reports this case, because the optional is dereferenced
    // unchecked.
    case Content::editNote:
        m_editNote->setContent(*m_file->editNote(), m_file->editNoteSymbol(), m_file->editNoteDescription());
        m_stack->setCurrentWidget(m_editNote);
        return;
    case Content::grid:
        // Reloaded only on entry, so a refresh during an edit leaves the grid alone.
        if (entered) {
            m_grid->reload();
            m_stack->setCurrentWidget(m_grid);
        }
        return;
    case Content::textEditor:
        // Suppose the user is typing and changed arrives because of a conflict: case and opening
        // are as before, entered is false, and the text and cursor stay. After Reload the opening
        // differs, so the draft is loaded into the editor.
        if (entered) {
            m_editor->setPlainText(m_file->draft());
            // The stack's page is the frame that gives the editor its margins, so the frame is
            // what has to be made current.
            m_stack->setCurrentWidget(m_editor->parentWidget());
            m_editor->setFocus(Qt::OtherFocusReason);
        }
        return;
    case Content::source:
    case Content::rendered:
        break;
    }
    // The suffix separates the two forms of one version: a content key "k" gives "k#source" and
    // "k#rendered", so using the picker always leads to a different key.
    const QString key = m_file->contentKey() + (content == Content::source ? u"#source"_s : u"#rendered"_s);
    // With an unchanged key the existing view is shown again without a rebuild, for instance after
    // an edit was cancelled. Only the changed lines are refreshed, and the cast yields null for a
    // rendered view.
    if (m_content && key == m_contentKey) {
        m_stack->setCurrentWidget(m_content);
        if (auto *source = qobject_cast<FileContentView *>(m_content))
            source->setChangedLines(m_file->changedLines());
        return;
    }
    // removeWidget() only takes the view out of the stack, so it still has to be deleted.
    // deleteLater() waits for the event loop, which lets a call still running inside the old view
    // finish.
    if (m_content) {
        m_stack->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_contentKey = key;
    // The rendered branch dereferences kind(), so the model may report rendered content only for a
    // file that has a kind.
    if (content == Content::source)
        m_content = new FileContentView(m_file->url(), m_file->version(), m_file->changedLines(), false, {}, m_stack);
    else
        m_content = new RenderedFileView(m_file->url(), *m_file->kind(), m_stack);
    m_stack->addWidget(m_content);
    m_stack->setCurrentWidget(m_content);
}

// A child widget does not fill its own background by default, and whatever lies behind it would
// show through. The colour is read at each paint and so follows the scheme.
void FullScreenFileView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), palette().color(QPalette::Window));
}

} // namespace pellox
