/*
 * Draws the new-session sheet and keeps it in step with its model. User actions call the model,
 * and the model's changed signal runs refresh, which writes the model's state back into the
 * widgets. The sheet switches between a project form with template cards and a form for an
 * existing folder, whose recent rows are rebuilt on refresh. The folder picker is opened from
 * refresh too and hands its answer to the model. The sheet ends when the model's finished signal
 * arrives, which is why cancelling also goes through the model.
 */
#include "AppUI/Shell/NewSessionSheet.h"

#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/Kit/Accessibility.h"
#include "AppUI/Kit/ElidedLabel.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/ReadingOrder.h"
#include "AppUI/Kit/Shapes.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// One template card: symbol, its whole name and at most two lines of
// description on a rounded tile, outlined in the accent colour while chosen.
class TemplateCard : public QAbstractButton
{
public:
    TemplateCard(const ProjectTemplate &projectTemplate, QWidget *parent)
        : QAbstractButton(parent), m_template(projectTemplate)
    {
        setObjectName(u"template-"_s + projectTemplate.slug);
        setText(projectTemplate.name);
        // The check mark is display only: refresh sets it from the model's selected template, and
        // paintEvent reads it to pick the colours.
        setCheckable(true);
        // A description longer than the tile's two lines is shown whole here.
        setToolTip(projectTemplate.name + u"\n"_s + projectTemplate.description);
        // The tiles of a row share the tallest one's height.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        setCursor(Qt::PointingHandCursor);
        Kit::showsKeyboardFocus(this);
    }
    // Tall enough for the symbol, the whole name as it wraps on the narrowest
    // tile, and two lines of description.
    QSize sizeHint() const override
    {
        // The terms follow paintEvent from top to bottom. With a symbol of 20, a one-line name of
        // 16 and description lines of 13 they give 10 + 20 + 6 + 16 + 6 + 26 + 4 + 10 = 98. The
        // name is measured at 158 - 20 = 138, the inner width of the narrowest tile; a wider tile
        // wraps it into no more lines, so the height still suffices. Change this sum and
        // paintEvent together.
        const int height = 10 + QFontMetrics(Kit::font(Kit::TextStyle::title2)).height() + 6
                         + nameHeight(minimumWidth - 20) + 6
                         + 2 * QFontMetrics(Kit::font(Kit::TextStyle::caption2)).lineSpacing() + 4 + 10;
        return {minimumWidth, height};
    }
    // The width may shrink below the hint, but the height may not, because paintEvent draws the
    // whole name without shortening it.
    QSize minimumSizeHint() const override { return {100, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool selected = isChecked();
        // The tile keeps clear of the focus ring's band, so that a chosen
        // tile's accent outline never reads as focus.
        const QRectF tile = QRectF(rect()).adjusted(ringBand + 0.75, ringBand + 0.75, -ringBand - 0.75, -ringBand - 0.75);
        painter.setBrush(selected ? Kit::color(ColorRole::accent, this, 0.12)
                                  : Kit::color(ColorRole::secondary, this, 0.06));
        // A pen is centred on its path, so the 1.5-wide accent outline reaches 0.75 to each side.
        // The tile is inset by 3.75, which puts the outline between 3 and 4.5 and leaves the outer
        // 3 points to the focus ring.
        painter.setPen(selected ? QPen(Kit::color(ColorRole::accent, this), 1.5)
                                : QPen(Kit::color(ColorRole::secondary, this, 0.18), 1));
        painter.drawRoundedRect(tile, 9, 9);
        const QRect inner = rect().adjusted(10, 10, -10, -10);
        const int symbol = QFontMetrics(Kit::font(Kit::TextStyle::title2)).height();
        painter.drawPixmap(inner.topLeft(), Kit::icon(m_template.symbol,
                                                      selected ? ColorRole::accent : ColorRole::secondary, this, symbol));
        // From here y walks down the card. With the inner top at 10 and a symbol of 20 the name
        // starts at 36, and a name of 16 puts the first description line at 36 + 16 + 6 = 58.
        int y = inner.top() + symbol + 6;
        painter.setFont(nameFont());
        painter.setPen(Kit::color(ColorRole::primary, this));
        const int name = nameHeight(inner.width());
        painter.drawText(QRect(inner.left(), y, inner.width(), name), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         m_template.name);
        y += name + 6;
        const QFont caption = Kit::font(Kit::TextStyle::caption2);
        const int line = QFontMetrics(caption).lineSpacing();
        painter.setFont(caption);
        painter.setPen(Kit::color(ColorRole::secondary, this));
        // The limit of two lines matches the room that sizeHint reserves; raising it here alone
        // would draw past the tile.
        for (const QString &text : Kit::elidedLines(m_template.description, caption, inner.width(), 2)) {
            painter.drawText(QRect(inner.left(), y, inner.width(), line), Qt::AlignLeft | Qt::AlignTop, text);
            y += line;
        }
        // Painted last, so that the ring lies over the tile. Its radius is the tile's 9 plus the
        // band's 3, which keeps the two curves parallel.
        Kit::paintKeyboardFocus(painter, this, QRectF(rect()), 9 + ringBand);
    }

private:
    static QFont nameFont() { return Kit::font(Kit::TextStyle::callout, QFont::Bold); }
    // Measures the name with the font and wrapping that paintEvent draws with, so the description
    // starts right below its last line. The 1000 is only room to lay the text out in, not the
    // result, and a width of zero or less counts as 1.
    int nameHeight(int width) const
    {
        return QFontMetrics(nameFont())
            .boundingRect(QRect(0, 0, std::max(width, 1), 1000), Qt::AlignLeft | Qt::TextWordWrap, m_template.name)
            .height();
    }

    // Three tiles of this width and two gaps of 10 take 3 * 158 + 20 = 494 of the form's 520
    // points.
    static constexpr int minimumWidth = 158;
    static constexpr int ringBand = 3;
    ProjectTemplate m_template;
};

// One recent folder: its symbol and name, and at the far end its enclosing
// folder's path, cut at the head so that the nearest folders stay in view;
// on a faint rounded fill, clickable across the whole row.
class RecentFolderRow : public QPushButton
{
public:
    static constexpr int padV = 5;
    static constexpr int padH = 8;
    static constexpr int gap = 8;

