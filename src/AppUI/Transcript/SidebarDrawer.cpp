/*
 * Draws a card at the bottom of its parent: a strip with two buttons and, above it, a section for
 * activity or plan that slides open. Clicks and turn changes write the wanted section through a
 * binding, and readExpanded() reads it back, moves or settles the section and asks for a build.
 * Session signals and a heartbeat timer lead to rebuild() as well, which refreshes the buttons
 * each time but replaces the section's content only when signature() differs. Changes of size end
 * in place(), which keeps the card on the parent's bottom edge.
 */
#include "AppUI/Transcript/SidebarDrawer.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Session/TranscriptModel.h"
#include "AppModel/Transcript/DrawerLabels.h"
#include "AppUI/Kit/Easing.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/Spinner.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Shell/SplitterHandle.h"
#include "AppUI/Transcript/ActivityViews.h"
#include "ModelKit/ReasoningEffort.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace pellox {

using Kit::TextStyle;

// A button of the strip: symbol, label and an optional badge on a capsule
// that fills while its section is open.
class DrawerButton : public QAbstractButton
{
public:
    DrawerButton(QString symbol, ColorRole tint, QWidget *parent)
        : QAbstractButton(parent), m_symbol(std::move(symbol)), m_tint(tint)
    {
        setCursor(Qt::PointingHandCursor);
        // Maximum lets the layout squeeze the button below its size hint, down to
        // minimumSizeHint(), but not stretch it.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        Kit::showsKeyboardFocus(this);
    }

    // Runs on each rebuild(), heartbeats included, so an unchanged state returns before it costs a
    // layout or a repaint. The geometry update is needed because label and badge both enter
    // sizeHint().
    void setState(const QString &label, const std::optional<QString> &badge, bool active)
    {
        if (label == text() && badge == m_badge && active == m_active)
            return;
        setText(label);
        m_badge = badge;
        m_active = active;
        updateGeometry();
        update();
    }
    const std::optional<QString> &badge() const { return m_badge; }
    bool isActive() const { return m_active; }

