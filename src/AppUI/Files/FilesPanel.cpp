/*
 * Lays out the file outline above a preview and keeps both in step with FilesPanelModel. The model
 * holds the state: its signals lead to the read methods, which fetch the current values and set
 * the widgets to match, so they can be run again at any time. User input goes the other way, as a
 * newly current file row is passed to the model and the preview follows from the model's
 * selection. The preview widget belongs to a single URL and is replaced when the selection moves
 * to another file, while new activity on the same file updates it in place.
 */
#include "AppUI/Files/FilesPanel.h"

#include "AppModel/Files/FilesPanelModel.h"
#include "AppUI/Files/FileContentView.h"
#include "AppUI/Kit/Shapes.h"
#include "AppUI/Kit/ContentUnavailableView.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Spinner.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// A row of the outline: symbol in a 16-point frame, the name on one line and,
// for a file the agent touched, its mark at the trailing edge.
class FileRowDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The style draws the row's background and selection from a copy of the option with text and
    // icon emptied; symbol, mark and name are then painted on top. Without the emptying, the name
    // would appear twice.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        base.text.clear();
        base.icon = {};
        const QWidget *widget = option.widget;
        widget->style()->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

        const QRect row = option.rect;
        const int side = 16;
        const QString symbol = index.data(FileTreeModel::symbolRole).toString();
        const bool selected = option.state & QStyle::State_Selected;
        // On a selected row the accent colour could vanish into the highlight, so the symbol takes
        // the palette's highlighted text colour.
        const QColor symbolColor =
            selected ? option.palette.color(QPalette::HighlightedText) : Kit::color(ColorRole::accent, widget);
        // The symbol is 14 high, so starting 7 above the centre line centres it in the row.
        painter->drawPixmap(row.left() + 2, row.center().y() - 7,
                            Kit::icon(symbol, symbolColor, 14, widget->devicePixelRatioF()));
        int right = row.right() - 4;
        const int touch = index.data(FileTreeModel::touchRole).toInt();
        // A negative number means no mark. A missing value would convert to 0 and count as one, so
        // the tree model has to answer with a negative number for untouched rows.
        if (touch >= 0) {
            const FilesPanelModel::TouchMark mark = FilesPanelModel::touchMark(FileTouch(touch));
            const int markSide = QFontMetrics(Kit::font(Kit::TextStyle::caption2)).height();
            painter->drawPixmap(right - markSide, row.center().y() - markSide / 2,
                                Kit::icon(mark.symbol, mark.role, widget, markSide));
            // Moves the name's right limit clear of the mark: a mark 14 wide takes 19 with its
            // gap.
            right -= markSide + 5;
        }
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(option.font);
        // The name starts 2 + 16 + 5 = 23 from the row's left. In a row 200 wide starting at 0,
        // the right limit is 199 - 4 = 195, leaving 172 for the name, or 153 beside a mark of 14.
        // The clamp to 0 covers rows too narrow for any text.
        const QRect text(row.left() + 2 + side + 5, row.top(), std::max(0, right - (row.left() + side + 7)),
                         row.height());
        const QString name = index.data(Qt::DisplayRole).toString();
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(name, Qt::ElideRight, text.width()));
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // At least 22 high, leaving room around the symbol when the font is small.
        size.setHeight(std::max(size.height(), 22));
        return size;
    }
};

