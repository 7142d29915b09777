/*
 * Builds a card's window-modal sheet and keeps it in step with the boards model. The sheet holds
 * the card's id and looks the card up again when it needs it; when the lookup in refresh() finds
 * nothing, the not-found page is shown. Signals from the boards, the workspace and the live
 * sessions share one flag that queues a single refresh() for the next event-loop turn, which hands
 * the fresh card to the header, banner and sections. Buttons act on the models rather than on the
 * widgets. build() has to run before the first refresh(), and the coroutines hold QPointers
 * because the sheet can close while they wait.
 */
#include "AppUI/CardDetail/CardDetailView.h"

#include "AppModel/CardDetail/CardDetailPresenter.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/SessionPane/PRControls.h"
#include "AppModel/Session/TranscriptModel.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/CardDetail/CardAttachmentsSection.h"
#include "AppUI/CardDetail/CardDetailBlocks.h"
#include "AppUI/CardDetail/CardDetailSections.h"
#include "AppUI/CardDetail/CardDescriptionSection.h"
#include "AppUI/CardDetail/CardLabelsSection.h"
#include "AppUI/Kit/ElidedLabel.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/ReadingOrder.h"
#include "AppUI/Kit/Shapes.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "ExternalAgentKit/ExternalAgentEnv.h"
#include "Orchestrator/PullRequestService.h"

#include <QCoroFuture>
#include <QAbstractButton>
#include <QDesktopServices>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// The header's translucent rounded panel.
class HeaderPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The fill is resolved against this widget on every paint, so a change of scheme needs no more
    // than a repaint here, unlike the buttons, whose colours are baked into style sheets and
    // pixmaps.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        Kit::paintPanel(painter, rect(), Kit::color(ColorRole::quaternaryFill, this, 0.8), 14);
    }
};

// Writes the colours as they resolve for the widget right now into plain text, so the result goes
// stale when the scheme changes and refresh() has to build it again. HexArgb keeps the alpha
// channel, without which the faint fill would come out solid.
QString buttonStyle(const QWidget *widget, ColorRole tint, qreal fill)
{
    return u"QPushButton { color: %1; background: %2; border: none; border-radius: 7px; padding: 5px 12px; }"
           "QPushButton:disabled { color: %3; }"_s.arg(Kit::color(tint, widget).name(QColor::HexArgb),
                                                       Kit::color(tint, widget, fill).name(QColor::HexArgb),
                                                       Kit::color(tint, widget, 0.7).name(QColor::HexArgb));
}

// Icons are set only when their symbol or colour changes: a new icon lays the
// sheet out again.
void setSymbolIfChanged(QAbstractButton *button, const QString &symbol, ColorRole tint, const QWidget *widget,
                        int size = 14)
{
    // The key is the symbol plus the resolved colour, so the same role in another scheme counts as
    // a change. The size is not in it: a button has to be given the same size on every call. An
    // unset property reads as an empty string, which never equals a key, so the first call draws.
    const QString key = symbol + u'|' + Kit::color(tint, widget).name(QColor::HexArgb);
    if (button->property("iconKey").toString() == key)
        return;
    button->setProperty("iconKey", key);
    button->setProperty("symbol", symbol);
    const QPixmap icon = Kit::icon(symbol, tint, widget, size);
    // Tool buttons here take the bare pixmap and keep their own icon size; only push buttons get
    // the padding below.
    if (!qobject_cast<QPushButton *>(button)) {
        button->setIcon(QIcon(icon));
        return;
    }
    // A labelled button's symbol keeps a little room before its text, which
    // the style would otherwise set almost against it.
    constexpr int gap = 3;
    const qreal dpr = icon.devicePixelRatio();
    // The pixmap is sized in device pixels: at size 14 and a ratio of 2 it is 34 by 28, which
    // counts as 17 by 14 once the ratio is set. The ratio is set before the painter opens so that
    // drawing uses logical coordinates.
    QPixmap padded(QSize(qRound((size + gap) * dpr), qRound(size * dpr)));
    padded.setDevicePixelRatio(dpr);
    padded.fill(Qt::transparent);
    QPainter painter(&padded);
    painter.drawPixmap(0, 0, icon);
    // Painting ends before the pixmap goes into the icon, since a pixmap copied while a painter is
    // active on it is duplicated in full instead of shared.
    painter.end();
    button->setIconSize(QSize(size + gap, size));
    button->setIcon(QIcon(padded));
}

// Makes the shared look of the header's push buttons but gives them no colours or symbols: those
// depend on the card and the scheme, and refreshHeader() and refreshPR() set them.
QPushButton *tintedButton(QWidget *parent, const QString &objectName)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    // Push buttons inside a QDialog are auto-default unless told otherwise, and Return could then
    // press one.
    button->setAutoDefault(false);
    button->setFont(Kit::font(Kit::TextStyle::callout));
    button->setCursor(Qt::PointingHandCursor);
    Kit::showsKeyboardFocusRing(button, 7);
    return button;
}

// The card's title: as wide as its text on one line while the row has the
// room, else wrapped to the row's width and cut to two lines with an ellipsis.
// A word-wrapped QLabel would guess a narrow width of its own and wrap sooner.
class CardTitleLabel : public QLabel
{
public:
    using QLabel::QLabel;

    // Asks for the whole title on one line, with a spare pixel so that text which just fits is not
    // wrapped by rounding.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 1, metrics.height()};
    }
    // About eight average characters is the least the row may squeeze the title to; below the full
    // width heightForWidth() takes over and allows a second line.
    QSize minimumSizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.averageCharWidth() * 8, metrics.height()};
    }
    bool hasHeightForWidth() const override { return true; }
    // Uses the same line step as paintEvent(), so the two have to change together or the second
    // line would be clipped. An empty title still counts as one line, because breakLines() returns
    // a list holding one empty string.
    int heightForWidth(int width) const override
    {
        return int(lines(width).size()) * QFontMetrics(font()).lineSpacing();
    }