    // Narrower than its label when the strip is: the label elides.
    QSize minimumSizeHint() const override { return {7 + iconSide() + 5 + 24 + 7, sizeHint().height()}; }
    // Has to add up the same parts as paintEvent(). With an icon of 14, a label of 60 and a badge
    // text of 12, this gives 7 + 14 + 5 + 61 + 7 = 94, plus 5 + 12 + 10 for the badge: 121.
    // Painting then leaves 121 - 26 - 7 - 27 = 61 for the label, which fits. The cap of 220 makes
    // a longer label elide even in a wide strip.
    QSize sizeHint() const override
    {
        const QFontMetrics label(Kit::font(TextStyle::caption, QFont::Medium));
        // A point to spare: advances are fractional, and the label must not elide at its own size.
        int width = 7 + iconSide() + 5 + std::min(label.horizontalAdvance(text()) + 1, 220) + 7;
        if (m_badge)
            width += 5 + QFontMetrics(badgeFont()).horizontalAdvance(*m_badge) + 10;
        return {width, std::max(iconSide(), label.height()) + 6};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_active)
            Kit::paintCapsule(painter, QRectF(rect()), Kit::color(m_tint, this, 0.14));
        int x = 7;
        const int side = iconSide();
        painter.drawPixmap(QRect(x, (height() - side) / 2, side, side), Kit::icon(m_symbol, m_tint, this, side));
        x += side + 5;
        const QFont font = Kit::font(TextStyle::caption, QFont::Medium);
        painter.setFont(font);
        painter.setPen(Kit::color(ColorRole::primary, this));
        int badgeWidth = 0;
        if (m_badge)
            badgeWidth = 5 + QFontMetrics(badgeFont()).horizontalAdvance(*m_badge) + 10;
        // The badge keeps its full width when the button is squeezed; only the label gives way.
        const int labelWidth = width() - x - 7 - badgeWidth;
        const QString shown = QFontMetrics(font).horizontalAdvance(text()) <= labelWidth
                                  ? text()
                                  : QFontMetrics(font).elidedText(text(), Qt::ElideRight, labelWidth);
        painter.drawText(QRect(x, 0, labelWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        if (m_badge) {
            // The badge follows the end of the text as drawn: right after a short label, or at the
            // end of the label's room when it was elided.
            x += std::min(labelWidth, QFontMetrics(font).horizontalAdvance(text())) + 5;
            const QFontMetrics metrics(badgeFont());
            const QRectF badge(x, (height() - metrics.height() - 2) / 2.0, metrics.horizontalAdvance(*m_badge) + 10,
                               metrics.height() + 2);
            Kit::paintCapsule(painter, badge, Kit::color(m_tint, this, 0.12));
            painter.setFont(badgeFont());
            painter.setPen(Kit::color(ColorRole::secondary, this));
            painter.drawText(badge, Qt::AlignCenter, *m_badge);
        }
        Kit::paintKeyboardFocus(painter, this, QRectF(rect()), height() / 2.0);
    }

private:
    // Taken from the caption font's line height, so the icon and the widths built on it follow the
    // text size.
    static int iconSide() { return QFontMetrics(Kit::font(TextStyle::caption)).height(); }
    static QFont badgeFont()
    {
        QFont font = Kit::font(TextStyle::caption2);
        font.setFamily(u"monospace"_s);
        font.setStyleHint(QFont::Monospace);
        return font;
    }

    QString m_symbol;
    ColorRole m_tint;
    // No value means no badge; an empty string would still paint a capsule 10 wide.
    std::optional<QString> m_badge;
    bool m_active = false;
};

namespace {

// The grabber over the section's top edge: a small bar, brighter while hovered.
class DrawerResizeHandle : public ResizeHandleView
{
public:
    DrawerResizeHandle(SplitterHandleModel &model, QWidget *parent)
        : ResizeHandleView(model, ResizeHandleAxis::vertical, parent), m_model(model)
    {
        setObjectName(u"drawerResizeHandle"_s);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bar((width() - 36) / 2.0, 3, 36, 5);
        painter.setPen(Qt::NoPen);
        // The hover state is read from the shared model at paint time; this class keeps no copy of
        // it.
        painter.setBrush(Kit::color(ColorRole::secondary, this, m_model.hovered ? 0.55 : 0.35));
        painter.drawRoundedRect(bar, 2, 2);
    }

private:
    SplitterHandleModel &m_model;
};

// The row's layout takes `lead` over as a child of the row, whatever parent it was made with, so
// it is deleted along with the row. The label gets the stretch and wraps in a narrow drawer.
QWidget *hintRow(QWidget *parent, QWidget *lead, const QString &text)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 14, 12, 14);
    layout->setSpacing(6);
    layout->addWidget(lead);
    auto *label = styledLabel(text, TextStyle::caption, QFont::Normal, ColorRole::secondary, 1, row);
    label->setObjectName(u"drawerHint"_s);
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    return row;
}

} // namespace