QToolButton *headerButton(const QString &name, const QString &symbol, const QString &help, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setToolTip(help);
    button->setIcon(Kit::symbolIcon(symbol, Kit::color(ColorRole::secondary, parent)));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

QString FilesPanel::icon(const FileNode &node)
{
    return FilesPanelModel::icon(node);
}

FilesPanel::FilesPanel(AgentViewModel &model, QWidget *parent)
    : QWidget(parent), m_panel(new FilesPanelModel(model, this))
{
    setObjectName(u"FilesPanel"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(6);
    auto *folder = new QLabel(header);
    folder->setPixmap(Kit::icon(u"folder"_s, ColorRole::secondary, this, 16));
    row->addWidget(folder);
    auto *title = new QLabel(u"Files"_s, header);
    title->setFont(Kit::font(Kit::TextStyle::headline));
    row->addWidget(title);
    row->addStretch(1);
    m_follow = new QToolButton(header);
    m_follow->setObjectName(u"followButton"_s);
    m_follow->setText(u"Follow"_s);
    m_follow->setToolTip(FilesPanelModel::followHelp());
    m_follow->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_follow->setAutoRaise(true);
    m_follow->setFont(Kit::font(Kit::TextStyle::caption));
    m_follow->setCursor(Qt::PointingHandCursor);
    connect(m_follow, &QToolButton::clicked, m_panel, &FilesPanelModel::toggleFollow);
    row->addWidget(m_follow);
    auto *refresh = headerButton(u"refreshButton"_s, u"arrow.clockwise"_s, FilesPanelModel::refreshHelp(), header);
    connect(refresh, &QToolButton::clicked, this, &FilesPanel::reload);
    row->addWidget(refresh);
    auto *close = headerButton(u"closeFilesButton"_s, u"xmark.circle.fill"_s, FilesPanelModel::closeHelp(), header);
    connect(close, &QToolButton::clicked, m_panel, &FilesPanelModel::close);
    row->addWidget(close);
    column->addWidget(header);
    auto *divider = new Kit::Divider(this);
    column->addWidget(divider);

    auto *split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(u"filesSplit"_s);
    // With the minimum heights below, this keeps either half from being dragged out of sight.
    split->setChildrenCollapsible(false);
    m_treeStack = new QStackedWidget(split);
    m_treeStack->setMinimumHeight(120);
    auto *waiting = new QWidget(m_treeStack);
    auto *centre = new QVBoxLayout(waiting);
    centre->addWidget(new Kit::Spinner(waiting, 20), 0, Qt::AlignCenter);
    auto *empty = new Kit::ContentUnavailableView(u"Empty folder"_s, u"folder"_s,
                                                  u"No readable files in this session's folder."_s, m_treeStack);
    empty->setObjectName(u"emptyFolder"_s);
    m_tree = new QTreeView(m_treeStack);
    m_tree->setObjectName(u"fileTree"_s);
    m_tree->setHeaderHidden(true);
    // Lets the view measure one row and use its height for the rest, which spares a large tree. It
    // holds as long as the delegate keeps names on one line.
    m_tree->setUniformRowHeights(true);
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setItemDelegate(new FileRowDelegate(m_tree));
    m_tree->setModel(&m_panel->treeModel());
    m_tree->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The tree, and under it the note that it is cut.
    auto *treeBox = new QWidget(m_treeStack);
    auto *treeColumn = new QVBoxLayout(treeBox);
    treeColumn->setContentsMargins(0, 0, 0, 0);
    treeColumn->setSpacing(0);
    // The tree moves into the box so that it and the cut notice share one page of the stack.
    m_tree->setParent(treeBox);
    treeColumn->addWidget(m_tree, 1);
    m_cutNotice = new QLabel(FilesPanelModel::cutNotice(), treeBox);
    m_cutNotice->setObjectName(u"fileTreeCut"_s);
    m_cutNotice->setWordWrap(true);
    m_cutNotice->setFont(Kit::font(Kit::TextStyle::caption));
    m_cutNotice->setForegroundRole(QPalette::PlaceholderText);
    m_cutNotice->setContentsMargins(8, 4, 8, 4);
    m_cutNotice->setVisible(false);
    treeColumn->addWidget(m_cutNotice);
    // The order fixes the page numbers used in readLoading: 0 waiting, 1 empty, 2 the tree.
    m_treeStack->addWidget(waiting);
    m_treeStack->addWidget(empty);
    m_treeStack->addWidget(treeBox);
    m_previewStack = new QStackedWidget(split);
    m_previewStack->setMinimumHeight(160);
    auto *none = new Kit::ContentUnavailableView(u"Select a file"_s, u"doc.text"_s,
                                                 u"Pick a file to preview it (read-only)."_s, m_previewStack);
    none->setObjectName(u"selectAFile"_s);
    // The placeholder stays at index 0, so the one preview that readSelection adds is at index 1.
    m_previewStack->addWidget(none);
    split->addWidget(m_treeStack);
    split->addWidget(m_previewStack);
    // Extra height goes to the preview; the outline keeps its size when the panel grows.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({200, 400});
    column->addWidget(split, 1);

    // Connected after setModel(), which gives the view a new selection model. It fires for clicks
    // and keys, and also when readSelection sets the current row; the model is then given the URL
    // it already holds. Folders are left out, so moving onto one keeps the present preview.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid() && !current.data(FileTreeModel::isDirectoryRole).toBool())
                    m_panel->select(current.data(FileTreeModel::urlRole).toUrl());
            });
    connect(m_panel, &FilesPanelModel::loadingChanged, this, &FilesPanel::readLoading);
    // A changed tree goes through readSelection too, because the selected file may have gained,
    // lost or moved its row; that method refreshes the loading page first.
    connect(m_panel, &FilesPanelModel::treeChanged, this, &FilesPanel::readSelection);
    connect(m_panel, &FilesPanelModel::selectionChanged, this, &FilesPanel::readSelection);
    connect(m_panel, &FilesPanelModel::followChanged, this, &FilesPanel::readFollow);
    connect(m_panel, &FilesPanelModel::selectionActivityChanged, this, &FilesPanel::readActivity);
    // The signals report later changes, so the starting state is fetched once by hand.
    readLoading();
    readFollow();
    readSelection();
}