protected:
    // Draws the broken lines itself and never calls QLabel's painting, so the label's own
    // alignment, margins and word wrap have no effect. The pen comes from the palette, which lets
    // the title follow the scheme.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(foregroundRole()));
        const QFontMetrics metrics(font());
        int y = 0;
        for (const QString &line : lines(width())) {
            painter.drawText(QRect(0, y, width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += metrics.lineSpacing();
        }
    }

private:
    // At most two lines: the first as wrapping breaks it, the rest elided.
    // Kept for the last few widths asked about, while the text and font
    // stay: a layout pass asks the height at several widths, each more than
    // once, and the paint asks again.
    const QStringList &lines(int width) const
    {
        const QString whole = text();
        // A new text or font makes every stored width wrong, so all are dropped together. Striking
        // the title out in refreshHeader() counts as a new font.
        if (m_linesText != whole || m_linesFont != font()) {
            m_lines.clear();
            m_linesText = whole;
            m_linesFont = font();
        }
        // The result is a reference into m_lines and lasts only until a later call adds or drops
        // an entry. The callers use it at once and do not keep it.
        for (const auto &[known, broken] : m_lines)
            if (known == width)
                return broken;
        // Four widths are kept and the one stored first goes first, whether or not it was asked
        // for lately: after 300, 280, 260 and 240, asking for 220 drops 300.
        if (m_lines.size() == 4)
            m_lines.removeFirst();
        m_lines.append({width, breakLines(whole, width)});
        return m_lines.last().second;
    }

    QStringList breakLines(const QString &whole, int width) const
    {
        // A label not yet laid out can have no width, and nothing can be broken to fit that, so
        // the text is handed back as a single line.
        if (whole.isEmpty() || width <= 0)
            return {whole};
        return Kit::elidedLines(whole, font(), width, 2);
    }

    // Mutable because the const size queries fill the cache as well as the paint. The text and
    // font beside it say what the stored lines were broken for.
    mutable QList<std::pair<int, QStringList>> m_lines;
    mutable QString m_linesText;
    mutable QFont m_linesFont;
};

} // namespace

// Order matters here: the widgets are built first, then the signals are connected, and the closing
// refresh() fills the sheet before the constructor returns. As the sheet is not visible yet, that
// first refresh sets the header's opacity without a fade.
CardDetailView::CardDetailView(BoardsViewModel &boards, QUuid cardID, OpenSession onOpenSession, QWidget *parent)
    : QDialog(parent), m_boards(boards), m_cardID(cardID), m_onOpenSession(std::move(onOpenSession))
{
    setObjectName(u"CardDetailView"_s);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(640, 520);
    // The sheet follows its window's scheme, now and on every change.
    Kit::followScheme(*this);
    build();
    probeAgents();

    // Folds a burst of signals into one refresh: ten changes within one event-loop turn set the
    // flag once and start one timer. The flag is cleared before refresh() runs, so a change
    // signalled during the refresh queues another instead of being lost. The timer is bound to
    // this and dies with the sheet.
    const auto queueRefresh = [this] {
        if (m_refreshQueued)
            return;
        m_refreshQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_refreshQueued = false;
            refresh();
        });
    };
    // This signal names its card, so other cards' changes are skipped; the board-wide ones below
    // carry no such test and always queue a refresh.
    connect(&m_boards, &BoardsViewModel::cardChanged, this, [this, queueRefresh](const QUuid &id) {
        if (id == m_cardID)
            queueRefresh();
    });
    connect(&m_boards, &BoardsViewModel::boardChanged, this, queueRefresh);
    connect(&m_boards, &BoardsViewModel::boardsChanged, this, queueRefresh);
    if (WorkspaceViewModel *workspace = this->workspace()) {
        // The set of live sessions has changed, so the per-session connections are rebuilt before
        // the refresh is queued; otherwise a new session's changes would go unnoticed.
        connect(workspace, &WorkspaceViewModel::liveChanged, this, [this, queueRefresh] {
            watchSessions();
            queueRefresh();
        });
        connect(workspace, &WorkspaceViewModel::prStatesChanged, this, queueRefresh);
    }
    watchSessions();
    refresh();
}

CardDetailView::~CardDetailView() = default;

// May be null. Code here that calls a method on the result tests it first.
WorkspaceViewModel *CardDetailView::workspace() const
{
    return m_boards.workspace();
}

bool CardDetailView::showsNotFound() const
{
    return m_pages->currentWidget() == m_notFound;
}