SidebarDrawer::SidebarDrawer(AgentViewModel &session, Binding expanded, QWidget *parent)
    : QWidget(parent), m_session(&session), m_expanded(std::move(expanded)), m_drawerHeight(DrawerLabels::startHeight)
{
    setObjectName(u"SidebarDrawer"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    // The shadow is painted in a margin of its own: a graphics effect would
    // render the drawer's scroll areas into a pixmap on every repaint.
    auto *layout = new QVBoxLayout(this);
    // No margin on top: the strip or the open section starts at the widget's upper edge.
    // paintEvent() insets the card by these same margins.
    layout->setContentsMargins(shadowMargin, 0, shadowMargin, shadowMargin);
    layout->setSpacing(0);
    m_sectionArea = new QWidget(this);
    m_sectionArea->setObjectName(u"drawerSection"_s);
    auto *sectionLayout = new QVBoxLayout(m_sectionArea);
    sectionLayout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(m_sectionArea);
    m_scroll->setObjectName(u"drawerScroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    sectionLayout->addWidget(m_scroll);
    // The handle works on the vertical axis here, so what the model calls width is the section's
    // height.
    m_handleModel.width = [this] { return m_drawerHeight; };
    m_handleModel.propose = [](double start, double distance) { return DrawerLabels::resizedHeight(start, distance); };
    // The section follows the drag live; the ghost only carries the start height.
    m_handleModel.ghostX = [this](double height) {
        setDrawerHeight(height);
        return 0.0;
    };
    m_handleModel.commit = [this](double height) { setDrawerHeight(height); };
    m_handleModel.ghost = &m_ghost;
    m_handleModel.hitWidth = 16;
    // Not put in the section's layout: it floats over the scroll area, which is why place() sets
    // its geometry and rebuild() raises it after changing the content.
    m_handleStrip = new DrawerResizeHandle(m_handleModel, m_sectionArea);
    layout->addWidget(m_sectionArea);

    auto *strip = new QWidget(this);
    m_strip = strip;
    strip->setObjectName(u"drawerButtonStrip"_s);
    auto *buttons = new QHBoxLayout(strip);
    buttons->setContentsMargins(8, 6, 8, 6);
    buttons->setSpacing(6);
    m_activityButton = new DrawerButton(u"wand.and.snowflake"_s, ColorRole::purple, strip);
    m_activityButton->setObjectName(u"drawerActivityButton"_s);
    m_activityButton->setToolTip(u"Tool calls + reasoning"_s);
    m_planButton = new DrawerButton(u"checklist"_s, ColorRole::teal, strip);
    m_planButton->setObjectName(u"drawerPlanButton"_s);
    m_planButton->setToolTip(u"Plan checklist"_s);
    // The plan's label is short; the activity label gives way when the strip is narrow.
    m_planButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *divider = new SeparatorLine(1.0, strip);
    divider->setFixedSize(1, 18);
    buttons->addWidget(m_activityButton);
    buttons->addWidget(divider);
    buttons->addWidget(m_planButton);
    buttons->addStretch(1);
    layout->addWidget(strip);
    connect(m_activityButton, &QAbstractButton::clicked, this, [this] {
        setExpanded(DrawerLabels::afterClick(m_expanded.get(), DrawerSection::activity));
    });
    connect(m_planButton, &QAbstractButton::clicked, this, [this] {
        setExpanded(DrawerLabels::afterClick(m_expanded.get(), DrawerSection::plan));
    });

    m_heartbeatTimer = new QTimer(this);
    m_heartbeatTimer->setInterval(DrawerLabels::heartbeatMs);
    m_heartbeatTimer->setTimerType(Qt::PreciseTimer);
    // Reads the session again even when no signal came, so that a label or badge that depends on
    // time keeps moving during a turn.
    connect(m_heartbeatTimer, &QTimer::timeout, this, [this] {
        ++m_heartbeat;
        rebuild();
    });

    // The section rises from the strip and fades in, or sinks and fades out.
    m_spring = new QVariantAnimation(this);
    m_spring->setObjectName(u"drawerSpring"_s);
    m_spring->setStartValue(0.0);
    m_spring->setEndValue(1.0);
    Kit::SpringCurve<300, 820>::apply(*m_spring);
    connect(m_spring, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const double progress = value.toDouble();
        // The spring runs from 0 to 1 and is mapped onto the two poses. From height 0 to 300,
        // progress 0.5 gives 150. Should the curve overshoot to 1.1, the height may go to 330, but
        // opacity is held to 1, and a height below 0 is cut off.
        const double height = m_springFrom.height + (m_springTo.height - m_springFrom.height) * progress;
        m_sectionArea->setFixedHeight(std::max(0, qRound(height)));
        if (m_sectionFade)
            m_sectionFade->setOpacity(
                std::clamp(m_springFrom.opacity + (m_springTo.opacity - m_springFrom.opacity) * progress, 0.0, 1.0));
        place();
    });
    // Emitted only when the animation runs to its end, not on stop(). Code that stops the spring
    // must settle the section or start a new move itself.
    connect(m_spring, &QVariantAnimation::finished, this, &SidebarDrawer::settleSection);

    // Taken before connecting, so that runningChanged() has a state to compare the first signal
    // with.
    m_wasRunning = session.isRunning();
    connect(&session, &AgentViewModel::isRunningChanged, this, &SidebarDrawer::runningChanged);
    for (auto signal : {&AgentViewModel::collapsedActivitiesChanged, &AgentViewModel::expandedStepsChanged,
                        &AgentViewModel::currentEffortChanged})
        connect(&session, signal, this, &SidebarDrawer::rebuild);
    connect(session.transcript(), &TranscriptModel::changed, this, &SidebarDrawer::rebuild);
    // The drawer is in no layout of its parent, so it watches the parent's resizes to stay on the
    // bottom edge.
    if (parent)
        parent->installEventFilter(this);
    // Starts closed, then adopts the bound section. The drawer is not visible yet, so a section
    // that is already open appears at full height without the spring.
    m_sectionArea->setFixedHeight(0);
    m_sectionArea->hide();
    readExpanded();
}

SidebarDrawer::~SidebarDrawer() = default;

bool SidebarDrawer::shows(const AgentViewModel *session) const
{
    return m_session.data() == session;
}

// The binding owns the choice. It is written first and then read back, so the drawer shows what
// the getter returns, even if the setter stored something else.
void SidebarDrawer::setExpanded(std::optional<DrawerSection> section)
{
    if (m_expanded.set)
        m_expanded.set(section);
    readExpanded();
}

// Compares the bound section with the one shown. Only going from none to some or back moves the
// section; a switch between activity and plan is neither opening nor closing, so it settles at
// full height, ending a spring still under way, and just changes the content.
void SidebarDrawer::readExpanded()
{
    const std::optional<DrawerSection> section = m_expanded.get ? m_expanded.get() : std::nullopt;
    const bool opening = section && !m_shown;
    const bool closing = !section && m_shown;
    m_shown = section;
    if ((opening || closing) && Kit::animationsEnabled() && isVisible()) {
        // From where it has got to, when it turns back midway.
        m_springFrom = m_sectionArea->isVisible()
                           ? SectionPose{m_sectionArea->height(), m_sectionFade ? m_sectionFade->opacity() : 1.0}
                           : SectionPose{0, 0.0};
        m_springTo = {section ? int(m_drawerHeight) : 0, section ? 1.0 : 0.0};
        m_spring->stop();
        // The effect lives only while the section moves: settled, it paints
        // its scroll area directly.
        if (!m_sectionFade) {
            m_sectionFade = new QGraphicsOpacityEffect(m_sectionArea);
            m_sectionArea->setGraphicsEffect(m_sectionFade);
        }
        // The starting pose is set before show(), or the section could appear for a moment at the
        // size and opacity it had before.
        m_sectionFade->setOpacity(m_springFrom.opacity);
        m_sectionArea->setFixedHeight(m_springFrom.height);
        m_sectionArea->show();
        m_spring->start();
    } else if (opening || closing || section) {
        m_spring->stop();
        settleSection();
    }
    // An empty signature never equals the one rebuild() makes, which holds separators at least, so
    // the content is built anew for the section now shown.
    m_signature.clear();
    rebuild();
}

// Called for each step of a drag as well as at its end. A running spring is stopped first, as its
// next value would overwrite the dragged height. While the drawer is closed the height is only
// remembered for the next opening.
void SidebarDrawer::setDrawerHeight(double height)
{
    m_drawerHeight = height;
    if (m_shown) {
        m_spring->stop();
        settleSection();
    }
}

// Puts the section in its resting state from m_shown and m_drawerHeight alone, so it may be called
// at any time, also when already settled.
void SidebarDrawer::settleSection()
{
    if (m_sectionFade) {
        // Removing the effect deletes it. The cleared pointer tells readExpanded() to make a new
        // one for the next move.
        m_sectionArea->setGraphicsEffect(nullptr);
        m_sectionFade = nullptr;
    }
    m_sectionArea->setFixedHeight(m_shown ? int(m_drawerHeight) : 0);
    m_sectionArea->setVisible(m_shown.has_value());
    // Comes last, since the drawer's size hint has just changed with the section.
    place();
}

void SidebarDrawer::runningChanged()
{
    if (!m_session)
        return;
    const bool running = m_session->isRunning();
    // Acts only on a real change of state; a repeated signal with the same value stops here.
    if (std::exchange(m_wasRunning, running) == running)
        return;
    updateHeartbeat();
    if (running) {
        setExpanded(DrawerLabels::afterTurnStart(m_expanded.get()));
        return;
    }
    // Only an open activity section is reconsidered when a turn ends; a plan or a closed drawer
    // stays as the user left it.
    if (m_expanded.get() != DrawerSection::activity) {
        rebuild();
        return;
    }
    // After the update that ended the turn: by then the turn's activity item
    // is normally finished and forgotten.
    QTimer::singleShot(0, this, [this] {
        if (m_session)
            setExpanded(DrawerLabels::afterTurnEnd(m_expanded.get(), m_session->currentActivityItem().has_value()));
    });
    rebuild();
}

// Beats only while a turn runs and the drawer can be seen. An active timer is left alone, because
// start() would begin its interval again and delay the next beat.
void SidebarDrawer::updateHeartbeat()
{
    const bool beat = m_session && m_session->isRunning() && isVisible();
    if (beat && !m_heartbeatTimer->isActive())
        m_heartbeatTimer->start();
    else if (!beat)
        m_heartbeatTimer->stop();
}

void SidebarDrawer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt has already updated isVisible() when it delivers show and hide events, so the heartbeat
    // can go by it in both handlers.
    updateHeartbeat();
    place();
}