    // The folder's name becomes the button's own text, which layout() and paintEvent read back
    // through text(); only the enclosing path needs a member.
    RecentFolderRow(const NewSessionSheetModel::RecentFolder &folder, QWidget *parent)
        : QPushButton(folder.name, parent), m_enclosing(folder.enclosing)
    {
        setObjectName(u"recent-"_s + folder.name);
        setAccessibleName(folder.name);
        setAccessibleDescription(folder.enclosing);
        setToolTip(folder.folder.toLocalFile());
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        Kit::showsKeyboardFocus(this);
    }
    QSize sizeHint() const override
    {
        // The tallest of symbol, name and path decides the height: a line of 16 gives 5 + 16 + 5 =
        // 26.
        const int line = std::max({symbolSide(), QFontMetrics(font()).height(),
                                   QFontMetrics(Kit::font(Kit::TextStyle::caption2)).height()});
        return {200, padV + line + padV};
    }
    QSize minimumSizeHint() const override { return {100, sizeHint().height()}; }
    // Where the enclosing path is drawn, and what of it shows.
    QRect enclosingRect() const { return layout().enclosing; }
    // Uses the rectangle and font that paintEvent draws with, so the result is the text on screen
    // at the row's present width.
    QString shownEnclosing() const
    {
        return QFontMetrics(Kit::font(Kit::TextStyle::caption2))
            .elidedText(m_enclosing, Qt::ElideLeft, layout().enclosing.width());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // A little darker while pressed, so that the click shows.
        painter.setBrush(Kit::color(ColorRole::secondary, this, isDown() ? 0.12 : 0.05));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        // Worked out anew on each paint from the present size, font and text, so a resize needs no
        // bookkeeping.
        const Layout at = layout();
        painter.drawPixmap(at.symbol.topLeft(), Kit::icon(u"folder"_s, ColorRole::secondary, this, symbolSide()));
        painter.setFont(font());
        painter.setPen(Kit::color(ColorRole::primary, this));
        painter.drawText(at.name, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font()).elidedText(text(), Qt::ElideRight, at.name.width()));
        painter.setFont(Kit::font(Kit::TextStyle::caption2));
        painter.setPen(Kit::color(ColorRole::secondary, this));
        painter.drawText(at.enclosing, Qt::AlignRight | Qt::AlignVCenter, shownEnclosing());
        Kit::paintKeyboardFocus(painter, this, QRectF(rect()), 6);
    }

private:
    struct Layout {
        QRect symbol;
        QRect name;
        QRect enclosing;
    };
    int symbolSide() const { return QFontMetrics(font()).height() - 2; }
    // The name keeps its width; the path takes what is left past a gap of
    // at least `gap`, and is shortened to fit it.
    Layout layout() const
    {
        // In a row 300 wide this spans 8 to 291, and a symbol of 14 puts the name at 8 + 14 + 8 =
        // 30. QRect::right() is left + width - 1, hence the + 1 terms below.
        const QRect inner = rect().adjusted(padH, padV, -padH, -padV);
        const int side = symbolSide();
        Layout at;
        at.symbol = QRect(inner.left(), inner.center().y() - side / 2 + 1, side, side);
        const int nameLeft = at.symbol.right() + 1 + gap;
        // A name that measures 60 gets 61, the extra point being slack for rounding. In the row of
        // 300 it gets at most 292 - 8 - 30 = 254; a longer one is elided when painted. The max
        // keeps the width from going negative in a very narrow row.
        const int nameWidth = std::min(QFontMetrics(font()).horizontalAdvance(text()) + 1,
                                       std::max(0, inner.right() + 1 - gap - nameLeft));
        at.name = QRect(nameLeft, inner.top(), nameWidth, inner.height());
        const int pathLeft = at.name.right() + 1 + gap;
        // After the name of 61 the path may start at 30 + 61 + 8 = 99 and take up to 292 - 99 =
        // 193. A path of 250 is cut to 193, while one of 100 takes 101 and lies against the right
        // edge. A name that fills its 254 leaves the path no width.
        const int pathWidth = std::min(QFontMetrics(Kit::font(Kit::TextStyle::caption2)).horizontalAdvance(m_enclosing) + 1,
                                       std::max(0, inner.right() + 1 - pathLeft));
        at.enclosing = QRect(inner.right() + 1 - pathWidth, inner.top(), pathWidth, inner.height());
        return at;
    }