// Creates once the widgets that refresh() later fills in. The not-found page is added first, so it
// is the stack's current page until refresh() finds the card and switches.
void CardDetailView::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    m_notFound = new QWidget(m_pages);
    m_notFound->setObjectName(u"cardNotFound"_s);
    auto *missing = new QVBoxLayout(m_notFound);
    missing->setContentsMargins(40, 40, 40, 40);
    missing->setSpacing(8);
    missing->addStretch(1);
    auto *missingText = new QLabel(u"Card not found"_s, m_notFound);
    missingText->setAlignment(Qt::AlignCenter);
    missingText->setForegroundRole(QPalette::PlaceholderText);
    auto *closeMissing = new QPushButton(u"Close"_s, m_notFound);
    closeMissing->setObjectName(u"closeNotFound"_s);
    closeMissing->setAutoDefault(false);
    connect(closeMissing, &QPushButton::clicked, this, &QDialog::reject);
    missing->addWidget(missingText, 0, Qt::AlignHCenter);
    missing->addWidget(closeMissing, 0, Qt::AlignHCenter);
    missing->addStretch(1);
    m_pages->addWidget(m_notFound);

    // buildHeader() and buildBanner() parent their widgets to m_content, so it has to exist before
    // they are called.
    m_content = new QWidget(m_pages);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(buildBanner());

    m_scroll = new QScrollArea(m_content);
    m_scroll->setObjectName(u"cardSections"_s);
    m_scroll->setAccessibleName(u"Card details"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Whatever the keyboard reaches in the sections (a comment far down) scrolls into sight.
    Kit::keepsFocusInSight(m_scroll, 0, 16);
    auto *sections = new QWidget(m_scroll);
    sections->setAutoFillBackground(false);
    auto *stack = new QVBoxLayout(sections);
    stack->setContentsMargins(16, 12, 16, 12);
    stack->setSpacing(12);
    m_labelsCard = new SectionCard(ColorRole::orange, 6, sections);
    m_labelsCard->setObjectName(u"labelsCard"_s);
    m_descriptionCard = new SectionCard(ColorRole::blue, 6, sections);
    m_descriptionCard->setObjectName(u"descriptionCard"_s);
    auto *planCard = new SectionCard(ColorRole::teal, 8, sections);
    planCard->setObjectName(u"planCard"_s);
    m_plan = new CardPlanSection(*this, planCard);
    planCard->content()->addWidget(m_plan);
    auto *commentsCard = new SectionCard(ColorRole::indigo, 8, sections);
    commentsCard->setObjectName(u"commentsCard"_s);
    m_comments = new CardCommentsSection(*this, commentsCard);
    commentsCard->content()->addWidget(m_comments);
    auto *activityCard = new SectionCard(ColorRole::secondary, 4, sections);
    activityCard->setObjectName(u"activityCard"_s);
    m_activity = new CardActivitySection(activityCard);
    activityCard->content()->addWidget(m_activity);
    for (SectionCard *card : {m_labelsCard, m_descriptionCard, planCard, commentsCard, activityCard})
        stack->addWidget(card);
    // The stretch takes up spare height, so a card with little in it keeps its sections at the top
    // instead of spreading them out.
    stack->addStretch(1);
    m_scroll->setWidget(sections);
    column->addWidget(m_scroll, 1);

    // The tags, and the description with its attachments under it.
    host(m_labelsCard, new CardLabelsSection(m_boards, m_cardID, m_labelsCard));
    host(m_descriptionCard, new CardDescriptionSection(m_boards, m_cardID, m_descriptionCard));
    addToCard(m_descriptionCard, new Kit::Divider(m_descriptionCard));
    host(m_descriptionCard, new CardAttachmentsSection(m_boards, m_cardID, m_descriptionCard));

    column->addWidget(new Kit::Divider(m_content));
    // The search for the agents has not finished, or even begun, at this point: the composer
    // starts from the members' initial values and probeAgents() corrects it through
    // setAgentsAvailable().
    m_composer = new CardComposerBar(*this, m_codexAvailable, m_claudeAvailable, m_content);
    column->addWidget(m_composer);
    m_pages->addWidget(m_content);
}

void CardDetailView::addToCard(SectionCard *card, QWidget *content)
{
    card->content()->addWidget(content);
}

