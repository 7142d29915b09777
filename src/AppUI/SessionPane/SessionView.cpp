/*
 * Builds one session's pane (header, transcript or notebook, side panel, bars, composer and
 * full-screen layers) and keeps it in step with its AgentViewModel. Control runs in a loop: a
 * click, key or edit changes the model, the model emits a signal, and a read method copies the new
 * state into the widgets. The widgets are built before the constructor first calls those read
 * methods, which use many of them without a test. Costly parts such as the notebook, the side
 * panels and the approval controls are made on first use, by the read method that shows them.
 */
#include "AppUI/SessionPane/SessionView.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/SessionPane/ComposerKeys.h"
#include "AppModel/SessionPane/ComposerToolbar.h"
#include "AppModel/SessionPane/LoadFailurePanel.h"
#include "AppModel/SessionPane/ReadOnlyBar.h"
#include "AppModel/SessionPane/SaveFailureBar.h"
#include "AppModel/SessionPane/SessionBars.h"
#include "AppModel/SessionPane/PRControls.h"
#include "AppModel/SessionPane/SessionHeader.h"
#include "AppModel/SessionPane/SessionLayout.h"
#include "AppModel/SessionPane/TranscriptRows.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppModel/Shell/RevealInFileManager.h"
#include "AppUI/Files/DiffView.h"
#include "AppUI/Files/FilesPanel.h"
#include "AppUI/Files/FullScreenFileView.h"
#include "AppUI/Kit/EmojiImage.h"
#include "AppUI/Kit/ElidedLabel.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/ReadingOrder.h"
#include "AppUI/Kit/Shapes.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/SlideFade.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Notebook/ArtifactsView.h"
#include "AppUI/Notebook/FullScreenCellView.h"
#include "AppUI/Notebook/NotebookView.h"
#include "AppUI/Shell/SplitterHandle.h"
#include "AppUI/SessionPane/AttachmentChips.h"
#include "AppUI/SessionPane/CommandMenu.h"
#include "AppUI/SessionPane/ComposerToolbar.h"
#include "AppUI/SessionPane/ComposerField.h"
#include "AppUI/SessionPane/PullRequestUI.h"
#include "AppUI/SessionPane/QuestionCards.h"
#include "AppUI/SessionPane/TranscriptRowDelegate.h"
#include "AppUI/Transcript/StatusOrnamentViews.h"
#include "AppUI/Sidebar/Chips.h"
#include "AppUI/Sidebar/SkillsPanel.h"
#include "AppUI/Transcript/TranscriptScrollView.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVariantAnimation>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

using namespace Qt::StringLiterals;

namespace pellox {

using SessionPane::PanelFlag;

// A side-panel toggle: symbol, title and, from 1, a count on a capsule; the
// accent colour while its panel is open.
class PanelToggleButton : public QAbstractButton
{
public:
    PanelToggleButton(PanelFlag flag, QWidget *parent) : QAbstractButton(parent), m_flag(flag)
    {
        const SessionPane::PanelToggleText text = SessionPane::panelToggleText(flag);
        setText(text.title);
        setFont(Kit::font(Kit::TextStyle::callout));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        Kit::showsKeyboardFocus(this);
    }

    PanelFlag flag() const { return m_flag; }

    void setState(bool on, int count)
    {
        // Set ahead of the early return below: a fresh button already holds off and 0, so a first
        // call with those values would otherwise leave it without a tooltip.
        const SessionPane::PanelToggleText text = SessionPane::panelToggleText(m_flag);
        setToolTip(on ? text.helpOn : text.helpOff);
        if (on == m_on && count == m_count)
            return;
        m_on = on;
        m_count = count;
        // The count changes the width (0 turning 1 adds the capsule, 9 turning 10 widens it), so
        // the layout has to ask sizeHint again; a repaint alone would draw into the old width.
        updateGeometry();
        update();
    }
    bool isOn() const { return m_on; }
    int count() const { return m_count; }

    // Where the header has no room for the titles, the symbols stand alone
    // (the title stays the button's name, its help the tooltip).
    void setCompact(bool compact)
    {
        if (compact == m_compact)
            return;
        m_compact = compact;
        updateGeometry();
        update();
    }
    bool isCompact() const { return m_compact; }
    // The width in either form, whichever is shown now, so that fitHeaderStatus can weigh both
    // before choosing. With an icon of 14, a title of 40 and a badge of 18, the whole form is 14 +
    // 5 + 40 + 5 + 18 + 8 = 90 and the compact one 14 + 5 + 18 + 8 = 45.
    int widthFor(bool compact) const
    {
        int width = iconSize() + (compact ? 0 : 5 + QFontMetrics(font()).horizontalAdvance(text()));
        if (m_count >= 1)
            width += 5 + badgeSize().width();
        return width + 8;
    }

    QSize sizeHint() const override { return {widthFor(m_compact), QFontMetrics(font()).height() + 8}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor tint = m_on ? Kit::color(ColorRole::accent, this) : Kit::color(ColorRole::primary, this);
        const QColor shown = isDown() ? QColor(tint.red(), tint.green(), tint.blue(), 150) : tint;
        const QFontMetrics metrics(font());
        // Half of the 8 points widthFor adds; the 5-point steps below are its gaps too. The two
        // must change together, or the badge runs over the button's edge.
        int x = 4;
        const int mid = height() / 2;
        const int side = iconSize();
        const QPixmap symbol = Kit::icon(SessionPane::panelToggleText(m_flag).systemImage, shown, side,
                                         devicePixelRatioF());
        painter.drawPixmap(x, mid - side / 2, symbol);
        x += side + 5;
        if (!m_compact) {
            painter.setPen(shown);
            painter.setFont(font());
            const int textWidth = metrics.horizontalAdvance(text());
            painter.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
            x += textWidth + 5;
        }
        if (m_count >= 1) {
            const QSize badge = badgeSize();
            const QRectF capsule(x, mid - badge.height() / 2.0, badge.width(), badge.height());
            Kit::paintCapsule(painter, capsule, Kit::color(ColorRole::secondary, this, 0.18));
            painter.setFont(badgeFont());
            painter.setPen(Kit::color(ColorRole::secondary, this));
            painter.drawText(capsule, Qt::AlignCenter, QString::number(m_count));
        }
        Kit::paintKeyboardFocus(painter, this, QRectF(rect()), 6);
    }

private:
    int iconSize() const { return QFontMetrics(font()).height() - 2; }
    static QFont badgeFont() { return Kit::font(Kit::TextStyle::caption2, QFont::Bold); }
    QSize badgeSize() const
    {
        // Measured in the badge's own bold font, not the button's: digits 14 wide give a capsule
        // of 26, with 6 points free on either side of them.
        const QFontMetrics metrics(badgeFont());
        return {metrics.horizontalAdvance(QString::number(m_count)) + 12, metrics.height() + 2};
    }

    PanelFlag m_flag;
    bool m_on = false;
    bool m_compact = false;
    int m_count = 0;
};

// The red row the composer shows while the session runs unsandboxed.
class UnsandboxedBanner : public QWidget
{
public:
    UnsandboxedBanner(AgentViewModel &model, QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"unsandboxedBanner"_s);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 6, 10, 6);
        row->setSpacing(8);
        m_shield = new QLabel(this);
        row->addWidget(m_shield);
        auto *text = new QLabel(SessionPane::unsandboxedBannerText(), this);
        text->setObjectName(u"unsandboxedBannerText"_s);
        text->setFont(Kit::font(Kit::TextStyle::caption, QFont::Medium));
        text->setWordWrap(true);
        row->addWidget(text, 1);
        row->addSpacing(8);
        m_reenable = new QPushButton(u"Re-enable"_s, this);
        m_reenable->setObjectName(u"reenableSandbox"_s);
        m_reenable->setFlat(true);
        m_reenable->setFont(Kit::font(Kit::TextStyle::caption, QFont::DemiBold));
        m_reenable->setCursor(Qt::PointingHandCursor);
        row->addWidget(m_reenable);
        // The model is the connection's context object, so the handler goes when the model does
        // and its captured reference is not used after that.
        connect(m_reenable, &QPushButton::clicked, &model, [&model] { model.setUnsandboxed(false); });
    }
    // The sandbox cannot be switched in the middle of a run: readSandbox disables this button and
    // the header's toggle by the same state.
    void setRunning(bool running) { m_reenable->setEnabled(!running); }
    // Its white icon and texts, drawn the first time it is to show: most
    // sessions stay sandboxed, and the window's start draws none of it.
    void prepare()
    {
        // The shield's pixmap serves as the mark that this has run, so repeated calls from
        // readSandbox cost one test. The white comes from the light scheme by name and thus does
        // not depend on the window's scheme, nor need drawing again when that changes.
        if (!m_shield->pixmap().isNull())
            return;
        const QColor white = Kit::color(ColorRole::white, ColorScheme::light);
        const int side = QFontMetrics(Kit::font(Kit::TextStyle::caption)).height();
        m_shield->setPixmap(Kit::icon(u"exclamationmark.shield.fill"_s, white, side, devicePixelRatioF()));
        setStyleSheet(u"QLabel { color: %1; } QPushButton { color: %1; border: none; background: transparent; }"
                      u" QPushButton:disabled { color: rgba(255,255,255,140); }"_s.arg(white.name()));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Kit::paintCard(painter, QRectF(rect()), Kit::color(ColorRole::red, this, 0.9), 8);
    }

private:
    QLabel *m_shield = nullptr;
    QPushButton *m_reenable = nullptr;
};

namespace {

// A widget that reports its resizes: the work area measures itself.
class MeasuredArea : public QWidget
{
public:
    // The callback is in place from construction, before the area has its children, so whatever it
    // calls must cope with that or be ready by the first resize. The header uses one as well, to
    // choose what it has room for.
    MeasuredArea(std::function<void()> onResize, QWidget *parent) : QWidget(parent), m_onResize(std::move(onResize)) {}

protected:
    void resizeEvent(QResizeEvent *) override { m_onResize(); }

private:
    std::function<void()> m_onResize;
};

// The title row: double-clicking anywhere on it starts the edit.
class TitleRow : public QWidget
{
public:
    TitleRow(std::function<void()> onDoubleClick, QWidget *parent)
        : QWidget(parent), m_onDoubleClick(std::move(onDoubleClick))
    {
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent *) override { m_onDoubleClick(); }

private:
    std::function<void()> m_onDoubleClick;
};

// The title field: Escape cancels while it has focus, ahead of the
// window's Escape (which would stop the turn).
class TitleField : public QLineEdit
{
public:
    TitleField(std::function<void()> onEscape, QWidget *parent) : QLineEdit(parent), m_onEscape(std::move(onEscape)) {}

protected:
    bool event(QEvent *event) override
    {
        // Qt sends ShortcutOverride before it looks for a matching shortcut. Accepting it turns
        // Escape into an ordinary key press for this field, which keyPressEvent then handles;
        // without it the pane's window-wide Escape shortcut would take the key.
        if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
        return QLineEdit::event(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Handled here in full and not passed to QLineEdit; the callback hides the field, so
        // nothing may follow that expects it to be in use.
        if (event->key() == Qt::Key_Escape) {
            m_onEscape();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    std::function<void()> m_onEscape;
};

// The composer's card: the secondary colour at 8 %, a 1-point edge at 18 %.
class ComposerCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Half a point in on each side: QPainter centres a 1-point line on its path, so an edge
        // along the full rectangle would lose its outer half to the widget's bounds.
        Kit::paintCard(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                       Kit::color(ColorRole::secondary, this, 0.08), 14, Kit::color(ColorRole::secondary, this, 0.18));
    }
};

// The approval bar's ground: orange from 16 % to 7 %, a hairline on top.
class ApprovalGround : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, Kit::color(ColorRole::orange, this, 0.16));
        gradient.setColorAt(1, Kit::color(ColorRole::orange, this, 0.07));
        painter.fillRect(rect(), gradient);
        painter.fillRect(QRect(0, 0, width(), 1), Kit::color(ColorRole::orange, this, 0.35));
    }
};

// The bars under the transcript rise and fade in; the full-screen layer and the
// command menu only fade.
Kit::SlideFade &barMotion(QWidget *bar)
{
    return Kit::SlideFade::of(bar);
}

// Shared by the blank layer, the file layer and the cell layer, so that one replacing another
// fades at the same pace.
Kit::SlideFade &layerFade(QWidget *layer)
{
    return Kit::SlideFade::of(layer, Kit::SlideFade::Motion::fade, 200, QEasingCurve::InOutCubic);
}

Kit::SlideFade &menuFade(QWidget *menu)
{
    return Kit::SlideFade::of(menu, Kit::SlideFade::Motion::fade, 150);
}