    QString m_enclosing;
};

// Puts a bold label over the content and returns the box that holds both. The content moves into
// the box, which owns it from then on, so hiding the box hides the label too, as refreshRecent
// does.
QWidget *field(const QString &label, QWidget *content, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto *title = new QLabel(label, box);
    title->setFont(Kit::font(Kit::TextStyle::subheadline, QFont::Bold));
    column->addWidget(title);
    content->setParent(box);
    column->addWidget(content);
    return box;
}

// The colour goes into the label's own palette, which leaves the parent's palette untouched.
QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(Kit::font(Kit::TextStyle::caption2));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Kit::color(ColorRole::secondary, parent));
    label->setPalette(palette);
    return label;
}

} // namespace

// Builds the sheet from top to bottom: header, scrolling forms, footer. The model's signals are
// connected and refresh is called only at the end, because refresh uses the widgets of both forms
// without checking that they exist.
NewSessionSheet::NewSessionSheet(WorkspaceViewModel &workspace, QWidget *parent, std::optional<QString> templatesDir)
    : QDialog(parent), m_model(workspace, std::move(templatesDir))
{
    setObjectName(u"NewSessionSheet"_s);
    setWindowTitle(u"New session"_s);
    setWindowModality(Qt::WindowModal);
    // The sheet follows its window's scheme, now and on every change.
    Kit::followScheme(*this);
    setFixedSize(560, 600);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 14, 20, 14);
    headerRow->setSpacing(10);
    const QFont title3 = Kit::font(Kit::TextStyle::title3, QFont::Bold);
    auto *symbol = new QLabel(header);
    symbol->setPixmap(Kit::icon(u"plus.bubble.fill"_s, ColorRole::accent, this, QFontMetrics(title3).height()));
    headerRow->addWidget(symbol);
    auto *title = new QLabel(u"New session"_s, header);
    title->setFont(title3);
    headerRow->addWidget(title);
    headerRow->addStretch();
    column->addWidget(header);
    column->addWidget(new Kit::Divider(this));

    auto *scroll = new QScrollArea(this);
    // Its controls are the stops, and it scrolls to the one that has the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The content takes the viewport's width, so it scrolls only up and down.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(20, 20, 20, 20);
    contentColumn->setSpacing(24);
    auto *modes = new QWidget(content);
    auto *modeRow = new QHBoxLayout(modes);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(0);
    // A button group is exclusive by default: one mode stays checked, and clicking the checked
    // button does not clear it.
    auto *group = new QButtonGroup(modes);
    m_projectMode = new QPushButton(NewSessionSheetModel::modeLabel(NewSessionSheetModel::Mode::project), modes);
    m_existingMode = new QPushButton(NewSessionSheetModel::modeLabel(NewSessionSheetModel::Mode::existing), modes);
    for (QPushButton *button : {m_projectMode, m_existingMode}) {
        button->setCheckable(true);
        group->addButton(button);
        modeRow->addWidget(button);
    }
    contentColumn->addWidget(modes);
    // clicked is not emitted by setChecked, so refresh can write the model's mode back into the
    // buttons without starting a loop.
    connect(m_projectMode, &QPushButton::clicked, this, [this] { m_model.setMode(NewSessionSheetModel::Mode::project); });
    connect(m_existingMode, &QPushButton::clicked, this,
            [this] { m_model.setMode(NewSessionSheetModel::Mode::existing); });
    // One form shows at a time; the hidden one takes no room.
    m_projectForm = buildProjectForm();
    m_existingForm = buildExistingForm();
    contentColumn->addWidget(m_projectForm);
    contentColumn->addWidget(m_existingForm);
    contentColumn->addStretch();
    // QScrollArea wants the content to have its layout before it is handed over; a layout added
    // afterwards can leave it invisible. The scroll area owns the content from here on.
    scroll->setWidget(content);
    Kit::keepsFocusInSight(scroll);
    // The stretch gives the forms whatever height the header and footer leave of the fixed 600.
    column->addWidget(scroll, 1);
    column->addWidget(new Kit::Divider(this));

    auto *footer = new QWidget(this);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(20, 12, 20, 12);
    footerRow->setSpacing(10);
    footerRow->addStretch();
    auto *cancel = new QPushButton(u"Cancel"_s, footer);
    footerRow->addWidget(cancel);
    m_create = new QPushButton(u"Create project"_s, footer);
    m_create->setObjectName(u"createProject"_s);
    // Return presses the focused push button (a dialog's push buttons take
    // it by default); Create only when the focus is on no other.
    m_create->setDefault(true);
    Kit::makeProminent(*m_create);
    footerRow->addWidget(m_create);
    column->addWidget(footer);
    connect(cancel, &QPushButton::clicked, this, &NewSessionSheet::reject);
    connect(m_create, &QPushButton::clicked, &m_model, &NewSessionSheetModel::createProject);

    connect(&m_model, &NewSessionSheetModel::changed, this, &NewSessionSheet::refresh);
    // m_done is set before done(), so that a reject() arriving from then on closes the dialog
    // instead of asking the model to cancel again. The result is Accepted however the model came
    // to finish, so it does not tell whether a session was created.
    connect(&m_model, &NewSessionSheetModel::finished, this, [this] {
        m_done = true;
        done(QDialog::Accepted);
    });
    refresh();
}