// Adds the opacity effect only while it is needed. The header owns its effect and deletes it when
// it is replaced or removed, so no pointer to it may be kept between calls. A fade that starts at
// 1.0 creates the effect on the first step below that.
void CardDetailView::setHeaderOpacity(qreal opacity)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_header->graphicsEffect());
    if (opacity >= 1.0) {
        // At full opacity the header paints without an effect.
        if (effect)
            m_header->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(m_header);
        m_header->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

// No effect means full opacity, matching how setHeaderOpacity() removes it.
qreal CardDetailView::headerOpacity() const
{
    const auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_header->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

void CardDetailView::fadeHeaderTo(qreal opacity)
{
    // A running fade is judged by where it is heading, not by where it is. Each refresh calls
    // this, so comparing the current opacity would restart the animation whenever a refresh fell
    // inside its 200 ms.
    const bool running = m_completedFade->state() != QAbstractAnimation::Stopped;
    const qreal heading = running ? m_completedFade->endValue().toReal() : headerOpacity();
    if (qFuzzyCompare(heading, opacity))
        return;
    m_completedFade->stop();
    // A sheet that opens, or one nobody sees, shows the state at once.
    if (!Kit::animationsEnabled() || !isVisible()) {
        setHeaderOpacity(opacity);
        return;
    }
    // Starts from the opacity now on screen, so toggling back in mid-fade turns the header round
    // without a jump.
    m_completedFade->setStartValue(headerOpacity());
    m_completedFade->setEndValue(opacity);
    m_completedFade->start();
}

// Builds the title, meta and action rows and returns an outer frame that adds the margins around
// the panel. Texts, symbols and colours that depend on the card are left to refreshHeader() and
// refreshPR().
QWidget *CardDetailView::buildHeader()
{
    // A change of the completed state fades the header between full opacity and its completed one.
    m_completedFade = new QVariantAnimation(this);
    m_completedFade->setObjectName(u"completedFade"_s);
    m_completedFade->setDuration(200);
    m_completedFade->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_completedFade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setHeaderOpacity(value.toReal()); });

    auto *frame = new QWidget(m_content);
    auto *outer = new QVBoxLayout(frame);
    outer->setContentsMargins(16, 16, 16, 0);
    m_header = new HeaderPanel(frame);
    m_header->setObjectName(u"cardHeader"_s);
    outer->addWidget(m_header);
    auto *stack = new QVBoxLayout(m_header);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(0);

    // Title row.
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_titleStack = new QStackedWidget(m_header);
    auto *display = new QWidget(m_titleStack);
    // eventFilter() recognises this widget by its object name, so renaming it here alone would
    // switch off double-click, keyboard renaming and the focus ring.
    display->setObjectName(u"cardTitleDisplay"_s);
    display->setToolTip(u"Double-click to rename"_s);
    // The keyboard renames too: Tab reaches the title, Return, Space or F2 edits it.
    display->setFocusPolicy(Qt::StrongFocus);
    display->setAccessibleDescription(u"Press Return or F2 to rename"_s);
    display->installEventFilter(this);
    auto *displayRow = new QHBoxLayout(display);
    displayRow->setContentsMargins(0, 0, 0, 0);
    displayRow->setSpacing(6);
    m_completedMark = symbolLabel(u"checkmark.circle.fill"_s, ColorRole::green, 18, display);
    m_title = new CardTitleLabel(display);
    m_title->setObjectName(u"cardTitle"_s);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(Kit::font(Kit::TextStyle::title3, QFont::DemiBold));
    // Mouse events pass through the text to the display widget, where the filter looks for the
    // double-click.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pencil = new QLabel(display);
    m_pencil->setObjectName(u"cardTitlePencil"_s);
    displayRow->addWidget(m_completedMark);
    displayRow->addWidget(m_title);
    displayRow->addWidget(m_pencil);
    displayRow->addStretch(1);
    m_titleField = new QLineEdit(m_titleStack);
    m_titleField->setObjectName(u"cardTitleField"_s);
    m_titleField->setPlaceholderText(u"Card title"_s);
    m_titleField->setFont(Kit::font(Kit::TextStyle::title3, QFont::DemiBold));
    m_titleField->installEventFilter(this);
    // Return saves the edit here; Escape is caught in eventFilter() and drops it.
    connect(m_titleField, &QLineEdit::returnPressed, this, [this] { endTitleEdit(true); });
    // The display page must stay first: endTitleEdit() returns to it by index 0.
    m_titleStack->addWidget(display);
    m_titleStack->addWidget(m_titleField);
    m_close = new QToolButton(m_header);
    m_close->setObjectName(u"closeCard"_s);
    m_close->setAutoRaise(true);
    m_close->setIconSize(QSize(20, 20));
    m_close->setAccessibleName(u"Close"_s);
    Kit::showsKeyboardFocusRing(m_close, 6);
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(m_titleStack, 1);
    titleRow->addWidget(m_close, 0, Qt::AlignTop);
    stack->addLayout(titleRow);

    // Meta row.
    stack->addSpacing(8);
    m_metaRow = new QHBoxLayout;
    m_metaRow->setSpacing(6);
    // The stretch stays last in the row, since refreshHeader() inserts each chip at its own index
    // in front of it.
    m_metaRow->addStretch(1);
    stack->addLayout(m_metaRow);

    // Action row.
    stack->addSpacing(10);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_completeToggle = tintedButton(m_header, u"completeToggle"_s);
    m_completeToggle->setToolTip(u"Toggle card completion"_s);
    // Only the model is changed here. The button's text, symbol and tint are set in
    // refreshHeader().
    connect(m_completeToggle, &QPushButton::clicked, this, [this] { m_boards.toggleCardCompleted(m_cardID); });
    m_openSession = tintedButton(m_header, u"openSession"_s);
    m_openSession->setText(u"Open Session"_s);
    connect(m_openSession, &QPushButton::clicked, this, &CardDetailView::openSession);

    m_complexity = new QToolButton(m_header);
    m_complexity->setObjectName(u"complexityPicker"_s);
    m_complexity->setPopupMode(QToolButton::InstantPopup);
    m_complexity->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_complexity->setToolTip(CardDetail::complexityHelp());
    // A menu is a window of its own: it takes the sheet's scheme only so, and
    // not from the button, whose style sheet would stop the palette.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_WindowPropagation);
    for (const auto &entry : complexityLabels()) {
        // Each action captures its own value, so a choice goes to the model without asking the
        // menu which entry was picked. The text on the button is set by refreshHeader().
        const Card::Complexity value = entry.value;
        QAction *action = menu->addAction(entry.text.toString());
        action->setData(QVariant::fromValue(int(value)));
        connect(action, &QAction::triggered, this, [this, value] { m_boards.setCardComplexity(m_cardID, value); });
    }
    m_complexity->setMenu(menu);

    // Both pull-request buttons sit in one container, so refreshPR() can hide the pair and its
    // spacing at once when the card has no such state.
    m_prControls = new QWidget(m_header);
    m_prControls->setObjectName(u"prButton"_s);
    auto *prRow = new QHBoxLayout(m_prControls);
    prRow->setContentsMargins(0, 0, 0, 0);
    prRow->setSpacing(6);
    m_prCreate = tintedButton(m_prControls, u"prCreate"_s);
    connect(m_prCreate, &QPushButton::clicked, this, [this] { createPR(); });
    m_prOpen = tintedButton(m_prControls, u"prOpen"_s);
    // The state is read at the moment of the click, not when the button was last drawn, so the
    // address opened belongs to the current pull request. With no state or no address the click
    // does nothing.
    connect(m_prOpen, &QPushButton::clicked, this, [this] {
        if (const std::optional<PRState> state = cardPRState())
            if (const std::optional<QUrl> url = CardDetail::prButtons(*state).openURL)
                openPullRequest(*url);
    });
    prRow->addWidget(m_prCreate);
    prRow->addWidget(m_prOpen);

    m_delete = new QToolButton(m_header);
    m_delete->setObjectName(u"deleteCard"_s);
    m_delete->setAutoRaise(true);
    m_delete->setToolTip(u"Delete this card"_s);
    Kit::showsKeyboardFocusRing(m_delete, 6);
    connect(m_delete, &QToolButton::clicked, this, &CardDetailView::confirmDelete);

    actions->addWidget(m_completeToggle);
    actions->addWidget(m_openSession);
    actions->addWidget(m_complexity);
    actions->addWidget(m_prControls);
    actions->addStretch(1);
    actions->addWidget(m_delete);
    stack->addLayout(actions);
    return frame;
}