// The retry bar's flat ground: orange at 8 %.
class RetryGround : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), Kit::color(ColorRole::orange, this, 0.08));
    }
};

// A later view not built yet: its name, centred, in the secondary colour.
QLabel *placeholder(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(name, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(Kit::font(Kit::TextStyle::callout));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel *captionLabel(const QString &name, QWidget *parent, QLabel *label = nullptr)
{
    // A caller that needs a subclass of QLabel hands in its own, already parented, and gets the
    // same look; parent is then unused. The folder label does this.
    if (!label)
        label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(Kit::font(Kit::TextStyle::caption));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The side of a bar's leading icon: a callout line and a little.
int barIconSide()
{
    return QFontMetrics(Kit::font(Kit::TextStyle::callout)).height() + 2;
}

// A bar's orange icon, drawn the first time the bar is to show: the window's
// start draws none for bars most sessions never show.
void drawIconOnce(QLabel *label, const QString &symbol, int side)
{
    // A null pixmap means not drawn yet, so the read methods can call this each time they show
    // their bar.
    if (label->pixmap().isNull())
        label->setPixmap(Kit::icon(symbol, ColorRole::orange, label, side));
}

} // namespace

SessionView::SessionView(AgentViewModel &model, bool ghAvailable, SettingsStore &settings, QWidget *parent)
    : QWidget(parent), m_model(&model), m_ghAvailable(ghAvailable), m_settings(settings)
{
    setObjectName(u"SessionView"_s);
    setMinimumSize(SessionPane::paneMinWidth, SessionPane::paneMinHeight);

    // These functions look up m_workArea when they are called, not now: it is made further down.
    // The width stored in the settings is the one the user chose; what is shown is worked out from
    // it and the room there is, so a narrow window does not overwrite the choice.
    m_panelHandle.width = [this] { return SessionPane::shownSidePanelWidth(sidePanelWidth(), m_workArea->width()); };
    m_panelHandle.propose = [this](double start, double drag) {
        return SessionPane::proposeSidePanelWidth(start, drag, m_workArea->width());
    };
    m_panelHandle.ghostX = [this](double width) { return SessionPane::sidePanelGhostX(m_workArea->width(), width); };
    // Storing the width is all a finished drag does. The store then reports the key as changed,
    // and the handler further down lays the work area out from the stored value, as it does when
    // the same key is changed elsewhere.
    m_panelHandle.commit = [this](double width) {
        m_settings.setDouble(QString::fromLatin1(SessionPane::sidePanelWidthKey), width);
    };
    m_panelHandle.ghost = &m_panelGhost;
    m_panelHandle.hitWidth = SessionPane::panelHandleHitWidth;
    m_panelHandle.restLine = true;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = buildHeader();
    column->addWidget(m_header);
    m_headerDivider = new Kit::Divider(this);
    column->addWidget(m_headerDivider);

    // layoutWorkArea uses the chat column, the handle, the side panel, the ghost line and the
    // load-failure panel without testing them, so they must be made before this area gets its
    // first resize, that is within the constructor.
    m_workArea = new MeasuredArea([this] { layoutWorkArea(); }, this);
    m_workArea->setObjectName(u"workArea"_s);
    column->addWidget(m_workArea, 1);
    m_chatColumn = buildChatColumn(m_workArea);
    m_handle = new SplitterHandle(m_panelHandle, m_workArea);
    m_handle->setObjectName(u"panelResizeHandle"_s);
    m_sidePanel = new QStackedWidget(m_workArea);
    m_sidePanel->setObjectName(u"sidePanel"_s);
    // The artifacts and skills panels are made when first shown (see
    // readSidePanel), like the files panel.
    m_ghostLine = new ResizeGhostLine(m_panelGhost, m_workArea);
    m_loadFailure = buildLoadFailurePanel(m_workArea);
    // Opening or closing a panel slides it from or to the trailing edge; the
    // handle and the chat column move with it. A drag of the handle does not.
    m_panelSlide = new QVariantAnimation(this);
    m_panelSlide->setObjectName(u"sidePanelSlide"_s);
    m_panelSlide->setDuration(220);
    m_panelSlide->setEasingCurve(QEasingCurve::InOutCubic);
    // Each step stores how much of the panel is in sight, from 0 to 1, and layoutWorkArea derives
    // the positions from it. The slide itself moves no widget.
    connect(m_panelSlide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_panelReveal = value.toReal();
        layoutWorkArea();
    });
    // Reached when a slide runs to its end; stopping one midway does not emit finished. The
    // animation is no longer running here, so this last layout is the one that hides the handle
    // and the panel after closing.
    connect(m_panelSlide, &QVariantAnimation::finished, this, [this] {
        dropLeavingPanel();
        layoutWorkArea();
    });

    m_fullScreen = placeholder(QString(), this);
    m_fullScreen->setAutoFillBackground(true);
    m_fullScreen->setBackgroundRole(QPalette::Window);
    m_fullScreen->hide();

    // A pane never outlives its session.
    connect(&model, &QObject::destroyed, this, [this] {
        // The model is already being destroyed when this runs, so nothing here may call it. The
        // pane disappears at once and is freed from the event loop.
        hide();
        deleteLater();
    });
    connect(&model, &AgentViewModel::showFilesChanged, this, &SessionView::readSidePanel);
    connect(&model, &AgentViewModel::showArtifactsChanged, this, &SessionView::readSidePanel);
    connect(&model, &AgentViewModel::showSkillsChanged, this, &SessionView::readSidePanel);
    connect(&model, &AgentViewModel::showNotebookChanged, this, [this] {
        // Both are needed: the main area changes its view, and the header's notebook button
        // changes its title, icon and measured widths.
        readMainArea();
        readHeader();
    });
    connect(&model, &AgentViewModel::loadFailureChanged, this, &SessionView::readLoadFailure);
    connect(&model, &AgentViewModel::fullScreenFileChanged, this, &SessionView::readFullScreen);
    connect(&model, &AgentViewModel::fullScreenCellChanged, this, &SessionView::readFullScreen);
    connect(&model, &AgentViewModel::sessionTitleChanged, this, &SessionView::readTitle);
    for (auto signal : {&AgentViewModel::statusChanged, &AgentViewModel::repoHomeChanged,
                        &AgentViewModel::workingDirectoryChanged, &AgentViewModel::sessionSkillsChanged,
                        &AgentViewModel::notebookChanged})
        connect(&model, signal, this, &SessionView::readHeader);
    connect(&model, &AgentViewModel::prStateChanged, this, [this] {
        readHeader();
        readEpoch();
        // A new address starts the refresh afresh.
        const std::optional<QString> key = m_model->prState() ? m_model->prState()->openPRURL : std::nullopt;
        // Other changes of the pull request's state leave the running countdown alone; starting
        // again for each of them could put the refresh off without end.
        if (key != m_prRefreshKey)
            restartPRRefresh();
    });
    m_prRefresh = new QTimer(this);
    m_prRefresh->setInterval(SessionPane::prRefreshCheckMs);
    connect(m_prRefresh, &QTimer::timeout, this, &SessionView::checkPRRefresh);
    restartPRRefresh();
    connect(&model, &AgentViewModel::isCreatingPRChanged, this, &SessionView::readEpoch);
    for (auto signal : {&AgentViewModel::sandboxDisabledChanged, &AgentViewModel::allowOutsideRootChanged,
                        &AgentViewModel::isRunningChanged}) {
        connect(&model, signal, this, [this] {
            const auto labelled = [this] { return m_sandboxToggle->toolButtonStyle() == Qt::ToolButtonTextBesideIcon; };
            const bool wasLabelled = labelled();
            readSandbox();
            // The red label came or went: the header's blocks are measured
            // again, or their kept widths clip it and the badges beside it.
            if (labelled() != wasLabelled)
                readHeader();
        });
    }
    connect(&settings, &SettingsStore::keyChanged, this, [this](const QString &key) {
        // The store reports other keys as well, and they do not move anything in the pane.
        if (key == QLatin1String(SessionPane::sidePanelWidthKey))
            layoutWorkArea();
    });

    connect(&model, &AgentViewModel::inputChanged, this, [this] {
        readInput();
        // Before readCommands, which hands m_commandSelection to the menu: the old row belongs to
        // the old list of suggestions.
        setCommandSelection(0);
        readCommands();
        updateComposerNudges();
    });
    connect(&model, &AgentViewModel::isRunningChanged, this, [this] {
        readRunning();
        updateComposerNudges();
    });
    connect(&model, &AgentViewModel::attachmentsChanged, this, &SessionView::readChips);
    connect(&model, &AgentViewModel::sessionSkillsChanged, this, &SessionView::readChips);
    for (auto signal : {&AgentViewModel::workingMessageChanged, &AgentViewModel::runStartedAtChanged})
        connect(&model, signal, this, &SessionView::readRunning);
    connect(&model, &AgentViewModel::composerPlaceholderChanged, this,
            [this] { m_field->setPlaceholderText(composerPrompt()); });

    for (auto signal : {&AgentViewModel::pendingApprovalChanged, &AgentViewModel::criticalPromptCountsChanged})
        connect(&model, signal, this, &SessionView::readApproval);
    connect(&model, &AgentViewModel::pendingQuestionsChanged, this, &SessionView::readQuestions);
    for (auto signal : {&AgentViewModel::lastTurnErroredChanged, &AgentViewModel::lastErrorMessageChanged,
                        &AgentViewModel::lastTurnChanged, &AgentViewModel::isRunningChanged})
        connect(&model, signal, this, &SessionView::readRetry);

    // The signals connected above report changes alone, so the state the model already has is read
    // once here. Anything new the pane shows needs both, a connection and a first read.
    readMainArea();
    readApproval();
    readQuestions();
    readRetry();
    readSaveFailure();
    readLoadFailure();
    readReadOnly();
    readInput();
    readCommands();
    readRunning();
    readChips();
    // The pane opens with the caret in the composer, unless it was shown
    // from the session list's arrows (which keep the keyboard there).
    QTimer::singleShot(0, this, [this] {
        // Tested when the queued call runs, not when it is queued, so whoever made the pane can
        // still change the flag once the constructor has returned.
        if (m_caretOnOpen)
            takeCaret();
    });
    readTitle();
    readSidePanel();
    readFullScreen();
    readEpoch();
    // Reads the sandbox state and the header too, once their icons are set.
    restyle();
}

SessionView::~SessionView()
{
    // The nudges run only while the composer is shown.
    if (m_model)
        m_model->endComposerNudges();
    // The box is a child of the window, not of the pane, and would stay open without it. Deleting
    // it in this body matters too: its destroyed handler writes a member of the pane, which still
    // exists here. Deleting null does nothing.
    delete m_unsandboxConfirm.data();
}

void SessionView::takeCaret()
{
    // Not while a layer over the pane took the focus first: on a busy machine
    // the pane's first call runs late, after a full-screen file or cell opened
    // at once may already be edited.
    const auto holdsFocus = [](QWidget *layer) {
        // The window's focusWidget is asked rather than hasFocus, since it also answers while the
        // window is not the active one. A layer that does not exist counts as not holding the
        // focus.
        QWidget *focus = layer ? layer->window()->focusWidget() : nullptr;
        return focus && (focus == layer || layer->isAncestorOf(focus));
    };
    if (holdsFocus(m_fileScreen) || holdsFocus(m_fullScreenCell))
        return;
    m_field->setFocus(Qt::OtherFocusReason);
}

AgentViewModel &SessionView::model() const
{
    return *m_model;
}

bool SessionView::shows(const AgentViewModel *model) const
{
    // The first test matters for null: a pane whose model is gone would otherwise claim to show a
    // null argument.
    return m_model && m_model.data() == model;
}

double SessionView::sidePanelWidth() const
{
    // The default holds until a first drag of the handle has stored a width.
    return m_settings.doubleValue(QString::fromLatin1(SessionPane::sidePanelWidthKey))
        .value_or(SessionPane::defaultSidePanelWidth);
}

int SessionView::layoutEpoch() const
{
    // The epoch is computed from the title edit, the creation of a pull request and the pull
    // request's state, and kept nowhere but in readEpoch's copy. Whatever changes one of the three
    // has to call readEpoch afterwards.
    return SessionPane::layoutEpoch(m_editingTitle, m_model->isCreatingPR(), m_model->prState());
}

QWidget *SessionView::buildHeader()
{
    // The row is three items: the title and badges on the left, a stretch, and the figures and
    // buttons on the right. fitHeaderStatus counts on this shape when it works out the room, and
    // it reaches the two blocks as the parents of m_folderLabel and m_prButton.
    auto *header = new MeasuredArea([this] { fitHeaderStatus(); }, this);
    header->setObjectName(u"sessionHeader"_s);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);

    auto *left = new QWidget(header);
    auto *leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(0);

    m_titleRow = new TitleRow([this] { startTitleEdit(); }, left);
    m_titleRow->setObjectName(u"titleRow"_s);
    m_titleRow->setToolTip(SessionPane::titleHelp.toString());
    auto *titleLine = new QHBoxLayout(m_titleRow);
    titleLine->setContentsMargins(0, 0, 0, 0);
    titleLine->setSpacing(4);
    m_title = new Kit::ElidedLabel(m_titleRow);
    m_title->setObjectName(u"sessionTitle"_s);
    m_title->setFont(Kit::font(Kit::TextStyle::title3, QFont::Bold));
    titleLine->addWidget(m_title);
    m_pencil = new QLabel(m_titleRow);
    titleLine->addWidget(m_pencil);
    titleLine->addStretch();
    leftColumn->addWidget(m_titleRow);
    m_titleField = new TitleField([this] { cancelTitleEdit(); }, left);
    m_titleField->setObjectName(u"titleField"_s);
    m_titleField->setPlaceholderText(SessionPane::titlePlaceholder.toString());
    m_titleField->setFont(Kit::font(Kit::TextStyle::title3, QFont::Bold));
    m_titleField->hide();
    leftColumn->addWidget(m_titleField);
    // textEdited reports the user's typing and not setText, so startTitleEdit can fill the field
    // without coming through here. The draft is what commitTitleEdit sends.
    connect(m_titleField, &QLineEdit::textEdited, this, [this](const QString &text) { m_draftTitle = text; });
    connect(m_titleField, &QLineEdit::returnPressed, this, &SessionView::commitTitleEdit);

    auto *badges = new QWidget(left);
    auto *badgeRow = new QHBoxLayout(badges);
    badgeRow->setContentsMargins(0, 2, 0, 0);
    badgeRow->setSpacing(6);
    m_sandboxToggle = new QToolButton(badges);
    m_sandboxToggle->setObjectName(u"sandboxToggle"_s);
    m_sandboxToggle->setAutoRaise(true);
    m_sandboxToggle->setCursor(Qt::PointingHandCursor);
    m_sandboxToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_sandboxToggle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Kit::showsKeyboardFocusRing(m_sandboxToggle, 4);
    badgeRow->addWidget(m_sandboxToggle);
    // The two directions differ on purpose in weight: going back into the sandbox happens at once,
    // leaving it goes through the confirmation.
    connect(m_sandboxToggle, &QToolButton::clicked, this, [this] {
        if (SessionPane::isUnsandboxed(m_model->sandboxDisabled(), m_model->allowOutsideRoot()))
            m_model->setUnsandboxed(false);
        else
            setUnsandboxConfirm(true);
    });
    // Built here as the subclass that draws the folder symbol before the text, then given the
    // caption look.
    m_folderLabel = captionLabel(u"folderLabel"_s, badges,
                                 new Kit::EmojiPrefixedLabel(SessionPane::folderSymbol.toString(), badges));
    badgeRow->addWidget(m_folderLabel);
    m_notebookToggle = new QPushButton(badges);
    m_notebookToggle->setObjectName(u"notebookToggle"_s);
    m_notebookToggle->setFont(Kit::font(Kit::TextStyle::caption, QFont::Medium));
    m_notebookToggle->setCursor(Qt::PointingHandCursor);
    badgeRow->addWidget(m_notebookToggle);
    connect(m_notebookToggle, &QPushButton::clicked, this, [this] {
        m_model->setShowNotebook(!m_model->showNotebook());
        m_model->scheduleNotebookPersist();
    });
    m_worktreeBadge = new ChipView({}, badges);
    m_worktreeBadge->setObjectName(u"WorktreeBadge"_s);
    badgeRow->addWidget(m_worktreeBadge);
    m_branchLabel = new PRBranchLabel(badges);
    badgeRow->addWidget(m_branchLabel);
    badgeRow->addStretch();
    // Badges keep their whole text; the branch, last to give way, is cut with "…".
    for (QWidget *badge : {static_cast<QWidget *>(m_folderLabel), static_cast<QWidget *>(m_notebookToggle),
                           static_cast<QWidget *>(m_worktreeBadge)})
        badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    leftColumn->addWidget(badges);
    // Narrower than what it shows only once the usage figures are hidden
    // (see fitHeaderStatus): then the title and the branch are cut, never
    // the buttons on the right. Centred in the row's height.
    left->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(left);
    row->addStretch(1);

    auto *right = new QWidget(header);
    auto *rightRow = new QHBoxLayout(right);
    rightRow->setContentsMargins(0, 0, 0, 0);
    rightRow->setSpacing(12);
    m_statusRow = new QWidget(right);
    auto *statusLine = new QHBoxLayout(m_statusRow);
    statusLine->setContentsMargins(0, 0, 0, 0);
    statusLine->setSpacing(4);
    m_statusIcon = new QLabel(m_statusRow);
    statusLine->addWidget(m_statusIcon);
    m_statusText = captionLabel(u"usageStatus"_s, m_statusRow);
    // Figures of one width, so that they do not jitter as they change.
    m_statusText->setFont(Kit::monospacedFont(Kit::TextStyle::caption));
    statusLine->addWidget(m_statusText);
    rightRow->addWidget(m_statusRow);
    m_prButton = new PRControlButton(*m_model, m_ghAvailable, right);
    rightRow->addWidget(m_prButton);
    for (PanelFlag flag : SessionPane::panelFlags) {
        // The handler copies the flag, so each button keeps its own after the loop moves on. It
        // changes the model only; the button's look follows from the model's signal through
        // readHeader.
        auto *toggle = new PanelToggleButton(flag, right);
        toggle->setObjectName(SessionPane::panelToggleText(flag).title.toLower() + u"Toggle"_s);
        connect(toggle, &QAbstractButton::clicked, this, [this, flag] { SessionPane::togglePanel(*m_model, flag); });
        rightRow->addWidget(toggle);
        m_toggles.append(toggle);
    }
    right->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    row->addWidget(right);
    return header;
}