void SidebarDrawer::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateHeartbeat();
}

void SidebarDrawer::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The signature holds no colours, so without clearing it a new palette would pass for no
        // change and the old content would stay.
        m_signature.clear();
        rebuild();
    }
}

// Gathers what the open section shows into one string for rebuild() to compare. Anything new that
// buildActivity() or buildPlan() displays must be added here, or its changes will not trigger a
// build. A closed, idle drawer yields -1, the activity label and "i".
QString SidebarDrawer::signature() const
{
    if (!m_session)
        return {};
    const AgentViewModel &s = *m_session;
    QStringList parts{QString::number(int(m_shown.value_or(DrawerSection(-1)))), DrawerLabels::activityLabel(s),
                      s.isRunning() ? u"r"_s : u"i"_s};
    if (m_shown == DrawerSection::activity) {
        if (const auto item = s.currentActivityItem()) {
            parts << item->id.toString() << item->body << QString::number(s.collapsedActivities().contains(item->id));
            // A step's detail and result enter by length, which keeps the string short while their
            // text grows.
            for (const ActivityStep &step : item->steps)
                parts << step.id.toString() << QString::number(step.running) << QString::number(step.isError)
                      << QString::number(s.expandedSteps().contains(step.id)) << QString::number(step.detail.size())
                      << QString::number(step.result.size());
        }
    } else if (m_shown == DrawerSection::plan) {
        if (const auto todos = s.currentTodosItem()) {
            for (const TodoItem &todo : todos->todos)
                parts << todo.content << QString::number(int(todo.status)) << todo.note.value_or(QString());
        }
    }
    // The separator keeps neighbouring parts apart: "ab", "c" and "a", "bc" would otherwise join
    // to the same string.
    return parts.join(u'\x1f');
}