QWidget *CardDetailView::buildBanner()
{
    m_banner = new TintedBox(ColorRole::indigo, 0.08, std::nullopt, 0, m_content);
    m_banner->setObjectName(u"autoMoveBanner"_s);
    auto *row = new QHBoxLayout(m_banner);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    row->addWidget(symbolLabel(u"sparkles"_s, ColorRole::indigo, 14, m_banner));
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setObjectName(u"autoMoveText"_s);
    m_bannerText->setTextFormat(Qt::PlainText);
    m_bannerText->setFont(Kit::font(Kit::TextStyle::caption));
    row->addWidget(m_bannerText);
    row->addStretch(1);
    auto *revert = new QPushButton(u"Revert"_s, m_banner);
    revert->setObjectName(u"revertMove"_s);
    revert->setAutoDefault(false);
    revert->setFont(Kit::font(Kit::TextStyle::caption));
    connect(revert, &QPushButton::clicked, this, [this] { m_boards.revertLastMove(m_cardID); });
    row->addWidget(revert);
    // Stays hidden until refresh() finds that the card's last move was automatic.
    m_banner->hide();
    return m_banner;
}

// Brings the whole sheet up to date and may be called at any time after build(), as often as
// needed. When the card is missing only the page changes and the other widgets keep their old
// contents; if the card turns up again, the next call switches back.
void CardDetailView::refresh()
{
    const std::optional<BoardsViewModel::CardPlace> place = m_boards.card(m_cardID);
    if (!place) {
        m_pages->setCurrentWidget(m_notFound);
        return;
    }
    m_pages->setCurrentWidget(m_content);
    setWindowTitle(place->card.title);
    refreshHeader(*place);
    const bool auto_ = m_boards.lastMoveWasAuto(m_cardID);
    if (auto_)
        m_bannerText->setText(CardDetail::autoMoveText(place->card));
    m_banner->setVisible(auto_);
    for (const auto &hosted : std::as_const(m_hosted))
        hosted(*place);
    m_plan->refresh(*place);
    m_comments->refresh(*place);
    m_activity->refresh(*place);
    refreshPR();
}

// Compares before it sets the costlier properties, because it also runs on transcript and session
// changes, and setting a font, icon or style sheet lays the header out again.
void CardDetailView::refreshHeader(const BoardsViewModel::CardPlace &place)
{
    const Card &card = place.card;
    const bool completed = card.resolvedCompleted();
    if (m_title->text() != card.title) {
        m_title->setText(card.title);
        // The title is the Tab stop a screen reader lands on.
        m_title->parentWidget()->setAccessibleName(card.title);
    }
    if (m_title->font().strikeOut() != completed) {
        QFont titleFont = m_title->font();
        titleFont.setStrikeOut(completed);
        m_title->setFont(titleFont);
    }
    m_completedMark->setVisible(completed);
    fadeHeaderTo(completed ? completedOpacity : 1.0);

    const QList<CardDetail::MetaChipInfo> chips = CardDetail::metaChips(place.board, card);
    // Chips are reused by position instead of being rebuilt. Going from three to two deletes the
    // last and rewrites the first two; going from one to three rewrites the first and inserts two
    // more. Deleting a chip also takes it out of the row's layout.
    while (m_chips.size() > chips.size())
        delete m_chips.takeLast();
    for (qsizetype i = 0; i < chips.size(); ++i) {
        if (i == m_chips.size()) {
            auto *chip = new MetaChip(chips[i].icon, chips[i].label, ColorRole::secondary, m_header);
            chip->setObjectName(u"metaChip"_s);
            m_metaRow->insertWidget(int(i), chip);
            m_chips.append(chip);
        }
        m_chips[i]->set(chips[i].icon, chips[i].label);
        m_chips[i]->setToolTip(chips[i].help);
    }

    m_completeToggle->setText(completed ? u"Completed"_s : u"Mark Complete"_s);
    const ColorRole toggleTint = completed ? ColorRole::green : ColorRole::secondary;
    setSymbolIfChanged(m_completeToggle, completed ? u"checkmark.circle.fill"_s : u"circle"_s, toggleTint, this);
    setStyleSheetIfChanged(m_completeToggle, buttonStyle(this, toggleTint, completed ? 0.12 : 0.10));
    setSymbolIfChanged(m_openSession, u"play.fill"_s, ColorRole::indigo, this);
    // The plain symbols follow the scheme too: drawn once, they would keep the
    // start-up scheme's grey.
    setSymbolIfChanged(m_close, u"xmark.circle.fill"_s, ColorRole::secondary, this, 20);
    setSymbolIfChanged(m_delete, u"trash"_s, ColorRole::secondary, this, 16);
    const QColor pencil = Kit::color(ColorRole::secondary, this, 0.4);
    // The pencil is a label, not a button, so setSymbolIfChanged() cannot serve it and the colour
    // itself is the key. An unset property reads as an invalid colour, which differs from the real
    // one, so the first refresh draws it.
    if (m_pencil->property("tint").value<QColor>() != pencil) {
        m_pencil->setProperty("tint", pencil);
        m_pencil->setPixmap(Kit::icon(u"pencil"_s, pencil, 10, devicePixelRatioF()));
    }
    setStyleSheetIfChanged(m_openSession, buttonStyle(this, ColorRole::indigo, 0.12));

    const Card::Complexity complexity = card.resolvedComplexity();
    m_complexity->setText(label(complexity));
    // The menu's arrow stands centred after the label, not below its baseline.
    setStyleSheetIfChanged(m_complexity, u"QToolButton { color: %1; border: none; padding: 4px 16px 4px 6px; }"
                                         "QToolButton::menu-indicator { subcontrol-origin: padding;"
                                         " subcontrol-position: center right; right: 3px; }"_s.arg(
        Kit::color(CardDetail::complexityTint(complexity), this).name(QColor::HexArgb)));
}