void SessionView::readMainArea()
{
    // The notebook is made when first shown: a session opens on its chat, and
    // the window's first paint does not wait for a view it does not show.
    if (m_model->showNotebook() && !m_notebookView) {
        // Made before the choice of the next view just below, which would otherwise pick a null
        // pointer the first time the notebook opens.
        m_notebookView = new NotebookView(*m_model, m_mainArea);
        m_mainArea->addWidget(m_notebookView);
    }
    QWidget *next = m_model->showNotebook() ? static_cast<QWidget *>(m_notebookView) : m_transcript;
    QWidget *before = m_mainArea->currentWidget();
    // The transcript is the first widget added to the stack and so its current one: on opening, a
    // session that shows its chat ends here without any fade.
    if (next == before)
        return;
    // The chat and the notebook cross-fade: the one leaving, as it was last
    // drawn, fades out over the live one coming in. Both host web views,
    // which an opacity effect on the live pages would not carry.
    if (before && Kit::animationsEnabled() && m_mainArea->isVisible()) {
        if (!m_mainAreaFade) {
            // A child of the stacked widget but not one of its pages: it lies over them by its own
            // geometry, and lets the mouse through to the live view beneath it.
            m_mainAreaFade = new QLabel(m_mainArea);
            m_mainAreaFade->setObjectName(u"mainAreaFade"_s);
            m_mainAreaFade->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_mainAreaFade->setGraphicsEffect(new QGraphicsOpacityEffect(m_mainAreaFade));
            m_mainSwitch = new QVariantAnimation(this);
            m_mainSwitch->setObjectName(u"mainAreaSwitch"_s);
            m_mainSwitch->setDuration(180);
            m_mainSwitch->setEasingCurve(QEasingCurve::InOutCubic);
            m_mainSwitch->setStartValue(1.0);
            m_mainSwitch->setEndValue(0.0);
            connect(m_mainSwitch, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
                static_cast<QGraphicsOpacityEffect *>(m_mainAreaFade->graphicsEffect())->setOpacity(value.toReal());
            });
            connect(m_mainSwitch, &QVariantAnimation::finished, this, [this] {
                m_mainAreaFade->hide();
                m_mainAreaFade->clear();
            });
        }
        // Turned back midway, the picture of the moment it turns fades out.
        m_mainSwitch->stop();
        // Hidden before the grab, because grab draws child widgets as well and the old picture
        // would end up inside the new one.
        m_mainAreaFade->hide();
        m_mainAreaFade->setPixmap(m_mainArea->grab());
        m_mainAreaFade->setGeometry(m_mainArea->rect());
        static_cast<QGraphicsOpacityEffect *>(m_mainAreaFade->graphicsEffect())->setOpacity(1.0);
        m_mainAreaFade->show();
        m_mainAreaFade->raise();
        m_mainSwitch->start();
    } else if (m_mainSwitch) {
        // An immediate change while a fade may still run. stop does not emit finished before the
        // end is reached, so what that handler does is done here by hand, or the old picture would
        // stay on top.
        m_mainSwitch->stop();
        m_mainAreaFade->hide();
        m_mainAreaFade->clear();
    }
    // After the grab above, which has to picture the view that is leaving.
    m_mainArea->setCurrentWidget(next);
}

QWidget *SessionView::buildChatColumn(QWidget *parent)
{
    auto *chat = new QWidget(parent);
    chat->setObjectName(u"chatPane"_s);
    auto *column = new QVBoxLayout(chat);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The order in which this column is filled is the order on screen: the main area takes the
    // spare height, the bars come under it and the composer last. Hidden bars take no room.
    m_mainArea = new QStackedWidget(chat);
    m_transcript = new TranscriptScrollView(*m_model, m_autoFollow, m_lastScrollTime, m_mainArea);
    m_transcript->setRowDelegate(new TranscriptRowDelegate(*m_model, m_transcript));
    m_transcript->setShowEarlier([this] { showEarlier(); });
    // A streamed reply is drawn once it stops streaming.
    for (auto signal : {&AgentViewModel::isRunningChanged, &AgentViewModel::assistantIndexChanged})
        connect(m_model, signal, m_transcript, [transcript = m_transcript] { transcript->relayoutRows(); });
    m_mainArea->addWidget(m_transcript);
    column->addWidget(m_mainArea, 1);
    column->addWidget(buildApprovalBar(chat));
    // The cards come and go inside this slot, so the motion belongs to the slot and outlives a
    // single card; readQuestions fills it.
    m_questionSlot = new QWidget(chat);
    m_questionSlot->setObjectName(u"questionCards"_s);
    auto *questionColumn = new QVBoxLayout(m_questionSlot);
    questionColumn->setContentsMargins(0, 0, 0, 0);
    m_questionSlot->hide();
    column->addWidget(m_questionSlot);
    column->addWidget(buildRetryBar(chat));
    column->addWidget(buildReadOnlyBar(chat));
    column->addWidget(buildSaveFailureBar(chat));
    m_commandMenuBox = new QWidget(chat);
    auto *menuBox = new QVBoxLayout(m_commandMenuBox);
    menuBox->setContentsMargins(12, 0, 12, 4);
    m_commandMenu = new CommandMenu(m_commandMenuBox);
    menuBox->addWidget(m_commandMenu);
    column->addWidget(m_commandMenuBox);
    // Hover and the arrow keys share one highlight.
    connect(m_commandMenu, &CommandMenu::selectionRequested, this, &SessionView::setCommandSelection);
    // A click in the menu takes the same three steps as pickCommand does for the keyboard: hand
    // the command to the model, go back to the first row, return the caret to the field.
    connect(m_commandMenu, &CommandMenu::commandChosen, this, [this](const SlashCommand &command) {
        m_model->selectCommand(command);
        setCommandSelection(0);
        m_field->setFocus(Qt::OtherFocusReason);
    });
    column->addWidget(new Kit::Divider(chat));
    column->addWidget(buildInputBar(chat));

    // Escape stops a turn or clears suggestions wherever focus is in the
    // window (a drawer's button, the sidebar): only the shown pane's is live.
    m_escapeShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_escapeShortcut->setObjectName(u"escapeShortcut"_s);
    m_escapeShortcut->setContext(Qt::WindowShortcut);
    connect(m_escapeShortcut, &QShortcut::activated, this, &SessionView::handleEscape);
    // Return presses the approval bar's chosen button, unless focus is in a
    // field that takes Return itself.
    m_returnShortcut = new QShortcut(QKeySequence(Qt::Key_Return), this);
    m_returnShortcut->setObjectName(u"approvalDefault"_s);
    m_returnShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_returnShortcut, &QShortcut::activated, this, [this] {
        // The buttons are made with the first request, so both are tested: without a request there
        // is nothing to answer, and without the bar's controls nothing to press.
        const std::optional<ApprovalRequest> &request = m_model->pendingApproval();
        if (!request || !m_allowButton)
            return;
        // Return in a question card's field is the card's: it answers no approval.
        if (m_questionCard && m_questionCard->isAncestorOf(QApplication::focusWidget()))
            return;
        // Asked again at the moment of the key press rather than remembered. readApproval asks the
        // same question to mark the default button, so the marked button and the pressed one
        // agree.
        if (SessionPane::approvalDefault(*request, m_model->criticalPromptCounts()) == SessionPane::ApprovalDefault::allowAll)
            m_allowAllButton->click();
        else
            m_allowButton->click();
    });
    m_sendShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    m_sendShortcut->setObjectName(u"sendShortcut"_s);
    m_sendShortcut->setContext(Qt::WindowShortcut);
    // m_sendButton is set inside buildInputBar, so this has to stay after that call. Going through
    // click means that a disabled Send button also turns the shortcut away.
    connect(m_sendShortcut, &QShortcut::activated, m_sendButton, &QToolButton::click);
    return chat;
}