// Creates the widgets that refresh fills later: name, preview, location and the chosen card carry
// no state until then. The sheet is the form's parent only until the constructor adds it to the
// scrolling content.
QWidget *NewSessionSheet::buildProjectForm()
{
    auto *form = new QWidget(this);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *nameBox = new QWidget(form);
    auto *nameColumn = new QVBoxLayout(nameBox);
    nameColumn->setContentsMargins(0, 0, 0, 0);
    nameColumn->setSpacing(4);
    m_name = new QLineEdit(nameBox);
    m_name->setObjectName(u"projectName"_s);
    m_name->setPlaceholderText(u"My project"_s);
    nameColumn->addWidget(m_name);
    m_preview = caption(QString(), nameBox);
    m_preview->setObjectName(u"folderPreview"_s);
    nameColumn->addWidget(m_preview);
    column->addWidget(field(u"Project name"_s, nameBox, form));
    // textEdited reports typing but not setText, so the name that refresh writes into the field is
    // not sent back to the model.
    connect(m_name, &QLineEdit::textEdited, &m_model, &NewSessionSheetModel::setProjectName);

    auto *locationRow = new QWidget(form);
    auto *row = new QHBoxLayout(locationRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *folder = new QLabel(locationRow);
    folder->setPixmap(Kit::icon(u"folder"_s, ColorRole::secondary, this, 14));
    row->addWidget(folder);
    m_location = new QLabel(locationRow);
    m_location->setFont(Kit::font(Kit::TextStyle::callout));
    // A label's own minimum is the width of its text, so a long path could push "Change…" out of
    // the row. This lets the label shrink instead.
    m_location->setMinimumWidth(40);
    row->addWidget(m_location, 1);
    auto *change = new QPushButton(u"Change…"_s, locationRow);
    row->addWidget(change);
    column->addWidget(field(u"Location"_s, locationRow, form));
    connect(change, &QPushButton::clicked, &m_model, &NewSessionSheetModel::changeLocation);

    auto *cards = new QWidget(form);
    auto *grid = new QGridLayout(cards);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(10);
    // 520 points of room: three columns of at least 158.
    const int columns = 3;
    const QList<ProjectTemplate> &templates = m_model.templates();
    for (int i = 0; i < templates.size(); ++i) {
        auto *card = new TemplateCard(templates[i], cards);
        // Fills the grid row by row: the fifth card, index 4, lands in row 4 / 3 = 1 and column 4
        // % 3 = 1.
        grid->addWidget(card, i / columns, i % columns);
        // Kept in the order of the model's templates, because refresh pairs cards and templates by
        // index.
        m_cards.append(card);
        // The slug is captured by copy, so a later click depends on neither the loop index nor the
        // list.
        connect(card, &QAbstractButton::clicked, this, [this, slug = templates[i].slug] {
            m_model.chooseTemplate(slug);
        });
    }
    column->addWidget(field(u"Project type"_s, cards, form));

    auto *descriptionBox = new QWidget(form);
    auto *descriptionColumn = new QVBoxLayout(descriptionBox);
    descriptionColumn->setContentsMargins(0, 0, 0, 0);
    descriptionColumn->setSpacing(5);
    descriptionColumn->addWidget(
        caption(u"What do you want to build? The agent uses this to scaffold the project."_s, descriptionBox));
    m_description = new Kit::FramedTextEdit(descriptionBox);
    m_description->setObjectName(u"projectDescription"_s);
    m_description->setFont(Kit::font(Kit::TextStyle::callout));
    m_description->setFixedHeight(84);
    // Tab moves on to the next control instead of typing a tab character.
    m_description->setTabChangesFocus(true);
    m_description->setAccessibleName(u"Description"_s);
    descriptionColumn->addWidget(m_description);
    column->addWidget(field(u"Description"_s, descriptionBox, form));
    // textChanged fires for changes made in code as well, unlike textEdited. The text goes one
    // way, from the editor to the model; refresh does not write it back.
    connect(m_description, &QPlainTextEdit::textChanged, this,
            [this] { m_model.setProjectDescription(m_description->toPlainText()); });
    return form;
}

// Builds the fixed part of the form. The list of recent folders starts empty: refreshRecent fills
// it through m_recentRows and hides the whole field, label included, when there are none.
QWidget *NewSessionSheet::buildExistingForm()
{
    auto *form = new QWidget(this);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto *intro = new QLabel(u"Start a session in a folder you already have. If it's already in use by another live "
                             u"session, it opens in an isolated git worktree."_s,
                             form);
    intro->setWordWrap(true);
    intro->setFont(Kit::font(Kit::TextStyle::callout));
    QPalette secondary = intro->palette();
    secondary.setColor(QPalette::WindowText, Kit::color(ColorRole::secondary, this));
    intro->setPalette(secondary);
    column->addWidget(intro);
    auto *choose = new QPushButton(u"Choose folder…"_s, form);
    choose->setObjectName(u"chooseFolder"_s);
    choose->setIcon(Kit::symbolIcon(u"folder"_s, Kit::color(ColorRole::primary, this)));
    column->addWidget(choose, 0, Qt::AlignLeft);
    connect(choose, &QPushButton::clicked, &m_model, &NewSessionSheetModel::chooseExistingFolder);
    auto *rows = new QWidget(form);
    m_recentRows = new QVBoxLayout(rows);
    m_recentRows->setContentsMargins(0, 0, 0, 0);
    m_recentRows->setSpacing(2);
    m_recentField = field(u"Recent folders"_s, rows, form);
    column->addWidget(m_recentField);
    return form;
}

// Replaces the rows instead of comparing them, so no pointer to a row should be kept from one
// refresh to the next.
void NewSessionSheet::refreshRecent()
{
    // takeAt hands over the layout item but does not remove its widget, so both are deleted;
    // deleting the item alone would leave the old row on screen.
    while (QLayoutItem *item = m_recentRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<NewSessionSheetModel::RecentFolder> recent = m_model.recentFolders();
    m_recentField->setVisible(!recent.isEmpty());
    for (const NewSessionSheetModel::RecentFolder &folder : recent) {
        // This parent is provisional: addWidget moves the row to the widget that m_recentRows lays
        // out.
        auto *row = new RecentFolderRow(folder, m_recentField);
        m_recentRows->addWidget(row);
        // The URL is copied into the handler, since the list it comes from ends with this call.
        connect(row, &QPushButton::clicked, this, [this, url = folder.folder] { m_model.recentFolderChosen(url); });
    }
}

// Writes the model's state into the widgets. It runs on every changed signal, so each step must do
// no harm when nothing it shows has changed.
void NewSessionSheet::refresh()
{
    const bool project = m_model.mode() == NewSessionSheetModel::Mode::project;
    m_projectMode->setChecked(project);
    m_existingMode->setChecked(!project);
    m_projectForm->setVisible(project);
    m_existingForm->setVisible(!project);
    if (!project)
        refreshRecent();
    m_create->setVisible(project);
    m_create->setEnabled(m_model.canCreate());
    // setText moves the caret to the end and clears the undo history, so the field is written only
    // when the model holds a different text.
    if (m_name->text() != m_model.projectName())
        m_name->setText(m_model.projectName());
    // Without a preview the line is hidden and takes no room. Otherwise it is shortened in the
    // middle to 500 of the form's 520 points, so both ends stay readable.
    const std::optional<QString> preview = m_model.folderPreview();
    m_preview->setVisible(preview.has_value());
    if (preview)
        m_preview->setText(QFontMetrics(m_preview->font()).elidedText(*preview, Qt::ElideMiddle, 500));
    const QString location = m_model.parentFolder().toLocalFile();
    // The label gets the path shortened to 360; the tooltip below keeps it whole.
    m_location->setText(QFontMetrics(m_location->font()).elidedText(location, Qt::ElideMiddle, 360));
    m_location->setToolTip(location);
    const QList<ProjectTemplate> &templates = m_model.templates();
    for (int i = 0; i < m_cards.size() && i < templates.size(); ++i)
        m_cards[i]->setChecked(m_model.selectedTemplateID() == templates[i].slug);

    // m_picker prevents a second dialog when refresh runs again while one is open. It is a
    // QPointer, so it becomes null when the closed dialog deletes itself, and the next request
    // opens a new one.
    if (m_model.showFolderPicker() && !m_picker) {
        auto *picker = new QFileDialog(this, m_model.pickingExisting() ? u"Choose folder"_s : u"Location"_s);
        Kit::followScheme(*picker);
        picker->setObjectName(u"folderPicker"_s);
        picker->setFileMode(QFileDialog::Directory);
        picker->setOption(QFileDialog::ShowDirsOnly);
        picker->setDirectory(m_model.pickerFolder());
        picker->setWindowModality(Qt::WindowModal);
        picker->setAttribute(Qt::WA_DeleteOnClose);
        // Choosing and dismissing both end in folderPicked, the latter with no URL, so the model
        // gets an answer either way.
        connect(picker, &QFileDialog::fileSelected, &m_model,
                [this](const QString &path) { m_model.folderPicked(QUrl::fromLocalFile(path)); });
        connect(picker, &QDialog::rejected, &m_model, [this] { m_model.folderPicked(std::nullopt); });
        Kit::returnKeyboardAfter(*picker);
        // Stored before open(), so that a refresh arriving during that call already finds the
        // picker.
        m_picker = picker;
        picker->open();
    }
}

// The model is told first and the form is looked up afterwards, so the focus goes to whichever
// form shows by then.
void NewSessionSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_model.shown();
    // What is typed at once goes into the shown form's first field.
    QWidget *form = m_projectForm->isVisible() ? m_projectForm : m_existingForm;
    // The project form has a known first field. In the other form the first child that Tab can
    // reach is searched for, which passes over the labels and finds "Choose folder…".
    QWidget *first = form == m_projectForm ? static_cast<QWidget *>(m_name) : nullptr;
    if (!first) {
        for (QWidget *child : form->findChildren<QWidget *>()) {
            // StrongFocus contains the TabFocus bit, so the mask accepts both. isVisibleTo leaves
            // out children hidden inside the sheet, such as those of an empty recent list.
            if (child->isVisibleTo(this) && (child->focusPolicy() & Qt::TabFocus)) {
                first = child;
                break;
            }
        }
    }
    if (first)
        first->setFocus(Qt::OtherFocusReason);
}

// QDialog also calls this when the window is closed. Until m_done is set the call only passes the
// wish on and leaves the dialog open; the finished handler then closes it.
void NewSessionSheet::reject()
{
    // Escape and "Cancel": the model says when the sheet is done.
    if (!m_done)
        m_model.cancel();
    else
        QDialog::reject();
}

} // namespace pellox