// A card that is gone is passed on as an empty optional. An empty result makes refreshPR() hide
// both buttons.
std::optional<PRState> CardDetailView::cardPRState() const
{
    const std::optional<BoardsViewModel::CardPlace> place = m_boards.card(m_cardID);
    return CardDetail::cardPRState(place ? std::optional<Card>(place->card) : std::nullopt, workspace());
}

// Also called on its own by setCreatingPR(), so it looks the state up itself instead of relying on
// refresh(). The comments section is told at the end even when there is no state.
void CardDetailView::refreshPR()
{
    const std::optional<PRState> state = cardPRState();
    m_prControls->setVisible(state.has_value());
    if (state) {
        const CardDetail::PRButtons buttons = CardDetail::prButtons(*state);
        m_prCreate->setVisible(buttons.create);
        // Disabled while a creation is under way, so a second click cannot start another
        // createPRTask() beside the first.
        m_prCreate->setEnabled(!m_isCreatingPR);
        m_prCreate->setText(SessionPane::prButtonTitle(*state, m_isCreatingPR));
        setSymbolIfChanged(m_prCreate, SessionPane::prButtonIcon(*state), ColorRole::green, this);
        m_prCreate->setToolTip(buttons.createHelp);
        setStyleSheetIfChanged(m_prCreate, buttonStyle(this, ColorRole::green, 0.12));
        m_prOpen->setVisible(buttons.openURL.has_value());
        // Passes false because progress on creating a pull request is shown on the other button
        // only.
        m_prOpen->setText(SessionPane::prButtonTitle(*state, false));
        setSymbolIfChanged(m_prOpen, SessionPane::prButtonIcon(*state), buttons.openTint, this);
        m_prOpen->setToolTip(buttons.openHelp);
        setStyleSheetIfChanged(m_prOpen, buttonStyle(this, buttons.openTint, 0.12));
    }
    m_comments->refreshPR();
}

// Opens web addresses only and returns false for the rest. A valid URL with a scheme such as file
// would otherwise go to the desktop, which may start some other program for it.
bool CardDetailView::openPullRequest(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https"))
        return false;
    return QDesktopServices::openUrl(url);
}

// Does nothing when the value stays the same, so listeners hear real changes only. The buttons are
// updated before the signal goes out, so a slot that looks at them sees the new state.
void CardDetailView::setCreatingPR(bool creating)
{
    if (m_isCreatingPR == creating)
        return;
    m_isCreatingPR = creating;
    refreshPR();
    Q_EMIT creatingPRChanged(creating);
}

// Hands over a QPointer instead of running as a member coroutine, whose this would dangle if the
// sheet were deleted while it waits.
QCoro::Task<> CardDetailView::createPR()
{
    return createPRTask(QPointer<CardDetailView>(this));
}

// Needs a living sheet on entry and uses it freely up to the first co_await; after that self has
// to be tested. The early return comes before the flag is set, so a card without a session never
// leaves the button disabled.
QCoro::Task<> CardDetailView::createPRTask(QPointer<CardDetailView> self)
{
    const std::optional<BoardsViewModel::CardPlace> place = self->m_boards.card(self->m_cardID);
    if (!place || !place->card.sessionID)
        co_return;
    const Card card = place->card;
    self->setCreatingPR(true);
    QPointer<WorkspaceViewModel> workspace = self->workspace();
    QPointer<AgentViewModel> session =
        workspace ? CardDetail::liveCardSession(card, workspace->live()) : nullptr;
    // With a live session the session creates the pull request itself; without one the work is
    // done from the card's recorded state.
    if (session) {
        // The state is checked again because it may have moved on since the button was drawn. If
        // no pull request is needed now, nothing is created and the flag is just cleared below.
        if (session->prState() && session->prState()->needsPR()) {
            co_await session->createPullRequest();
            // Session and workspace may both have gone during the wait, hence the fresh tests. The
            // address is also recorded under the session's id in the workspace's closed state. The
            // id is known to be set from the check at the top.
            if (session && workspace && session->prState() && session->prState()->openPRURL)
                workspace->updateClosedPRState(*card.sessionID, *session->prState()->openPRURL);
        }
    } else {
        co_await self->createPRFromClosed(card);
    }
    // Both branches end here, including the early returns inside createPRFromClosed(), so the
    // button is enabled again whatever the outcome, provided the sheet still exists.
    if (self)
        self->setCreatingPR(false);
}