QWidget *SessionView::buildApprovalBar(QWidget *parent)
{
    m_approvalBar = new ApprovalGround(parent);
    m_approvalBar->setObjectName(u"approvalBar"_s);
    auto *column = new QVBoxLayout(m_approvalBar);
    column->setContentsMargins(14, 8, 14, 8);
    column->setSpacing(8);
    // Filled at the first request (fillApprovalBar): most sessions start
    // with none, and the window's start makes none of its controls.
    m_approvalBar->hide();
    return m_approvalBar;
}

void SessionView::fillApprovalBar()
{
    // The diff view is the first control made below and serves as the mark that the bar is filled.
    // A second pass would add a second set of buttons to the same layout.
    if (m_approvalDiff)
        return;
    auto *column = static_cast<QVBoxLayout *>(m_approvalBar->layout());
    m_approvalDiff = new DiffView(m_approvalBar);
    m_approvalDiff->setObjectName(u"approvalDiff"_s);
    m_approvalDiff->setMaxHeight(int(SessionPane::diffMaxHeight));
    column->addWidget(m_approvalDiff);
    auto *row = new QHBoxLayout();
    row->setSpacing(10);
    auto *shield = new QLabel(m_approvalBar);
    shield->setObjectName(u"approvalShield"_s);
    row->addWidget(shield);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(1);
    m_approvalTitle = new QLabel(m_approvalBar);
    m_approvalTitle->setObjectName(u"approvalTitle"_s);
    m_approvalTitle->setFont(Kit::font(Kit::TextStyle::callout, QFont::Bold));
    texts->addWidget(m_approvalTitle);
    m_approvalDetail = captionLabel(u"approvalDetail"_s, m_approvalBar);
    m_approvalDetail->setWordWrap(true);
    // Plain text, so that a request whose detail contains angle brackets is shown as it is and not
    // read as markup.
    m_approvalDetail->setTextFormat(Qt::PlainText);
    texts->addWidget(m_approvalDetail);
    m_approvalNote = captionLabel(u"approvalNote"_s, m_approvalBar);
    m_approvalNote->setFont(Kit::font(Kit::TextStyle::caption2));
    m_approvalNote->setWordWrap(true);
    texts->addWidget(m_approvalNote);
    row->addLayout(texts, 1);
    m_denyButton = new QPushButton(u"Deny"_s, m_approvalBar);
    m_denyButton->setObjectName(u"denyButton"_s);
    m_allowButton = new QPushButton(u"Allow"_s, m_approvalBar);
    m_allowButton->setObjectName(u"allowButton"_s);
    m_allowAllButton = new QPushButton(m_approvalBar);
    m_allowAllButton->setObjectName(u"allowAllButton"_s);
    for (QPushButton *button : {m_denyButton, m_allowButton, m_allowAllButton}) {
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    column->addLayout(row);
    // The first argument says whether the request is allowed, the second whether that goes for
    // all: Deny sends false and false, Allow true and false, the third button true and true.
    connect(m_denyButton, &QPushButton::clicked, this, [this] { m_model->resolveApproval(false, false); });
    connect(m_allowButton, &QPushButton::clicked, this, [this] { m_model->resolveApproval(true, false); });
    connect(m_allowAllButton, &QPushButton::clicked, this, [this] { m_model->resolveApproval(true, true); });
    // Tab reaches them where the bar sits, between the transcript and the composer.
    Kit::placeInTabOrder(m_approvalBar, Kit::tabStopBefore(m_approvalBar));
}

QWidget *SessionView::buildRetryBar(QWidget *parent)
{
    m_retryBar = new RetryGround(parent);
    m_retryBar->setObjectName(u"retryBar"_s);
    auto *column = new QVBoxLayout(m_retryBar);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(6);
    auto *row = new QHBoxLayout();
    row->setSpacing(10);
    auto *triangle = new QLabel(m_retryBar);
    triangle->setObjectName(u"retryTriangle"_s);
    row->addWidget(triangle);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(1);
    m_retryTitle = new QLabel(m_retryBar);
    m_retryTitle->setObjectName(u"retryTitle"_s);
    m_retryTitle->setFont(Kit::font(Kit::TextStyle::callout, QFont::DemiBold));
    texts->addWidget(m_retryTitle);
    m_retryHint = captionLabel(u"retryHint"_s, m_retryBar);
    m_retryHint->setWordWrap(true);
    texts->addWidget(m_retryHint);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    m_copyButton = new QPushButton(u"Copy"_s, m_retryBar);
    m_copyButton->setObjectName(u"copyErrorButton"_s);
    m_copyButton->setToolTip(u"Copy the error message"_s);
    m_retryButton = new QPushButton(u"Retry"_s, m_retryBar);
    m_retryButton->setObjectName(u"retryButton"_s);
    Kit::makeProminent(*m_retryButton);
    for (QPushButton *button : {m_copyButton, m_retryButton}) {
        button->setAutoDefault(false);
        button->setFont(Kit::font(Kit::TextStyle::caption));
        row->addWidget(button);
    }
    column->addLayout(row);
    m_retryMessage = new QLabel(m_retryBar);
    m_retryMessage->setObjectName(u"retryMessage"_s);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font comes with a size of its own; taking the caption's keeps the message
    // in proportion with the hint above it.
    mono.setPointSizeF(Kit::font(Kit::TextStyle::caption).pointSizeF());
    m_retryMessage->setFont(mono);
    m_retryMessage->setForegroundRole(QPalette::PlaceholderText);
    m_retryMessage->setWordWrap(true);
    // An error message may hold angle brackets or ampersands, and automatic detection could take
    // it for rich text.
    m_retryMessage->setTextFormat(Qt::PlainText);
    m_retryMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_retryMessage);
    connect(m_copyButton, &QPushButton::clicked, this, [this] {
        // Read from the model at the click, under the same condition as in readRetry. A button
        // still in sight after the error has gone then leaves the clipboard as it was.
        const std::optional<QString> message = m_model->lastTurnErrored() ? m_model->lastErrorMessage() : std::nullopt;
        if (!message)
            return;
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(*message);
    });
    connect(m_retryButton, &QPushButton::clicked, this, [this] { m_model->retry(); });
    // Filled when it first shows (readRetry).
    m_retryBar->hide();
    return m_retryBar;
}

QWidget *SessionView::buildSaveFailureBar(QWidget *parent)
{
    m_saveFailureBar = new RetryGround(parent);
    m_saveFailureBar->setObjectName(u"saveFailureBar"_s);
    auto *row = new QHBoxLayout(m_saveFailureBar);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    // Its icon is drawn when it first shows (readSaveFailure).
    m_saveFailureIcon = new QLabel(m_saveFailureBar);
    row->addWidget(m_saveFailureIcon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(1);
    auto *title = new QLabel(QString::fromUtf8(SaveFailureBar::title), m_saveFailureBar);
    title->setObjectName(u"saveFailureTitle"_s);
    title->setFont(Kit::font(Kit::TextStyle::callout, QFont::DemiBold));
    texts->addWidget(title);
    m_saveFailureText = captionLabel(u"saveFailureReason"_s, m_saveFailureBar);
    m_saveFailureText->setWordWrap(true);
    m_saveFailureText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(m_saveFailureText);
    row->addLayout(texts, 1);
    auto *retry = new QPushButton(QString::fromUtf8(SaveFailureBar::retryTitle), m_saveFailureBar);
    retry->setObjectName(u"saveRetryButton"_s);
    retry->setAutoDefault(false);
    retry->setFont(Kit::font(Kit::TextStyle::caption));
    row->addWidget(retry, 0, Qt::AlignTop);
    // Holds a guarded pointer to the model instead of the pane's own member, so the call is
    // skipped once the model is gone.
    connect(retry, &QPushButton::clicked, this, [model = QPointer<AgentViewModel>(m_model)] {
        if (model)
            model->retrySave(); // nobody waits for it
    });
    // Connected here rather than in the constructor's list; the constructor makes the first read
    // once the pane is built.
    connect(m_model, &AgentViewModel::saveFailureChanged, this, &SessionView::readSaveFailure);
    m_saveFailureBar->hide();
    return m_saveFailureBar;
}

QWidget *SessionView::buildReadOnlyBar(QWidget *parent)
{
    // In the look of the failed-save bar, without a button: nothing here mends it.
    m_readOnlyBar = new RetryGround(parent);
    m_readOnlyBar->setObjectName(u"readOnlyBar"_s);
    auto *row = new QHBoxLayout(m_readOnlyBar);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    // Its icon is drawn when it first shows (readReadOnly).
    m_readOnlyIcon = new QLabel(m_readOnlyBar);
    row->addWidget(m_readOnlyIcon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(1);
    auto *title = new QLabel(QString::fromUtf8(ReadOnlyBar::title), m_readOnlyBar);
    title->setObjectName(u"readOnlyTitle"_s);
    title->setFont(Kit::font(Kit::TextStyle::callout, QFont::DemiBold));
    texts->addWidget(title);
    QLabel *detail = captionLabel(u"readOnlyDetail"_s, m_readOnlyBar);
    detail->setText(QString::fromUtf8(ReadOnlyBar::detail));
    detail->setWordWrap(true);
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    m_readOnlyBar->setAccessibleName(QString::fromUtf8(ReadOnlyBar::title));
    // This bar too connects itself. readReadOnly also changes the composer's field, which
    // buildInputBar makes after this, so it must not be called from here.
    connect(m_model, &AgentViewModel::isReadOnlyChanged, this, &SessionView::readReadOnly);
    m_readOnlyBar->hide();
    return m_readOnlyBar;
}

void SessionView::readReadOnly()
{
    const bool readOnly = m_model->isReadOnly();
    // Drawn before the bar becomes visible, so that it does not come up without its icon.
    if (readOnly)
        drawIconOnce(m_readOnlyIcon, u"eye"_s, barIconSide());
    m_readOnlyBar->setVisible(readOnly);
    // The field stays in place and selectable but takes no typing, and its prompt and tooltip say
    // why. All three are set on both ways, so a session that becomes writable again gets its usual
    // prompt and no tooltip.
    m_field->setReadOnly(readOnly);
    m_field->setPlaceholderText(composerPrompt());
    m_field->setToolTip(readOnly ? QString::fromUtf8(ReadOnlyBar::controlsHelp) : QString());
}

void SessionView::readSaveFailure()
{
    const std::optional<QString> &failure = m_model->saveFailure();
    // Icon first, then the bar. When the failure is gone the old text is left alone, since the bar
    // is hidden by then.
    if (failure)
        drawIconOnce(m_saveFailureIcon, u"exclamationmark.triangle.fill"_s, barIconSide());
    m_saveFailureBar->setVisible(failure.has_value());
    if (failure)
        m_saveFailureText->setText(SaveFailureBar::detail(*failure));
}

QWidget *SessionView::buildInputBar(QWidget *parent)
{
    auto *outer = new QWidget(parent);
    outer->setObjectName(u"composer"_s);
    auto *outerColumn = new QVBoxLayout(outer);
    outerColumn->setContentsMargins(12, 12, 12, 12);
    auto *card = new ComposerCard(outer);
    card->setObjectName(u"inputBar"_s);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    m_attachmentStrip = new ChipStrip(u"attachmentStrip"_s, card);
    column->addWidget(m_attachmentStrip);
    m_skillStrip = new ChipStrip(u"skillStrip"_s, card);
    column->addWidget(m_skillStrip);
    m_runningRow = new RunStatusRow(card);
    column->addWidget(m_runningRow);
    m_field = new ComposerField(card);
    // Its prompt changes with the turn; what it is stays.
    m_field->setAccessibleName(u"Message"_s);
    // Both functions go to the model or the pane at the time of the call, so the field holds no
    // copy of the suggestions that could fall behind. The action travels as an int and is turned
    // back into the enum in composerAction.
    m_field->hasSuggestions = [this] { return !m_model->commandSuggestions().isEmpty(); };
    m_field->onAction = [this](SessionPane::ComposerAction action) { composerAction(int(action)); };
    m_field->onLongPaste = [this](const QString &text) { m_model->attachPastedText(text); };
    column->addWidget(m_field);
    m_banner = new UnsandboxedBanner(*m_model, card);
    column->addWidget(m_banner);
    m_toolbar = new ComposerToolbar(*m_model, card);
    m_sendButton = m_toolbar->sendButton();
    column->addWidget(m_toolbar);
    outerColumn->addWidget(card);
    connect(m_toolbar, &ComposerToolbar::attachFilesRequested, this, &SessionView::openFilePicker);
    connect(m_toolbar, &ComposerToolbar::attachFolderRequested, this, &SessionView::openFolderPicker);
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_field->toPlainText();
        // The field and the model write to each other: typing sets the input here, the model
        // reports it, and readInput compares in its turn and finds the same text. These two
        // comparisons are what ends the round; without them a change would echo back and forth.
        if (text != m_model->input())
            m_model->setInput(text);
    });
    connect(m_field, &ComposerField::focusChanged, this, [this](bool focused) {
        // A repeated report of the same focus state would start or end the nudges for no change.
        // The flag is stored first, because both calls below read it.
        if (focused == m_inputFocused)
            return;
        m_inputFocused = focused;
        updateComposerNudges();
        m_field->setPlaceholderText(composerPrompt());
    });
    return outer;
}