// Cheap to call often: buttons and live thinking text are updated in place, and the content is
// replaced only if the signature changed. Replacing it on each flush would throw away the widgets
// the user is reading or clicking.
void SidebarDrawer::rebuild()
{
    if (!m_session)
        return;
    // Only the build that the click's own change causes eases its rows.
    const std::optional<ActivityFlip> flip = std::exchange(m_flip, std::nullopt);
    AgentViewModel &s = *m_session;
    const auto activity = s.currentActivityItem();
    const auto todos = s.currentTodosItem();
    m_activityButton->setState(DrawerLabels::activityLabel(s), DrawerLabels::activityBadge(activity),
                               m_shown == DrawerSection::activity);
    m_planButton->setState(u"Plan"_s, DrawerLabels::planBadge(todos), m_shown == DrawerSection::plan);
    // The thinking box takes every flush; the rest is rebuilt only when what
    // it shows changed.
    if (m_thinking && m_shown == DrawerSection::activity) {
        if (const auto text = DrawerLabels::liveThinkingText(s)) {
            const auto effort = s.currentEffort();
            m_thinking->setText(*text, effort ? std::optional(label(*effort).toLower()) : std::nullopt);
        }
    }
    QString next = signature();
    // Only whether there is thinking text counts, not the text itself. While it streams the part
    // stays 1 and the box above takes the new words; when it ends the part turns 0 and a build
    // removes the box.
    next += u'\x1f' + QString::number(DrawerLabels::liveThinkingText(s).has_value());
    if (next == m_signature)
        return;
    m_signature = next;
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    // The old box is deleted with the old content below, so the pointer is dropped here;
    // buildActivity() sets it again if there is text to show.
    m_thinking = nullptr;
    if (m_shown == DrawerSection::activity)
        buildActivity(content, flip);
    else if (m_shown == DrawerSection::plan)
        buildPlan(content);
    // The open section is read by the name of its button.
    m_scroll->setAccessibleName(m_shown == DrawerSection::plan ? u"Plan"_s : u"Activity"_s);
    // setWidget() deletes the previous content and turns on background filling for the new one, so
    // the fill has to be switched off again afterwards.
    m_scroll->setWidget(content);
    // The scroll area fills what it is given; the drawer's own panel shows through.
    content->setAutoFillBackground(false);
    m_handleStrip->raise();
    place();
}