// Uses this only before its first co_await. From there on it works with locals and its own copy of
// the card, because the sheet may be closed while git and gh run; later changes have to keep to
// that.
QCoro::Task<> CardDetailView::createPRFromClosed(Card card)
{
    const std::optional<PRState> found = cardPRState();
    if (!found)
        co_return;
    PRState state = *found;
    QPointer<WorkspaceViewModel> workspace = this->workspace();
    const QString repo = card.targetDirectory;
    // The same git and gh as the workspace's own pull-request work.
    const QStringList searchPath = workspace ? workspace->searchPathPrefix() : QStringList();
    const CardDetail::ClosedPRPlan plan = co_await CardDetail::closedPRPlan(repo, state, searchPath);
    const PullRequestService service(repo, searchPath);
    const PullRequestService::CreateResult result =
        co_await service.create(plan.workdir, plan.state, u"pellox: "_s + card.title, std::nullopt, std::nullopt);
    // The pull request may exist by now, but without a workspace there is nowhere to record it or
    // to show the notice.
    if (!workspace)
        co_return;
    // An address is recorded only when the outcome yields one and the card has a session; the
    // notice goes out either way, so a failure is reported too.
    if (const std::optional<QString> url = CardDetail::recordedPRURL(result.outcome); url && card.sessionID)
        workspace->updateClosedPRState(*card.sessionID, *url);
    workspace->notify(CardDetail::closedPRNotice(result));
}

void CardDetailView::startTitleEdit()
{
    const std::optional<BoardsViewModel::CardPlace> place = m_boards.card(m_cardID);
    if (!place)
        return;
    // Starts from the model's title rather than the label's, which can lag behind by a queued
    // refresh.
    m_titleField->setText(place->card.title);
    m_titleStack->setCurrentWidget(m_titleField);
    // The switch happens inside a mouse or key event, so focus is set once that event has been
    // dealt with. The field is the timer's context, so nothing runs if it is destroyed first.
    QTimer::singleShot(0, m_titleField, [field = m_titleField] {
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    });
}

bool CardDetailView::editingTitle() const
{
    return m_titleStack->currentWidget() == m_titleField;
}

// Leaves edit mode, with or without saving; a call while no edit is open is ignored. The field's
// text goes to the model as typed.
void CardDetailView::endTitleEdit(bool save)
{
    if (!editingTitle())
        return;
    if (save)
        m_boards.renameCard(m_cardID, m_titleField->text());
    // Read before the page changes, since hiding the field takes its focus away. Focus moves to
    // the title only if the field had it, so a user who has gone elsewhere is not pulled back.
    const bool keyboard = m_titleField->hasFocus();
    m_titleStack->setCurrentIndex(0);
    if (keyboard)
        m_titleStack->currentWidget()->setFocus(Qt::OtherFocusReason);
    // Shows what the model now holds instead of the field's text, so a cancelled or altered name
    // appears correctly without waiting for the queued refresh.
    if (const std::optional<BoardsViewModel::CardPlace> place = m_boards.card(m_cardID)) {
        m_title->setText(place->card.title);
        m_title->parentWidget()->setAccessibleName(place->card.title);
    }
}

// Tab follows the reading order found by Kit and falls back to Qt's own order when that has
// nowhere to go.
bool CardDetailView::focusNextPrevChild(bool next)
{
    return Kit::focusInReadingOrder(*this, next) || QDialog::focusNextPrevChild(next);
}

// Asks without blocking: open() returns at once and the deletion happens in the button's handler.
// A card that has already gone still gets a box, titled from an empty card.
void CardDetailView::confirmDelete()
{
    const std::optional<BoardsViewModel::CardPlace> place = m_boards.card(m_cardID);
    auto *box = new QMessageBox(QMessageBox::Warning, CardDetail::deleteConfirmTitle(place ? place->card : Card{}),
                                u"The card, its comments, activity, and queued work will be permanently removed."_s,
                                QMessageBox::NoButton, this);
    box->setObjectName(u"deleteCardConfirm"_s);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_WindowPropagation);
    Kit::applyScheme(box, Kit::schemeOf(this));
    // The constructor put the question in the window title and the explanation in the main text.
    // Here the question becomes the main text and the explanation moves to the smaller line under
    // it.
    box->setText(CardDetail::deleteConfirmTitle(place ? place->card : Card{}));
    box->setInformativeText(u"The card, its comments, activity, and queued work will be permanently removed."_s);
    QPushButton *remove = box->addButton(u"Delete"_s, QMessageBox::DestructiveRole);
    box->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    // The card is deleted by id before the sheet closes. Cancel needs no handler, as the box
    // closes and deletes itself.
    connect(remove, &QPushButton::clicked, this, [this] {
        m_boards.deleteCard(m_cardID);
        accept();
    });
    box->open();
}

// Board, card and callback are passed by value, so the task can finish after the sheet has gone.
void CardDetailView::openSession()
{
    const std::optional<BoardsViewModel::CardPlace> place = m_boards.card(m_cardID);
    if (!place)
        return;
    openSessionTask(QPointer<CardDetailView>(this), &m_boards, place->board, place->card, m_onOpenSession);
}

QCoro::Task<> CardDetailView::openSessionTask(QPointer<CardDetailView> self, BoardsViewModel *boards,
                                              PersistedBoard board, Card card, OpenSession onOpenSession)
{
    // The model is watched through a QPointer because it could be destroyed during the wait. A
    // null session means nothing was opened, and the sheet then stays up.
    QPointer<BoardsViewModel> model(boards);
    AgentViewModel *opened = co_await boards->openCardSession(std::move(board), std::move(card));
    if (!opened || !model)
        co_return;
    // The callback is the task's own copy and runs even if the sheet was closed meanwhile; only
    // accept() needs the sheet.
    if (onOpenSession)
        onOpenSession(opened->id());
    if (self)
        self->accept();
}