QWidget *SessionView::buildArtifactsPanel(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(u"artifactsPanel"_s);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *title = new QWidget(panel);
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(12, 10, 12, 10);
    titleRow->setSpacing(6);
    const int side = QFontMetrics(Kit::font(Kit::TextStyle::headline)).height();
    auto *cube = new QLabel(title);
    cube->setPixmap(Kit::icon(u"cube"_s, ColorRole::secondary, this, side));
    titleRow->addWidget(cube);
    auto *text = new QLabel(u"Artifacts"_s, title);
    text->setFont(Kit::font(Kit::TextStyle::headline));
    titleRow->addWidget(text);
    titleRow->addStretch();
    auto *close = new QToolButton(title);
    close->setObjectName(u"closeArtifacts"_s);
    close->setAutoRaise(true);
    close->setToolTip(u"Close artifacts panel"_s);
    close->setIcon(Kit::symbolIcon(u"xmark.circle.fill"_s, Kit::color(ColorRole::secondary, this)));
    close->setStyleSheet(u"QToolButton { border: none; background: transparent; }"_s);
    connect(close, &QToolButton::clicked, this, [this] { m_model->setShowArtifacts(false); });
    titleRow->addWidget(close);
    column->addWidget(title);
    column->addWidget(new Kit::Divider(panel));
    m_artifactsView = new ArtifactsView(m_model->notebook(), &m_model->artifactsWeb(), panel);
    // The view is the connection's context, so the handler ends with it. The view keeps the
    // notebook it was given until it is handed the new one here.
    connect(m_model, &AgentViewModel::notebookChanged, m_artifactsView,
            [this] { m_artifactsView->setNotebook(m_model->notebook()); });
    column->addWidget(m_artifactsView, 1);
    panel->setAutoFillBackground(true);
    return panel;
}

void SessionView::restyleArtifactsPanel()
{
    if (!m_artifactsPanel)
        return;
    QPalette panel = m_artifactsPanel->palette();
    const QColor window = palette().color(QPalette::Window);
    const QColor secondary = Kit::color(ColorRole::secondary, this);
    // The secondary colour at 4 % over the pane's own background.
    const auto mix = [&](int a, int b) { return int(a * 0.96 + b * 0.04); };
    // Each channel is mixed on its own and cut to a whole number: a window at 255 and a secondary
    // at 128 give 244.8 + 5.12 = 249.92, so 249. The base is the pane's palette, not the panel's,
    // or each restyle would tint the tinted colour again.
    panel.setColor(QPalette::Window, QColor(mix(window.red(), secondary.red()), mix(window.green(), secondary.green()),
                                            mix(window.blue(), secondary.blue())));
    m_artifactsPanel->setPalette(panel);
}

// Places the chat column, the handle and the side panel by hand, since no layout manages the work
// area. It runs on a resize, on each step of the slide and when the stored panel width changes,
// and works from the current state alone, so calling it once too often does no harm.
void SessionView::layoutWorkArea()
{
    const int total = m_workArea->width();
    const int height = m_workArea->height();
    // Shown from the slide's first step: the panel it opens is there, out of sight.
    const bool shown = m_panelReveal > 0 || (m_panelSlide && m_panelSlide->state() == QAbstractAnimation::Running);
    m_handle->setVisible(shown);
    m_sidePanel->setVisible(shown);
    if (!shown) {
        m_chatColumn->setGeometry(0, 0, total, height);
    } else {
        // The panel keeps its width while it slides: only the part of it that
        // has come in (and the handle before it) takes room from the column.
        const int panel = qRound(SessionPane::shownSidePanelWidth(sidePanelWidth(), total));
        // With a work area of 1000, a panel of 400, a handle of 10 and half of the slide done, 205
        // of the 410 have come in: the chat gets 795, the handle starts at 795 and the panel at
        // 805, its right part beyond the area's edge and so not drawn. A very narrow area stops at
        // a chat width of 0.
        const int hit = int(SessionPane::panelHandleHitWidth);
        const int chat = std::max(0, total - qRound((panel + hit) * m_panelReveal));
        m_chatColumn->setGeometry(0, 0, chat, height);
        m_handle->setGeometry(chat, 0, hit, height);
        m_sidePanel->setGeometry(chat + hit, 0, panel, height);
    }
    // Raised in this order, so the ghost line lies above the panel while dragging and the
    // load-failure panel, when shown, covers the lot.
    m_ghostLine->place();
    m_ghostLine->raise();
    m_loadFailure->setGeometry(0, 0, total, height);
    m_loadFailure->raise();
}

// Moves m_panelReveal to 0 or 1, by animation or at once. It does not lay anything out itself when
// it jumps: the caller, readSidePanel, calls layoutWorkArea right after.
void SessionView::slideSidePanel(bool open)
{
    const qreal target = open ? 1 : 0;
    const bool moving = m_panelSlide->state() == QAbstractAnimation::Running;
    // At rest and already there, as when a change of the model leaves the panel as open as it was.
    // During a slide the position says nothing about where it is heading, so that case goes on.
    if (!moving && m_panelReveal == target)
        return;
    m_panelSlide->stop();
    // Nobody would see a slide in a hidden pane, which is also the case while the constructor
    // runs. The end handler does not come on this way, so the leaving panel is dropped here.
    if (!Kit::animationsEnabled() || !isVisible()) {
        m_panelReveal = target;
        dropLeavingPanel();
        return;
    }
    // A turn midway starts from where the slide has got to.
    m_panelSlide->setStartValue(m_panelReveal);
    // Closing at 0.4 of the way in runs from 0.4 to 0, without a jump to fully open first.
    m_panelSlide->setEndValue(target);
    m_panelSlide->start();
}

void SessionView::dropLeavingPanel()
{
    // Called at the end of a slide, when another panel takes the place and before a new panel is
    // set as leaving, so there is often nothing to drop.
    if (!m_leavingPanel)
        return;
    m_sidePanel->removeWidget(m_leavingPanel);
    m_leavingPanel->hide();
    // Not deleted on the spot: with no slide to wait for, this can run inside the click of a
    // button that belongs to the panel itself.
    m_leavingPanel->deleteLater();
    m_leavingPanel = nullptr;
}

QWidget *SessionView::buildLoadFailurePanel(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(u"loadFailurePanel"_s);
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Window);
    auto *outer = new QVBoxLayout(panel);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->addStretch(1);
    auto *box = new QWidget(panel);
    box->setMaximumWidth(560);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // Its icon is drawn when it first shows (readLoadFailure).
    m_loadFailureIcon = new QLabel(box);
    column->addWidget(m_loadFailureIcon, 0, Qt::AlignHCenter);
    auto *heading = new QLabel(QString::fromUtf8(LoadFailurePanel::heading), box);
    heading->setObjectName(u"loadFailureHeading"_s);
    heading->setFont(Kit::font(Kit::TextStyle::title3, QFont::DemiBold));
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    m_loadFailureText = new QLabel(box);
    m_loadFailureText->setObjectName(u"loadFailureReason"_s);
    m_loadFailureText->setWordWrap(true);
    m_loadFailureText->setAlignment(Qt::AlignHCenter);
    m_loadFailureText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_loadFailureText->setFont(Kit::font(Kit::TextStyle::callout));
    column->addWidget(m_loadFailureText);
    m_loadFailurePath = captionLabel(u"loadFailurePath"_s, box);
    m_loadFailurePath->setWordWrap(true);
    m_loadFailurePath->setAlignment(Qt::AlignHCenter);
    m_loadFailurePath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_loadFailurePath);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *reveal = new QPushButton(QString::fromUtf8(LoadFailurePanel::revealTitle), box);
    reveal->setObjectName(u"loadFailureReveal"_s);
    connect(reveal, &QPushButton::clicked, this, [this] {
        // The path is read from the model at the click; a retry may have cleared the failure since
        // the button was drawn.
        if (m_model->loadFailure())
            RevealInFileManager::reveal(m_model->loadFailure()->path);
    });
    buttons->addWidget(reveal);
    auto *retry = new QPushButton(QString::fromUtf8(LoadFailurePanel::retryTitle), box);
    retry->setObjectName(u"loadFailureRetry"_s);
    connect(retry, &QPushButton::clicked, this, [model = QPointer<AgentViewModel>(m_model)] {
        if (model)
            model->retryLoad(); // nobody waits for it
    });
    buttons->addWidget(retry);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // The box takes most of a narrow pane and at most its own width of a wide one.
    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    // Stretches of 1, 6 and 1 give the box about three quarters of the width, so around 300 of
    // 400. Its maximum of 560 ends the growth in a wide pane, and the outer stretches take the
    // rest.
    centred->addWidget(box, 6);
    centred->addStretch(1);
    outer->addLayout(centred);
    outer->addStretch(2);
    panel->hide();
    return panel;
}

void SessionView::readLoadFailure()
{
    const std::optional<AgentViewModel::LoadFailure> &failure = m_model->loadFailure();
    if (failure)
        drawIconOnce(m_loadFailureIcon, u"exclamationmark.triangle.fill"_s, 28);
    // The panel lies over the chat and the side panel together (see layoutWorkArea) instead of
    // replacing them, so hiding it brings back whatever was there.
    m_loadFailure->setVisible(failure.has_value());
    if (!failure)
        return;
    m_loadFailureText->setText(LoadFailurePanel::explanation(failure->reason));
    m_loadFailurePath->setText(LoadFailurePanel::fileLine(failure->path));
    m_loadFailure->raise();
}

void SessionView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The full-screen layers are plain children over the pane and not in its layout, so they
    // follow its size here. The file and cell layers exist only while one is open or being shown.
    m_fullScreen->setGeometry(rect());
    if (m_fileScreen)
        m_fileScreen->setGeometry(rect());
    if (m_fullScreenCell)
        m_fullScreenCell->setGeometry(rect());
}

void SessionView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Icons and style sheets hold finished colours, which do not follow a new palette by
    // themselves.
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void SessionView::setGhAvailable(bool available)
{
    m_ghAvailable = available;
    m_prButton->setGhAvailable(available);
}

void SessionView::restyle()
{
    // The constructor ends with this as well, so it doubles as the first drawing of these icons.
    // The two read calls at the end redraw the parts whose icons depend on the model's state.
    const int caption2 = QFontMetrics(Kit::font(Kit::TextStyle::caption2)).height();
    m_branchLabel->restyle();
    m_prButton->read();
    m_pencil->setPixmap(Kit::icon(u"pencil"_s, Kit::color(ColorRole::secondary, this, 0.6), caption2,
                                  devicePixelRatioF()));
    m_statusIcon->setPixmap(Kit::icon(u"dollarsign.circle"_s, Kit::color(ColorRole::secondary, this, 0.7),
                                      caption2, devicePixelRatioF()));
    restyleArtifactsPanel();
    // Marked stale on each change of colours and drawn at the next rename; a field that is open
    // right now gets its style at once.
    m_titleFieldStyleStale = true;
    if (m_editingTitle)
        restyleTitleField();
    m_commandMenu->restyle();
    readSandbox();
    readHeader();
}