// Expects a live session, which rebuild() has checked. Shows the current item's card, else a
// spinner while a turn runs, else an idle hint. The stretches above and below centre whatever is
// shorter than the section.
void SidebarDrawer::buildActivity(QWidget *content, const std::optional<ActivityFlip> &flip)
{
    AgentViewModel &s = *m_session;
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(1);
    if (const auto item = s.currentActivityItem()) {
        auto *body = new QWidget(content);
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(5);
        if (const auto text = DrawerLabels::liveThinkingText(s)) {
            m_thinking = new ThinkingStreamBox(body);
            const auto effort = s.currentEffort();
            m_thinking->setText(*text, effort ? std::optional(label(*effort).toLower()) : std::nullopt);
            column->addWidget(m_thinking);
        }
        const QUuid id = item->id;
        QPointer<AgentViewModel> session = &s;
        QPointer<SidebarDrawer> self = this;
        // The card built for the change a click makes eases what it shows or hides.
        column->addWidget(new SessionActivityCard(
            *item, s.collapsedActivities().contains(id),
            [session, self, id] {
                // The flip is set before the toggle, because the session's change signal runs
                // rebuild() within that call and uses the flip up there. An empty one stands for
                // the whole card, one with an id for that step.
                if (self)
                    self->m_flip = ActivityFlip{};
                if (session)
                    session->toggleActivity(id);
            },
            [session, self](const QUuid &step) {
                if (self)
                    self->m_flip = ActivityFlip{step};
                if (session)
                    session->toggleStep(step);
            },
            s.expandedSteps(), flip, body));
        outer->addWidget(body);
    } else if (s.isRunning()) {
        auto *spinner = new Kit::Spinner(content, 12, ColorRole::secondary);
        spinner->setFixedSize(12, 12);
        outer->addWidget(hintRow(content, spinner, s.activity().label()));
    } else {
        outer->addWidget(hintRow(content, symbolLabel(u"checkmark.circle"_s, TextStyle::caption, ColorRole::green, 0.7, content),
                                 u"Session idle — activity appears here when the agent works"_s));
    }
    outer->addStretch(1);
}

// Like buildActivity(), relies on rebuild() having checked the session.
void SidebarDrawer::buildPlan(QWidget *content)
{
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(1);
    if (const auto todos = m_session->currentTodosItem()) {
        auto *card = new SessionPlanCard(todos->todos, content);
        card->setContentsMargins(10, 10, 10, 10);
        outer->addWidget(card);
    } else {
        outer->addWidget(hintRow(content, symbolLabel(u"circle.dashed"_s, TextStyle::caption, ColorRole::teal, 0.6, content),
                                 u"No plan yet"_s));
    }
    outer->addStretch(1);
}

// The space the closed drawer takes at the parent's bottom. The section and the shadow margin are
// left out, so the value does not change as the section opens.
int SidebarDrawer::collapsedRoom() const
{
    return m_strip->sizeHint().height() + inset;
}

// Aligns the painted card, not the widget, with the inset, so the shadow margin hangs over on
// three sides. Taking 8 for inset and 12 for shadowMargin, a parent of 400 by 600 and a hint of 60
// give x -4, y 544 and width 408: the card spans 8 to 392 and ends at 592. In a low parent the
// height is capped so that the top stays at 0.
void SidebarDrawer::place()
{
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    const int width = std::max(0, parent->width() - 2 * inset + 2 * shadowMargin);
    const int height = std::min(sizeHint().height(), std::max(0, parent->height() - inset + shadowMargin));
    setGeometry(inset - shadowMargin, parent->height() - inset + shadowMargin - height, width, height);
    // As high as the hitWidth given to the handle's model; change the two together.
    m_handleStrip->setGeometry(0, 0, m_sectionArea->width(), 16);
    raise();
}

bool SidebarDrawer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void SidebarDrawer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel puts the one-pixel border on whole pixels, so it stays sharp.
    const QRectF box = QRectF(rect()).adjusted(shadowMargin + 0.5, 0.5, -shadowMargin - 0.5, -shadowMargin - 0.5);
    // Black at 12 % spread over a few pixels, 2 points down.
    for (int i = 1; i <= 4; ++i) {
        // Each layer has an alpha of 8 in 255, about 3 %, and four on top of each other come to
        // about 12 %. The widest reaches 4 pixels out at the sides and 6 below, which shadowMargin
        // has to leave room for.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 8));
        painter.drawRoundedRect(box.translated(0, 2).adjusted(-i, -i + 1, i, i), 12 + i, 12 + i);
    }
    // Painted last, so the card covers the middle of the shadow and only its rim shows.
    Kit::paintCard(painter, box, Kit::color(ColorRole::windowBackground, this), 12,
                   Kit::color(ColorRole::separator, this, 0.6));
}

} // namespace pellox