void FilesPanel::reload()
{
    m_panel->reload();
}

void FilesPanel::readLoading()
{
    // Loading is tested first, so a tree that is still empty because it is being read shows the
    // spinner and not the empty-folder page.
    if (m_panel->loading())
        m_treeStack->setCurrentIndex(0);
    else
        m_treeStack->setCurrentIndex(m_panel->tree().isEmpty() ? 1 : 2);
    m_cutNotice->setVisible(m_panel->treeCut());
}

void FilesPanel::readFollow()
{
    const bool on = m_panel->follow();
    // The button isn't checkable; its tint is what tells the user whether following is on.
    const QColor tint = Kit::color(on ? ColorRole::accent : ColorRole::secondary, this);
    m_follow->setIcon(Kit::symbolIcon(u"scope"_s, tint));
    m_follow->setStyleSheet(u"QToolButton { color: %1; }"_s.arg(tint.name()));
    m_follow->setProperty("on", on);
}

void FilesPanel::readSelection()
{
    readLoading();
    const std::optional<QUrl> &selection = m_panel->selection();
    // The outline shows the selection when it has a row for it; a file in a
    // skipped or cut folder is still previewed.
    const QModelIndex row = selection ? m_panel->treeModel().indexOf(*selection) : QModelIndex();
    if (row.isValid()) {
        // Opens the parent folders from the inside out, since a row inside a closed folder can't
        // be scrolled to as a visible row.
        for (QModelIndex up = row.parent(); up.isValid(); up = up.parent())
            m_tree->expand(up);
        // Skipping the call when the row is already current stops a needless trip through the
        // selection handler and back into the model.
        if (m_tree->currentIndex() != row)
            m_tree->setCurrentIndex(row);
        m_tree->scrollTo(row);
    } else if (!selection || m_tree->currentIndex().isValid()) {
        // Reached when nothing is selected, or when the selected file has no row but the tree
        // still marks another. Clearing reports an invalid current index, which the handler in the
        // constructor ignores, so the model's selection is untouched.
        m_tree->selectionModel()->clear();
    }
    // A preview of the same URL is kept, so a tree refresh doesn't lose the reader's place or
    // start another read.
    if (m_preview && (!selection || m_preview->url() != *selection)) {
        m_previewStack->removeWidget(m_preview);
        // Deleted once control is back in the event loop. A read still running for it then finds
        // its QPointer null and drops its result. Clearing m_preview lets the next step build a
        // replacement.
        m_preview->deleteLater();
        m_preview = nullptr;
    }
    if (selection && !m_preview) {
        // The constructor starts reading at once and is given the current version and changed
        // lines, so no readActivity call is needed after it.
        m_preview = new FileContentView(*selection, m_panel->selectionVersion(), m_panel->selectionChangedLines(), true,
                                        [panel = m_panel] { panel->expandSelection(); }, m_previewStack);
        m_previewStack->addWidget(m_preview);
    }
    m_previewStack->setCurrentIndex(m_preview ? 1 : 0);
}

void FilesPanel::readActivity()
{
    if (!m_preview)
        return;
    // Lines go before the version, because setVersion() scrolls to the first changed line it
    // knows. In the other order it would aim at the previous edit. Both calls return early when
    // their value hasn't changed.
    m_preview->setChangedLines(m_panel->selectionChangedLines());
    m_preview->setVersion(m_panel->selectionVersion());
}

void FilesPanel::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Kit::color(ColorRole::secondary, this, 0.04));
}

void FilesPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The tint is fixed into the icon and style sheet, so a new palette needs it resolved again.
    // The null test covers a palette change that arrives before the constructor has made the
    // button.
    if (event->type() == QEvent::PaletteChange && m_follow)
        readFollow();
}

} // namespace pellox