// The rename field is hidden until a rename starts: its style sheet waits
// for then rather than costing every pane's opening.
void SessionView::restyleTitleField()
{
    m_titleFieldStyleStale = false;
    m_titleField->setStyleSheet(u"QLineEdit#titleField { border: 1px solid %1; border-radius: 6px; padding: 2px 6px; }"_s
                                    .arg(Kit::color(ColorRole::separator, this).name(QColor::HexArgb)));
}

void SessionView::readTitle()
{
    m_title->setFullText(m_model->sessionTitle());
}

void SessionView::readHeader()
{
    AgentViewModel &model = *m_model;
    const QUrl folder = SessionPane::sessionFolder(model.repoHome(), model.workingDirectory());
    m_folderLabel->setText(SessionPane::folderLabel(folder));
    m_folderLabel->setToolTip(folder.toLocalFile());

    const SessionPane::NotebookToggleText notebook = SessionPane::notebookToggleText(model.showNotebook());
    // Both of its widths are measured here, where its title changes; the
    // header shows the one it has room for (see fitHeaderStatus).
    m_notebookToggle->setAccessibleName(notebook.title);
    // The button is measured twice through its own size hint: without text for the compact width,
    // with text for the whole one. The text comes off again at the end if the compact form is in
    // use, so that measuring does not change what is shown. The title is kept as the accessible
    // name, from where fitHeaderStatus puts it back.
    m_notebookToggle->setText(QString());
    m_notebookToggle->setToolTip(notebook.help);
    const int caption = QFontMetrics(Kit::font(Kit::TextStyle::caption)).height();
    m_notebookToggle->setIcon(Kit::symbolIcon(notebook.systemImage, Kit::color(ColorRole::primary, this)));
    m_notebookToggle->setIconSize(QSize(caption, caption));
    m_notebookCompactWidth = m_notebookToggle->sizeHint().width();
    m_notebookToggle->setText(notebook.title);
    m_notebookWholeWidth = m_notebookToggle->sizeHint().width();
    if (m_notebookCompact)
        m_notebookToggle->setText(QString());

    const std::optional<PRState> &pr = model.prState();
    m_branchLabel->setVisible(pr.has_value());
    if (pr)
        m_branchLabel->setState(*pr);
    // The worktree's badge and the pull request's branch label share one place: a known pull
    // request state wins, and the badge shows for an isolated session without one.
    m_worktreeBadge->setVisible(!pr && model.isIsolated());
    if (!pr && model.isIsolated()) {
        const QUrl path = model.workingDirectory();
        const QString branch = SessionPane::worktreeBranch(path);
        // The badge is made by a function of the widget whose scheme it should take, with the path
        // and branch copied into it, so it does not reach back to the model or to this method's
        // locals.
        m_worktreeBadge->setMake(
            [path, branch](const QWidget *scheme) { return WorktreeBadge(path, branch, scheme).badge(); });
        m_worktreeBadge->setToolTip(WorktreeBadge(path, branch, this).toolTip());
    }

    m_statusText->setText(model.status());
    m_statusRow->setToolTip(model.statusHelp());

    for (PanelToggleButton *toggle : std::as_const(m_toggles))
        toggle->setState(SessionPane::panelFlag(model, toggle->flag()),
                         SessionPane::panelToggleCount(model, toggle->flag()));
    // A badge shown or hidden changes the left block's width: measure the
    // header's blocks again (their cached hints would keep the old width).
    QWidget *badges = m_folderLabel->parentWidget();
    m_branchLabel->updateGeometry();
    // From the inside out: a block is laid out before the one that holds it, so that the outer one
    // reads fresh size hints. The other way round the header would settle on the old widths of its
    // parts.
    for (QWidget *block : {badges, badges->parentWidget(), static_cast<QWidget *>(m_prButton),
                           m_prButton->parentWidget(), m_header}) {
        block->layout()->invalidate();
        block->layout()->activate();
        block->updateGeometry();
    }
    // Last, since it works with the widths and counts set above.
    fitHeaderStatus();
}

void SessionView::fitHeaderStatus()
{
    // The header's resize callback exists from the first moment of buildHeader, before the parts
    // it asks about.
    if (!m_header || !m_statusRow)
        return;
    // What gives way when the header cannot hold all of it, in turn: the
    // usage figures (hidden, never drawn under the panel buttons), the
    // branch's status and then the branch (cut with "…" by the layout, once
    // the left block gets less than it asks), the panel buttons' titles and
    // then the notebook button's. The buttons' texts are never cut.
    // The room is counted as the layout deals it, from the whole widths of
    // each part, whatever is shown now, so that a resize decides the same
    // however it was reached.
    const QLayout *row = m_header->layout();
    QWidget *badges = m_folderLabel->parentWidget();
    const QWidget *right = m_prButton->parentWidget();
    const QLayout *rightRow = right->layout();
    // The badges' hints include the notebook button as it is now. Taking its present width off and
    // adding the one in question gives the answer for either form: a hint of 300 with a compact
    // button of 24, asked for a whole one of 90, makes 300 - 24 + 90 = 366.
    const int notebookShown = m_notebookCompact ? m_notebookCompactWidth : m_notebookWholeWidth;
    // The left block is two rows, so the wider of title and badges counts. In the whole form both
    // keep their full text; in the other they shrink to their minimum, where title and branch are
    // cut.
    const auto leftWidth = [&](bool whole, bool compactNotebook) {
        const int title = whole ? m_titleRow->sizeHint().width() : m_titleRow->minimumSizeHint().width();
        const int badgeRow = (whole ? badges->sizeHint().width() : badges->minimumSizeHint().width()) - notebookShown +
                             (compactNotebook ? m_notebookCompactWidth : m_notebookWholeWidth);
        return std::max(title, badgeRow);
    };
    const auto rightWidth = [&](bool figures, bool compactToggles) {
        int width = 0;
        int shown = 0;
        for (int i = 0; i < rightRow->count(); ++i) {
            const QLayoutItem *item = rightRow->itemAt(i);
            int itemWidth = 0;
            // Picked out before the test for empty items, because the row may be hidden at the
            // moment and its width is still needed to decide whether it can come back.
            if (item->widget() == m_statusRow) {
                if (!figures)
                    continue;
                itemWidth = m_statusRow->sizeHint().width();
            } else if (auto *toggle = dynamic_cast<PanelToggleButton *>(item->widget())) {
                // Asks for the width in the given form, not the present one, so a button that is
                // compact now can be measured with its title.
                itemWidth = toggle->widthFor(compactToggles);
            } else if (item->isEmpty()) {
                // A hidden widget makes its layout item empty; it takes neither width nor spacing.
                continue;
            } else {
                itemWidth = std::max(item->sizeHint().width(), item->minimumSize().width());
            }
            // Spacing goes before each item but the first: three items of 50 with a spacing of 12
            // make 50 + 62 + 62 = 174.
            width += (shown++ ? rightRow->spacing() : 0) + itemWidth;
        }
        return width;
    };
    // One spacing, as the layout puts it between the two blocks. A header of 800 has 800 - 12 - 12
    // - 12 = 764 to give.
    const int room = m_header->width() - row->contentsMargins().left() - row->contentsMargins().right() - row->spacing();
    // Say the left block needs 380 whole and 200 at least, the right one 420 with figures, 300
    // without and 180 compact. A room of 764 is short of 800, so the figures go; 500 fits, so the
    // titles stay. At 464 the panel buttons lose their titles, and as 200 + 180 fits, the notebook
    // button keeps its own.
    const bool figures = !m_model->status().isEmpty() && room >= leftWidth(true, false) + rightWidth(true, false);
    const bool compactToggles = room < leftWidth(false, false) + rightWidth(false, false);
    const bool compactNotebook = compactToggles && room < leftWidth(false, false) + rightWidth(false, true);

    // isVisibleTo asks whether the row would show if the header did, which is right also before
    // the pane is on screen, where isVisible would be false. Leaving when nothing changed also
    // ends the chain: laying out below may resize the header and call this again.
    const bool changed = figures != m_statusRow->isVisibleTo(m_header) || compactNotebook != m_notebookCompact ||
                         std::any_of(m_toggles.cbegin(), m_toggles.cend(),
                                     [&](const PanelToggleButton *toggle) { return toggle->isCompact() != compactToggles; });
    if (!changed)
        return;
    m_statusRow->setVisible(figures);
    for (PanelToggleButton *toggle : std::as_const(m_toggles))
        toggle->setCompact(compactToggles);
    if (compactNotebook != m_notebookCompact) {
        m_notebookCompact = compactNotebook;
        // The title comes back from the accessible name, which readHeader set and which stays
        // whole while the text is gone.
        m_notebookToggle->setText(compactNotebook ? QString() : m_notebookToggle->accessibleName());
    }
    // Laid out at once, so that no frame shows the old widths.
    for (QWidget *block : {badges, badges->parentWidget(), m_prButton->parentWidget(), m_header}) {
        block->layout()->invalidate();
        block->layout()->activate();
    }
}