// Surrounding whitespace is dropped, and an answer of nothing but whitespace is not sent.
void CardDetailView::sendAnswer(QueuedInstruction::Executor executor, const QString &answer)
{
    const QString trimmed = answer.trimmed();
    if (trimmed.isEmpty())
        return;
    m_boards.tagCard(m_cardID, trimmed, executor);
}

void CardDetailView::probeAgents()
{
    // Looking for the programs reads the disk: off the GUI thread.
    auto *watcher = new QFutureWatcher<std::pair<bool, bool>>(this);
    // The slot runs on the GUI thread, so it can set members and the composer without a lock. The
    // watcher is a child of the sheet: if the sheet closes first it goes too, and this never runs.
    connect(watcher, &QFutureWatcher<std::pair<bool, bool>>::finished, this, [this, watcher] {
        const auto [codex, claude] = watcher->result();
        m_codexAvailable = codex;
        m_claudeAvailable = claude;
        m_composer->setAgentsAvailable(codex, claude);
        watcher->deleteLater();
    });
    // The future is set after the connection, so a quick result cannot be missed. The work
    // captures nothing from the sheet and may therefore outlast it.
    watcher->setFuture(QtConcurrent::run([] {
        const ExternalAgentEnv &env = ExternalAgentEnv::live();
        return std::pair<bool, bool>{env.find(u"codex"_s).has_value(), env.find(u"claude"_s).has_value()};
    }));
}

// Replaces all per-session connections with ones for the sessions now live. Without the disconnect
// every change to the live list would add another set for the sessions that remain. Disconnecting
// from a session already deleted does nothing.
void CardDetailView::watchSessions()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_sessionConnections))
        disconnect(connection);
    m_sessionConnections.clear();
    WorkspaceViewModel *workspace = this->workspace();
    if (!workspace)
        return;
    // Shares m_refreshQueued with the constructor's queue, so a board change and a session change
    // in the same turn still cause one refresh. This matters most for transcripts, which can
    // signal many times in a row.
    const auto later = [this] {
        if (m_refreshQueued)
            return;
        m_refreshQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_refreshQueued = false;
            refresh();
        });
    };
    for (AgentViewModel *session : workspace->live()) {
        if (!session)
            continue;
        m_sessionConnections << connect(session, &AgentViewModel::prStateChanged, this, later);
        TranscriptModel *transcript = session->transcript();
        m_sessionConnections << connect(transcript, &QAbstractItemModel::rowsInserted, this, later);
        m_sessionConnections << connect(transcript, &QAbstractItemModel::dataChanged, this, later);
        m_sessionConnections << connect(transcript, &QAbstractItemModel::modelReset, this, later);
    }
}

// Handles the title's display and its field. Returning true ends an event here; the rest goes on
// to the widget.
bool CardDetailView::eventFilter(QObject *watched, QEvent *event)
{
    // Escape is taken before it can travel up to keyPressEvent(), which would close the whole
    // sheet instead of just dropping the edit.
    if (watched == m_titleField && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        endTitleEdit(false);
        return true;
    }
    if (watched->objectName() == u"cardTitleDisplay" && event->type() == QEvent::MouseButtonDblClick) {
        startTitleEdit();
        return true;
    }
    if (watched->objectName() == u"cardTitleDisplay" && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The keypad's Enter carries KeypadModifier, so that one is masked out and still counts as
        // plain. Ctrl+Return does not count: it starts no edit and goes on up to the sheet.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space
                      || key->key() == Qt::Key_F2)) {
            startTitleEdit();
            return true;
        }
    }
    if (watched->objectName() == u"cardTitleDisplay" && event->type() == QEvent::Paint) {
        auto *display = static_cast<QWidget *>(watched);
        if (display->hasFocus()) {
            QPainter painter(display);
            Kit::paintFocusRing(painter, QRectF(display->rect()), display, 6);
        }
        // The ring is drawn first and the event then passes on, so the widget's normal painting
        // still takes place.
        return false;
    }
    // The ring depends on focus, so both gaining and losing it ask for a repaint. The event is not
    // consumed.
    if (watched->objectName() == u"cardTitleDisplay"
        && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        static_cast<QWidget *>(watched)->update();
    return QDialog::eventFilter(watched, event);
}

void CardDetailView::keyPressEvent(QKeyEvent *event)
{
    // Return belongs to the sheet's fields. Escape is theirs first (the title
    // and tag fields take it); one that reaches the sheet closes it, as a
    // dialog's does, unless it would drop text typed into an editor.
    switch (event->key()) {
    case Qt::Key_Escape: {
        const QWidget *focused = focusWidget();
        const auto *rich = qobject_cast<const QTextEdit *>(focused);
        const auto *plain = qobject_cast<const QPlainTextEdit *>(focused);
        // With an empty comment editor in focus Escape closes the sheet; with one typed character
        // it does nothing. Single-line fields are not counted, only the two multi-line editor
        // types.
        const bool holdsText = (rich && !rich->document()->isEmpty()) || (plain && !plain->document()->isEmpty());
        if (!holdsText)
            reject();
        event->accept();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Swallowed on purpose: QDialog's own handler would press the default button, if there
        // were one.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CardDetailView::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Style sheets and pixmaps hold colours of the old scheme, so they are made again at once
    // instead of through the queue. The test of m_pages covers a palette change that arrives
    // before build() has created the widgets.
    if (event->type() == QEvent::PaletteChange && m_pages)
        refresh();
}

} // namespace pellox