void SessionView::readSandbox()
{
    AgentViewModel &model = *m_model;
    const bool off = SessionPane::isUnsandboxed(model.sandboxDisabled(), model.allowOutsideRoot());
    const int caption = QFontMetrics(Kit::font(Kit::TextStyle::caption)).height();
    // The two looks set the same properties, so that switching leaves nothing of the other behind.
    // The tool button style changes with them, and the constructor's handler compares it before
    // and after to tell whether the header must be measured again.
    if (off) {
        const QColor red = Kit::color(ColorRole::red, this);
        m_sandboxToggle->setText(SessionPane::unsandboxedLabel.toString());
        m_sandboxToggle->setIcon(Kit::symbolIcon(u"exclamationmark.shield.fill"_s, red));
        m_sandboxToggle->setFont(Kit::font(Kit::TextStyle::caption, QFont::DemiBold));
        m_sandboxToggle->setStyleSheet(u"QToolButton { color: %1; border: none; }"_s.arg(red.name()));
        m_sandboxToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    } else {
        m_sandboxToggle->setText(QString());
        m_sandboxToggle->setIcon(Kit::symbolIcon(u"lock.shield"_s, Kit::color(ColorRole::yellow, this)));
        m_sandboxToggle->setStyleSheet(u"QToolButton { border: none; }"_s);
        m_sandboxToggle->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    m_sandboxToggle->setIconSize(QSize(caption, caption));
    m_sandboxToggle->setToolTip(SessionPane::sandboxToggleHelp(off));
    // Follows the run as well, which is why isRunningChanged is among the signals that lead here.
    m_sandboxToggle->setEnabled(!model.isRunning());
    // Drawn before it shows, and not at all for a session that stays sandboxed.
    if (off)
        m_banner->prepare();
    m_banner->setVisible(off);
    m_banner->setRunning(model.isRunning());
}

void SessionView::readSidePanel()
{
    // First, so that the files case below finds its panel made. On closing it sets the panel aside
    // as the leaving one but keeps it in the stack for the slide.
    readFilesPanel();
    switch (SessionPane::sidePanel(m_model->showFiles(), m_model->showArtifacts(), m_model->showSkills())) {
    case SessionPane::SidePanel::files:
        m_sidePanel->setCurrentWidget(m_filesPanel);
        break;
    case SessionPane::SidePanel::artifacts:
        if (!m_artifactsPanel) {
            m_artifactsPanel = buildArtifactsPanel(m_sidePanel);
            m_sidePanel->addWidget(m_artifactsPanel);
            restyleArtifactsPanel();
        }
        m_sidePanel->setCurrentWidget(m_artifactsPanel);
        break;
    case SessionPane::SidePanel::skills:
        if (!m_skillsPanel) {
            m_skillsPanel = new SkillsPanel(*m_model, m_sidePanel);
            m_sidePanel->addWidget(m_skillsPanel);
        }
        m_sidePanel->setCurrentWidget(m_skillsPanel);
        break;
    // The stack keeps its current page, so the panel being closed stays in sight while it slides
    // out.
    case SessionPane::SidePanel::none:
        break;
    }
    const bool open = SessionPane::sidePanel(m_model->showFiles(), m_model->showArtifacts(), m_model->showSkills())
        != SessionPane::SidePanel::none;
    // Another panel in its place: the closed one need not stay in sight.
    if (open)
        dropLeavingPanel();
    // The slide sets or starts m_panelReveal, then the layout uses it; the layout is needed even
    // without a slide, when one panel replaces another. The header follows last because its
    // toggles show which panel is open.
    slideSidePanel(open);
    layoutWorkArea();
    readHeader();
}

// The files panel exists while it is shown: reopening it starts afresh.
void SessionView::readFilesPanel()
{
    // Wanted and present, or neither: nothing to do. This is also what happens when the signal
    // came from one of the other two panels.
    if (m_model->showFiles() == (m_filesPanel != nullptr))
        return;
    if (m_filesPanel) {
        // It goes once the side panel has slid out, or another panel shows.
        dropLeavingPanel();
        // Without its name the old panel cannot be mistaken for a new one in a lookup by name
        // while both are in the stack.
        m_filesPanel->setObjectName(QString());
        // Closing the files and opening them again within the slide shows why two pointers are
        // needed: the first panel waits here, a second one is made, readSidePanel drops the first,
        // and the slide turns round from where it was.
        m_leavingPanel = m_filesPanel;
        m_filesPanel = nullptr;
        return;
    }
    m_filesPanel = new FilesPanel(*m_model, m_sidePanel);
    m_sidePanel->insertWidget(0, m_filesPanel);
}

// A full-screen file view per file, over the whole pane while it is set.
void SessionView::readFullScreenFile()
{
    const std::optional<QUrl> &file = m_model->fullScreenFile();
    // Going from one file to another takes both halves of this method: the old view fades out
    // here, and the new one is made below and raised above it. The same file set again leaves the
    // view as it is.
    if (m_fileScreen && (!file || m_fileScreen->url() != *file)) {
        // It may be closing from its own button: it goes once that returns.
        QPointer<QWidget> leaving = m_fileScreen;
        m_fileScreen->setObjectName(QString());
        // Cleared before the fade starts, so that the test below and resizeEvent see no file
        // layer. The fade keeps its own guarded pointer, since the view may be gone by the time it
        // ends.
        m_fileScreen = nullptr;
        layerFade(leaving).hide([leaving] {
            if (leaving)
                leaving->deleteLater();
        });
    }
    if (!file || m_fileScreen)
        return;
    m_fileScreen = new FullScreenFileView(*m_model, *file, this);
    m_fileScreen->setGeometry(rect());
    // Explicitly hidden first, so that the fade begins from nothing instead of from a view that
    // already shows with its parent.
    m_fileScreen->hide();
    layerFade(m_fileScreen).show();
    m_fileScreen->raise();
    m_fileScreen->setFocus(Qt::OtherFocusReason);
}

void SessionView::readFullScreen()
{
    // Before the layers change, since the Escape shortcut depends on whether something is shown
    // full screen.
    readEscape();
    readFullScreenFile();
    switch (SessionPane::fullScreen(m_model->fullScreenFile(), m_model->fullScreenCell())) {
    // A cell view that is already open is left alone here. If the same cell is still set when the
    // file closes, the cell case finds it again with its draft.
    case SessionPane::FullScreen::file:
        layerFade(m_fullScreen).hide();
        return;
    case SessionPane::FullScreen::cell:
        m_fullScreen->hide();
        // A fresh view, with a fresh draft, for each cell opened.
        if (!m_fullScreenCell || m_fullScreenCell->cellID() != *m_model->fullScreenCell()) {
            dropFullScreenCell();
            m_fullScreenCell = new FullScreenCellView(*m_model, *m_model->fullScreenCell(), this);
            m_fullScreenCell->hide();
        }
        m_fullScreenCell->setGeometry(rect());
        // It fades in and out as the file layer does.
        layerFade(m_fullScreenCell).show();
        m_fullScreenCell->raise();
        // The caret goes into the cell's editor when it has one; otherwise the view itself takes
        // the focus, so that keys do not go on to the composer underneath.
        if (m_fullScreenCell->editor())
            m_fullScreenCell->editor()->setFocus();
        else
            m_fullScreenCell->setFocus();
        return;
    case SessionPane::FullScreen::none:
        layerFade(m_fullScreen).hide();
        dropFullScreenCell();
        return;
    }
    dropFullScreenCell();
    m_fullScreen->setGeometry(rect());
    layerFade(m_fullScreen).show();
    m_fullScreen->raise();
}

void SessionView::dropFullScreenCell()
{
    // Later: the view's own exit button or Escape may be what closed it.
    if (m_fullScreenCell) {
        // The member is cleared at once and the widget fades out on its own guarded pointer, so a
        // new cell view can be made right after this returns while the old one is still fading.
        QPointer<QWidget> leaving = m_fullScreenCell.data();
        m_fullScreenCell->setObjectName(QString()); // no longer the pane's full-screen cell
        m_fullScreenCell = nullptr;
        layerFade(leaving).hide([leaving] {
            if (leaving)
                leaving->deleteLater();
        });
    }
    m_fullScreenCell = nullptr;
}

void SessionView::readEpoch()
{
    const int epoch = layoutEpoch();
    // Lets callers ask freely, after each change that might matter: an epoch that stays the same
    // costs no new layout. The transcript gets the new one before the signal goes out, so
    // listeners find it up to date.
    if (epoch == m_epoch)
        return;
    m_epoch = epoch;
    m_transcript->setLayoutEpoch(epoch);
    Q_EMIT layoutEpochChanged(epoch);
}

void SessionView::startTitleEdit()
{
    // Starts from the model's title each time, not from a draft left over; cancelTitleEdit clears
    // that as well.
    m_draftTitle = m_model->sessionTitle();
    m_editingTitle = true;
    if (m_titleFieldStyleStale)
        restyleTitleField();
    m_titleField->setText(m_draftTitle);
    m_titleRow->hide();
    m_titleField->show();
    readEpoch();
    // The field takes focus once it is on screen.
    QTimer::singleShot(0, m_titleField, [field = m_titleField] {
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    });
}

void SessionView::commitTitleEdit()
{
    // Ends here if the edit is already over, so a late Return cannot send the cleared draft as a
    // title.
    if (!m_editingTitle)
        return;
    // Ahead of cancelTitleEdit, which empties the draft. That method is the way out for both
    // cases: after a commit the title row gets its new text through the model's signal.
    m_model->rename(m_draftTitle);
    cancelTitleEdit();
}

void SessionView::cancelTitleEdit()
{
    m_editingTitle = false;
    m_draftTitle.clear();
    // Given up before hiding, because Qt passes the focus of a widget that is being hidden on to
    // the next one in the tab order.
    m_titleField->clearFocus();
    m_titleField->hide();
    m_titleRow->show();
    readEpoch();
}

void SessionView::showEarlier()
{
    m_showAllHistory = true;
    m_transcript->setShowAllHistory(true);
}

void SessionView::setUnsandboxConfirm(bool shown)
{
    // The flag follows the request; the box is made once and a second request while it is open
    // adds none.
    m_showUnsandboxConfirm = shown;
    if (!shown || m_unsandboxConfirm)
        return;
    auto *box = new QMessageBox(window());
    box->setObjectName(u"unsandboxConfirmation"_s);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(SessionPane::unsandboxConfirmTitle());
    box->setText(SessionPane::unsandboxConfirmTitle());
    box->setInformativeText(SessionPane::unsandboxConfirmMessage());
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *run = box->addButton(SessionPane::unsandboxConfirmButton.toString(), QMessageBox::DestructiveRole);
    run->setObjectName(u"runUnsandboxed"_s);
    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
    // Cancel is the default, so a Return pressed without reading leaves the sandbox on.
    box->setDefaultButton(cancel);
    // Compared with the one button that counts: Cancel, and with it Escape or closing the box,
    // changes nothing. The pane is the context, so a box that outlived it would have no effect.
    connect(box, &QMessageBox::buttonClicked, this, [this, run](QAbstractButton *clicked) {
        if (clicked == run)
            m_model->setUnsandboxed(true);
    });
    // The box deletes itself on closing, by whichever way it is closed, and this one handler then
    // resets the flag.
    connect(box, &QObject::destroyed, this, [this] { m_showUnsandboxConfirm = false; });
    m_unsandboxConfirm = box;
    Kit::applyScheme(box, Kit::schemeOf(this));
    // open returns at once, so the answer arrives in the handlers above and not here.
    box->open();
}

void SessionView::restartPRRefresh()
{
    // Remembered for the comparison in the prStateChanged handler, and stored also when the
    // refresh ends, so that the same address does not start it again.
    m_prRefreshKey = m_model->prState() ? m_model->prState()->openPRURL : std::nullopt;
    if (SessionPane::prRefreshEnds(m_model->prState())) {
        m_prRefresh->stop();
        return;
    }
    // Never at start: the first refresh is one interval away.
    m_prRefreshDue = SessionPane::bootClockMs() + SessionPane::prRefreshIntervalMs;
    // The timer ticks every prRefreshCheckMs and merely compares the clock with the due time; the
    // refresh comes with the first tick at or after it.
    m_prRefresh->start();
}

void SessionView::checkPRRefresh()
{
    // Asked at each tick too: the state can reach its end while the address stays the same, and
    // then restartPRRefresh is not called.
    if (SessionPane::prRefreshEnds(m_model->prState())) {
        m_prRefresh->stop();
        return;
    }
    if (SessionPane::bootClockMs() < m_prRefreshDue)
        return;
    // Counted from now and not from the time that was due. With an interval of 60 seconds, a tick
    // that comes at 200 instead of 60 refreshes once and is next due at 260, without making up for
    // the ones between.
    m_prRefreshDue = SessionPane::bootClockMs() + SessionPane::prRefreshIntervalMs;
    m_model->refreshPRState();
}

void SessionView::readApproval()
{
    const std::optional<ApprovalRequest> &request = m_model->pendingApproval();
    // On only while a request waits: an enabled shortcut takes Return away from the widgets in the
    // pane.
    m_returnShortcut->setEnabled(request.has_value());
    // One Return default at a time: the approval bar's, else the card's Send.
    if (m_questionCard)
        m_questionCard->setReturnAllowed(!request.has_value());
    if (!request) {
        // The texts are left as they are, so the bar does not go blank while it leaves.
        barMotion(m_approvalBar).hide();
        return;
    }
    fillApprovalBar();
    const bool diff = SessionPane::showsPreview(*request);
    m_approvalDiff->setVisible(diff);
    // The preview is read without a test of its own: showsPreview has to answer yes only for a
    // request that has one.
    if (diff)
        m_approvalDiff->setPreview(*request->preview);
    const int side = QFontMetrics(Kit::font(Kit::TextStyle::callout)).height() + 4;
    m_approvalBar->findChild<QLabel *>(u"approvalShield"_s)
        ->setPixmap(Kit::icon(u"lock.shield"_s, ColorRole::orange, this, side));
    m_approvalTitle->setText(SessionPane::approvalTitle(*request));
    const QString detail = SessionPane::approvalDetail(*request);
    // Two lines at most; the whole text as help.
    const QFontMetrics metrics(m_approvalDetail->font());
    // The label has no real width before its first layout, so 200 is the least assumed. Two lines
    // of it, less four average characters for the room lost where a line wraps, are what the text
    // may fill: 400 wide with characters of 7 gives 800 - 28 = 772.
    const int width = std::max(200, m_approvalDetail->width());
    m_approvalDetail->setText(metrics.elidedText(detail, Qt::ElideRight, width * 2 - metrics.averageCharWidth() * 4));
    m_approvalDetail->setToolTip(detail);
    const std::optional<QString> note = SessionPane::approvalNote(*request);
    m_approvalNote->setVisible(note.has_value());
    m_approvalNote->setText(note.value_or(QString()));
    m_allowAllButton->setText(SessionPane::allowAllTitle(*request));
    m_allowAllButton->setToolTip(SessionPane::allowAllHelp(*request));
    // Worked out once and applied to both buttons, so that one of them has the default look and
    // the other loses it when a new request turns the choice round.
    const bool allowAllPressed = SessionPane::approvalDefault(*request, m_model->criticalPromptCounts())
        == SessionPane::ApprovalDefault::allowAll;
    // The look of the default button, on the one Return presses.
    m_allowButton->setDefault(!allowAllPressed);
    m_allowAllButton->setDefault(allowAllPressed);
    // Filled first, so that the bar rises to the height of the new request.
    barMotion(m_approvalBar).setShown(true, QVariant::fromValue(request->id));
}

void SessionView::readRetry()
{
    AgentViewModel &model = *m_model;
    // A bar that stays hidden needs no icons or texts: the window's start
    // draws none of them.
    if (!model.canRetry() && m_retryBar->isHidden())
        return;
    // A message counts only if the last turn failed; one left from an earlier turn is not shown.
    // Without it the bar can still offer Retry, with another title and with the hint, the Copy
    // button and the message hidden.
    const std::optional<QString> message = model.lastTurnErrored() ? model.lastErrorMessage() : std::nullopt;
    const std::optional<QString> hint = message ? SessionPane::retryHint(*message) : std::nullopt;
    const int side = barIconSide();
    m_retryBar->findChild<QLabel *>(u"retryTriangle"_s)
        ->setPixmap(Kit::icon(u"exclamationmark.triangle.fill"_s, ColorRole::orange, this, side));
    m_retryTitle->setText(SessionPane::retryTitle(message.has_value()));
    m_retryHint->setVisible(hint.has_value());
    m_retryHint->setText(hint.value_or(QString()));
    m_copyButton->setVisible(message.has_value());
    m_copyButton->setIcon(Kit::symbolIcon(u"doc.on.doc"_s, Kit::color(ColorRole::primary, this)));
    m_retryButton->setIcon(Kit::symbolIcon(u"arrow.clockwise"_s, Kit::color(ColorRole::white, ColorScheme::light)));
    // At most four lines.
    m_retryMessage->setMaximumHeight(QFontMetrics(m_retryMessage->font()).lineSpacing() * 4 + 2);
    m_retryMessage->setVisible(message.has_value());
    m_retryMessage->setText(message.value_or(QString()));
    m_retryMessage->setToolTip(message.value_or(QString()));
    barMotion(m_retryBar).setShown(model.canRetry());
}

QString SessionView::composerPrompt() const
{
    // Being read-only wins over the rest. The other inputs are the run, the focus and the model's
    // placeholder, and a change of any of the four has to set the field's prompt again, as their
    // handlers do.
    if (m_model->isReadOnly())
        return QString::fromUtf8(ReadOnlyBar::composerPrompt);
    return SessionPane::composerPrompt(m_model->isRunning(), m_inputFocused, m_model->composerPlaceholder());
}

void SessionView::readInput()
{
    const QString &input = m_model->input();
    // Typing comes back here through the model with the text the field already has. Setting it
    // again would throw the caret to the end and clear the undo history at each key.
    if (m_field->toPlainText() == input)
        return;
    m_field->setPlainText(input);
    m_field->moveCursor(QTextCursor::End);
}

void SessionView::readCommands()
{
    const QList<SlashCommand> commands = m_model->commandSuggestions();
    m_commandMenu->setCommands(commands);
    // After the new list is in place, so that the row refers to it.
    m_commandMenu->setSelectionIndex(m_commandSelection);
    menuFade(m_commandMenuBox).setShown(!commands.isEmpty());
    readEscape();
}

void SessionView::readRunning()
{
    // Reached for a change of the run, its message or its start time; the prompt and the Escape
    // shortcut depend on the first of these.
    AgentViewModel &model = *m_model;
    m_runningRow->read(model);
    m_field->setPlaceholderText(composerPrompt());
    readEscape();
}

void SessionView::readEscape()
{
    // Three things decide whether the shortcut is on, the run, the suggestions and the full-screen
    // layers, and so readRunning, readCommands and readFullScreen each end or begin with this
    // call.
    const bool fullScreen = SessionPane::fullScreen(m_model->fullScreenFile(), m_model->fullScreenCell())
        != SessionPane::FullScreen::none;
    m_escapeShortcut->setEnabled(SessionPane::escapeShortcutEnabled(
        m_model->isRunning(), !m_model->commandSuggestions().isEmpty(), fullScreen));
}

void SessionView::setCommandSelection(int selection)
{
    // Stored as well as shown, because readCommands hands it to the menu again and the keyboard
    // methods below start from it.
    m_commandSelection = selection;
    m_commandMenu->setSelectionIndex(selection);
}

void SessionView::composerAction(int action)
{
    using SessionPane::ComposerAction;
    // The keys have been sorted out before this point; here an action is carried out. Where it
    // changes the input, that goes to the model and comes back to the field through readInput.
    switch (ComposerAction(action)) {
    case ComposerAction::selectNext:
        moveCommandSelection(+1);
        break;
    case ComposerAction::selectPrevious:
        moveCommandSelection(-1);
        break;
    case ComposerAction::autocomplete:
        autocompleteSelectedCommand();
        break;
    case ComposerAction::appendLineFeed:
        // Added at the end of the model's text, after which readInput sets the field and moves the
        // caret to the end, behind the new line.
        m_model->setInput(m_model->input() + u'\n');
        break;
    case ComposerAction::activateCommand:
        activateSelectedCommand();
        break;
    case ComposerAction::submit:
        m_model->submit();
        break;
    case ComposerAction::ignored:
    case ComposerAction::toInputMethod:
        break;
    }
}

void SessionView::handleEscape()
{
    // Acts on the model alone. Its signals then bring the field, the menu, the running row and
    // this shortcut's own state up to date.
    switch (SessionPane::escapeAction(m_model->isRunning(), !m_model->commandSuggestions().isEmpty())) {
    case SessionPane::EscapeAction::stop:
        m_model->stop();
        break;
    case SessionPane::EscapeAction::clearInput:
        m_model->setInput(QString());
        break;
    case SessionPane::EscapeAction::none:
        break;
    }
}

void SessionView::moveCommandSelection(int step)
{
    // Nothing to move in an empty list, and the helper below is not asked to work with a count of
    // 0.
    const qsizetype count = m_model->commandSuggestions().size();
    if (count == 0)
        return;
    setCommandSelection(SessionPane::movedCommandSelection(m_commandSelection, step, count));
}

void SessionView::pickCommand(int row)
{
    const QList<SlashCommand> commands = m_model->commandSuggestions();
    // The list is read afresh, and it may have become shorter than the one the row was chosen
    // from.
    if (row < 0 || row >= commands.size())
        return;
    m_model->selectCommand(commands[row]);
    setCommandSelection(0);
    m_field->setFocus(Qt::OtherFocusReason);
}

void SessionView::activateSelectedCommand()
{
    const qsizetype count = m_model->commandSuggestions().size();
    if (count == 0)
        return;
    // Clamped because the stored row may lie beyond a list that has shrunk; the test above keeps
    // the clamp away from an empty range.
    pickCommand(SessionPane::clampedCommandSelection(m_commandSelection, count));
}

void SessionView::autocompleteSelectedCommand()
{
    const QList<SlashCommand> commands = m_model->commandSuggestions();
    if (commands.isEmpty())
        return;
    // Unlike pickCommand this completes the text and does not choose the command. The list may
    // change with the new text, so the highlight goes back to the first row.
    m_model->autocompleteCommand(commands[SessionPane::clampedCommandSelection(m_commandSelection, commands.size())]);
    setCommandSelection(0);
    m_field->setFocus(Qt::OtherFocusReason);
}

void SessionView::updateComposerNudges()
{
    // Called when the focus, the input or the run changes, the three things it depends on. It may
    // ask for the state that already holds, and the destructor asks for the end once more.
    if (SessionPane::composerNudgesRun(m_inputFocused, m_model->input().isEmpty(), m_model->isRunning()))
        m_model->beginComposerNudges();
    else
        m_model->endComposerNudges();
}

void SessionView::readChips()
{
    // Both strips are made anew from the model at each change instead of being compared chip by
    // chip, so a removal or a new order needs no code of its own. The chips have no parent yet and
    // are handed to their strip.
    QList<QWidget *> chips;
    for (const Attachment &attachment : m_model->attachments()) {
        // The id is copied, since the loop's reference ends with this pass, and the model is held
        // by a guarded pointer that is tested at the click.
        chips.append(new AttachmentChip(attachment, [model = m_model, id = attachment.id] {
            if (model)
                model->removeAttachment(id);
        }));
    }
    m_attachmentStrip->setChips(chips);
    QList<QWidget *> skills;
    for (const QString &name : m_model->sessionSkills()) {
        skills.append(new SkillChip(name, [model = m_model, name] {
            if (model)
                model->toggleSkill(name);
        }));
    }
    m_skillStrip->setChips(skills);
}

void SessionView::openFilePicker()
{
    m_showAttach = true;
    // The title is the menu entry's text without its last character, so an entry reading Add…
    // would give Add. The dialog belongs to the window, while its connections have the pane as
    // context and end with it.
    auto *picker = new QFileDialog(window(), SessionPane::attachFilesEntry.toString().chopped(1));
    Kit::followScheme(*picker);
    picker->setObjectName(u"attachFilePicker"_s);
    picker->setFileMode(QFileDialog::ExistingFiles);
    picker->setNameFilters(SessionPane::attachTypes());
    picker->setWindowModality(Qt::WindowModal);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    connect(picker, &QFileDialog::filesSelected, this, [this](const QStringList &files) {
        QList<QUrl> urls;
        for (const QString &file : files)
            urls.append(QUrl::fromLocalFile(file));
        // Handed over as one list, so the model takes several files as a single addition.
        if (!urls.isEmpty())
            m_model->attach(urls);
    });
    // Covers a choice as well as a cancelled dialog, since both end in its deletion.
    connect(picker, &QObject::destroyed, this, [this] { m_showAttach = false; });
    picker->open();
}

void SessionView::openFolderPicker()
{
    m_showFolderPicker = true;
    auto *picker = new QFileDialog(window(), SessionPane::attachFolderEntry.toString().chopped(1));
    Kit::followScheme(*picker);
    picker->setObjectName(u"attachFolderPicker"_s);
    picker->setFileMode(QFileDialog::Directory);
    picker->setOption(QFileDialog::ShowDirsOnly);
    picker->setWindowModality(Qt::WindowModal);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    // A folder chosen in Directory mode is reported through the same signal as files are.
    connect(picker, &QFileDialog::filesSelected, this, [this](const QStringList &folders) {
        // Of several folders only the first.
        if (!folders.isEmpty())
            m_model->attachFolder(QUrl::fromLocalFile(folders.first()));
    });
    connect(picker, &QObject::destroyed, this, [this] { m_showFolderPicker = false; });
    picker->open();
}

void SessionView::readQuestions()
{
    const QList<UserQuestion> &pending = m_model->pendingQuestions();
    // The questions are told apart by their ids and order. The same list again returns early, so
    // answers being typed are not lost when the model reports without a real change.
    QList<QUuid> ids;
    for (const UserQuestion &question : pending)
        ids.append(question.id);
    // A card keeps its drafts while the same questions are pending.
    if (m_questionCard && ids == m_questionIds)
        return;
    m_questionIds = ids;
    // Later: the card's own click may have answered it. The last card stays
    // while the slot leaves.
    const QPointer<QWidget> leaving = m_questionCard;
    // Runs when the slot has finished leaving. The guarded pointer is tested because a new card
    // may have come in the meantime, in which case the loop at the end has already sent this one
    // off.
    const auto drop = [leaving] {
        if (leaving) {
            leaving->hide();
            leaving->deleteLater();
        }
    };
    m_questionCard = nullptr;
    QPointer<AgentViewModel> model = m_model;
    switch (SessionPane::questionCards(pending.size())) {
    // m_questionCard is null from here on, but the old card stays visible in the slot until the
    // motion ends, so the slot does not collapse before it has faded.
    case SessionPane::QuestionCards::none:
        barMotion(m_questionSlot).hide(drop);
        return;
    case SessionPane::QuestionCards::single:
        // A single answer is wrapped into a list of one, so that the model has one way in for both
        // kinds of card. The callback holds the model and not the pane.
        m_questionCard = new QuestionCard(pending.first(), [model](const UserAnswer &answer) {
            if (model)
                model->resolveQuestions({answer});
        }, m_questionSlot);
        break;
    case SessionPane::QuestionCards::combined:
        m_questionCard = new QuestionsCard(pending, [model](const QList<UserAnswer> &answers) {
            if (model)
                model->resolveQuestions(answers);
        }, m_questionSlot);
        break;
    }
    // A card that arrives while an approval waits starts without Return; readApproval gives it
    // back once the request is gone. Both places are needed, as either can come first.
    m_questionCard->setReturnAllowed(!m_model->pendingApproval().has_value());
    // Any card before it, also one still leaving with the slot.
    for (QuestionCardFrame *card : m_questionSlot->findChildren<QuestionCardFrame *>(Qt::FindDirectChildrenOnly)) {
        if (card != m_questionCard) {
            card->hide();
            card->deleteLater();
        }
    }
    m_questionSlot->layout()->addWidget(m_questionCard);
    // A new count is a new card: it rises again.
    barMotion(m_questionSlot).setShown(true, int(pending.size()));
}

} // namespace pellox
