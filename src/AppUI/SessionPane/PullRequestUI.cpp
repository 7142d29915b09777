/*
 * Shows a session's branch and pull-request state in three independent widgets. The branch label
 * places its children by hand, because the detail has to give way before the branch name does. The
 * control button is driven by the model: its change signals lead to read(), which derives
 * visibility, texts, icons and styles again from the current state, while clicks go back to the
 * model or open the request's address. The badge does its drawing in a static function, so it can
 * be painted by its own widget or straight into another painter.
 */
#include "AppUI/SessionPane/PullRequestUI.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/SessionPane/PRControls.h"
#include "AppUI/Kit/ElidedLabel.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Spinner.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QDesktopServices>
#include <utility>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace pellox {

PRBranchLabel::PRBranchLabel(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"PRBranchLabel"_s);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_symbol = new QLabel(this);
    m_branch = new Kit::ElidedLabel(this);
    m_branch->setObjectName(u"prBranch"_s);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font comes with its own size; taking the caption's makes it match the
    // other small text.
    mono.setPointSizeF(Kit::font(Kit::TextStyle::caption).pointSizeF());
    m_branch->setFont(mono);
    m_branch->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_branch->setForegroundRole(QPalette::PlaceholderText);
    m_detail = new Kit::ElidedLabel(this);
    m_detail->setObjectName(u"prBranchDetail"_s);
    m_detail->setFont(Kit::font(Kit::TextStyle::caption2));
    m_detail->setForegroundRole(QPalette::PlaceholderText);
    // Comes last because it draws into m_symbol, which must exist by then.
    restyle();
}

void PRBranchLabel::setState(const PRState &state)
{
    m_branch->setFullText(state.branch);
    const QString detail = SessionPane::prBranchDetail(state);
    m_detail->setFullText(detail);
    setToolTip(SessionPane::prBranchHelp(state));
    updateGeometry();
    // A new text need not change the label's size, and then no resize event comes, so the children
    // are placed here as well.
    place();
}

// The pixmap holds its colour from the moment it was made, so it has to be drawn again when the
// colours change.
void PRBranchLabel::restyle()
{
    m_symbol->setPixmap(Kit::icon(u"arrow.triangle.branch"_s, ColorRole::purple, this, 11));
    m_symbol->adjustSize();
    updateGeometry();
}

namespace {
constexpr int branchSpacing = 4;
}

QSize PRBranchLabel::sizeHint() const
{
    // An empty detail takes neither width nor its gap, the same rule that place() follows.
    int width = m_symbol->sizeHint().width() + branchSpacing + m_branch->sizeHint().width();
    if (!m_detail->fullText().isEmpty())
        width += branchSpacing + m_detail->sizeHint().width();
    const int height = std::max({m_symbol->sizeHint().height(), m_branch->sizeHint().height(),
                                 m_detail->fullText().isEmpty() ? 0 : m_detail->sizeHint().height()});
    return {width, height};
}

QSize PRBranchLabel::minimumSizeHint() const
{
    // Leaves the detail out, since place() can hide it. The height is still the full one, so the
    // row does not change height when the detail goes.
    return {m_symbol->sizeHint().width() + branchSpacing + m_branch->minimumSizeHint().width(), sizeHint().height()};
}

void PRBranchLabel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

// Shares the width out by hand. With a symbol of 11, a branch of 100 and a detail of 120 in a
// width of 200, room is 185 and the detail gets 185 - 100 - 4 = 81, cut with "…". In a width of
// 80, room is 65: the detail is hidden and the branch is cut to 65.
void PRBranchLabel::place()
{
    const int symbol = m_symbol->sizeHint().width();
    const int branchWhole = m_branch->sizeHint().width();
    const int room = width() - symbol - branchSpacing;
    // The detail takes what the whole branch leaves; too little even for
    // its start and "…", it goes.
    int detail = 0;
    if (!m_detail->fullText().isEmpty()) {
        const int left = room - branchWhole - branchSpacing;
        const int least = m_detail->fontMetrics().horizontalAdvance(m_detail->fullText().left(3) + u"…"_s);
        // A detail shorter than its own cut form needs just its full width, hence the smaller of
        // the two.
        if (left >= std::min(least, m_detail->sizeHint().width()))
            detail = std::min(left, m_detail->sizeHint().width());
    }
    // The gap counts only while the detail is shown. The outer max keeps the width from going
    // negative when even the symbol does not fit.
    const int branch = std::max(0, std::min(branchWhole, room - (detail ? detail + branchSpacing : 0)));
    const auto centred = [this](QWidget *widget, int x, int w) {
        const int h = widget->sizeHint().height();
        widget->setGeometry(x, (height() - h) / 2, w, h);
    };
    centred(m_symbol, 0, symbol);
    centred(m_branch, symbol + branchSpacing, branch);
    m_detail->setVisible(detail > 0);
    if (detail > 0)
        centred(m_detail, symbol + branchSpacing + branch + branchSpacing, detail);
}

PRControlButton::PRControlButton(AgentViewModel &model, bool ghAvailable, QWidget *parent)
    : QWidget(parent), m_model(&model), m_ghAvailable(ghAvailable)
{
    setObjectName(u"PRControlButton"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_create = new QPushButton(this);
    m_create->setObjectName(u"createPRButton"_s);
    m_create->setFont(Kit::font(Kit::TextStyle::callout));
    m_create->setCursor(Qt::PointingHandCursor);
    // Resizes of the button arrive here, since the spinner inside it belongs to no layout. The
    // first ones can come before the spinner exists, which is why eventFilter tests for it.
    m_create->installEventFilter(this);
    row->addWidget(m_create);
    // A child of the button, so its position is in the button's coordinates and it moves along
    // with it.
    m_createSpinner = new Kit::Spinner(m_create, QFontMetrics(m_create->font()).height(), ColorRole::white);
    m_createSpinner->setObjectName(u"createPRSpinner"_s);
    // Lets the pointer through to the button underneath.
    m_createSpinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_createSpinner->hide();
    m_open = new QToolButton(this);
    m_open->setObjectName(u"openPRButton"_s);
    m_open->setAutoRaise(true);
    m_open->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_open->setFont(Kit::font(Kit::TextStyle::callout));
    m_open->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_open);
    m_warning = new QLabel(this);
    m_warning->setObjectName(u"ghWarning"_s);
    m_warning->setToolTip(SessionPane::ghMissingHelp());
    row->addWidget(m_warning);
    connect(m_create, &QPushButton::clicked, this, [this] {
        // The spinner and "Creating…" follow isCreatingPR, which the model sets meanwhile.
        if (m_model)
            m_model->createPullRequest();
    });
    connect(m_open, &QToolButton::clicked, this, [this] {
        // The state is asked for again at the click rather than kept from the last read().
        if (!m_model || !m_model->prState())
            return;
        if (const std::optional<QUrl> url = SessionPane::prOpenURL(*m_model->prState()))
            QDesktopServices::openUrl(*url);
    });
    connect(&model, &AgentViewModel::prStateChanged, this, &PRControlButton::read);
    connect(&model, &AgentViewModel::isCreatingPRChanged, this, &PRControlButton::read);
    read();
}

// For an icon of 16 and a text 80 wide, the label is 16 + 4 + 80 = 100. In a button of 120 by 22
// the spinner then stands at x = 10, y = 3. The text must be set before this is called.
void PRControlButton::placeCreateSpinner()
{
    // Where the button draws its icon: the icon, 4 pixels and the text, centred together.
    const int side = m_createSpinner->sizeHint().width();
    const int label = side + 4 + QFontMetrics(m_create->font()).horizontalAdvance(m_create->text());
    m_createSpinner->setGeometry((m_create->width() - label) / 2, (m_create->height() - side) / 2, side, side);
}

bool PRControlButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_create && m_createSpinner && event->type() == QEvent::Resize)
        placeCreateSpinner();
    // Passes the event on, so the button still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void PRControlButton::setGhAvailable(bool available)
{
    // exchange returns the old value, so read() runs only when the answer differs from it.
    if (std::exchange(m_ghAvailable, available) != available)
        read();
}

// Brings the whole row in line with the model and can be called at any time. Without a state, or
// once the model is gone, the widget hides and the children keep what they last showed. Past that
// test m_model is known to be set, because the state came from it.
void PRControlButton::read()
{
    const std::optional<PRState> state = m_model ? m_model->prState() : std::nullopt;
    setVisible(state.has_value());
    if (!state)
        return;
    const bool creating = m_model->isCreatingPR();
    const int side = QFontMetrics(m_create->font()).height();
    m_create->setVisible(state->needsPR());
    m_create->setEnabled(!creating);
    m_create->setText(SessionPane::prButtonTitle(*state, creating));
    // Taken from a fixed scheme because the icon stands on green in light and dark alike.
    const QColor white = Kit::color(ColorRole::white, ColorScheme::light);
    if (creating) {
        // A clear icon keeps the symbol's room for the spinner that turns over it.
        QPixmap room(side, side);
        room.fill(Qt::transparent);
        m_create->setIcon(QIcon(room));
    } else {
        m_create->setIcon(Kit::symbolIcon(SessionPane::prButtonIcon(*state), white));
    }
    m_create->setIconSize(QSize(side, side));
    m_create->setToolTip(SessionPane::prCreateHelp(*state));
    const QColor green = Kit::color(ColorRole::green, this);
    // HexArgb keeps the alpha of the half-strength green; a plain name() would drop it and the
    // disabled button would look like the enabled one.
    m_create->setStyleSheet(u"QPushButton#createPRButton { background: %1; color: white; border: none;"
                            u" border-radius: 6px; padding: 3px 10px; }"
                            u" QPushButton#createPRButton:disabled { background: %2; }"_s
                                .arg(green.name(), Kit::color(ColorRole::green, this, 0.5).name(QColor::HexArgb)));

    const std::optional<QUrl> url = SessionPane::prOpenURL(*state);
    m_open->setVisible(url.has_value());
    if (url) {
        const QColor tint = Kit::color(SessionPane::prOpenTint(*state), this);
        // Passes false because a creation in progress concerns the other button.
        m_open->setText(SessionPane::prButtonTitle(*state, false));
        m_open->setIcon(Kit::symbolIcon(SessionPane::prButtonIcon(*state), tint));
        m_open->setIconSize(QSize(side, side));
        m_open->setStyleSheet(u"QToolButton#openPRButton { color: %1; border: none; }"_s.arg(tint.name()));
        m_open->setToolTip(SessionPane::prOpenHelp(*state));
    }
    m_warning->setVisible(!m_ghAvailable);
    // The buttons' styled sizes count at once, not after the next layout pass.
    m_create->adjustSize();
    m_open->adjustSize();
    layout()->invalidate();
    updateGeometry();
    // Needs the text, icon and size set above; measured earlier, the spinner would stand by the
    // old ones.
    placeCreateSpinner();
    m_createSpinner->setVisible(creating && state->needsPR());
    m_warning->setPixmap(Kit::icon(u"exclamationmark.triangle.fill"_s, ColorRole::orange, this,
                                   QFontMetrics(Kit::font(Kit::TextStyle::caption2)).height()));
}

namespace {

QFont badgeFont()
{
    return Kit::systemFont(9, QFont::Bold);
}

} // namespace

PRReadyBadge::PRReadyBadge(bool draft, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"PRReadyBadge"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setDraft(draft);
    m_draft = draft;
    setToolTip(SessionPane::prReadyBadgeHelp(draft));
}

void PRReadyBadge::setDraft(bool draft)
{
    m_draft = draft;
    setToolTip(SessionPane::prReadyBadgeHelp(draft));
    // The two texts differ in width, so the layout has to hear of it as well as the painter.
    updateGeometry();
    update();
}

// With a font height of 14 and a text 20 wide: the symbol is 12, the width 5 + 12 + 3 + 20 + 5 =
// 45 and the height 16.
QSizeF PRReadyBadge::size(bool draft)
{
    const QFontMetricsF metrics(badgeFont());
    const qreal side = metrics.height() - 2;
    return {5 + side + 3 + metrics.horizontalAdvance(SessionPane::prReadyBadgeText(draft)) + 5, metrics.height() + 2};
}

QSize PRReadyBadge::sizeHint() const
{
    // toSize() rounds to the nearest, so 45.4 would become 45; the extra pixel keeps the capsule's
    // right end from being cut.
    return size(m_draft).toSize() + QSize(1, 0);
}

// Uses the widget for looking up colours, not as the surface, so the painter may belong to
// something else. The painter's state is saved and restored, leaving the caller's pen, brush and
// font as they were.
QRectF PRReadyBadge::paint(QPainter &painter, const QPointF &topLeft, bool draft, const QWidget *widget)
{
    const QRectF box(topLeft, size(draft));
    const ColorRole role = SessionPane::prReadyBadgeColor(draft);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, Kit::color(role, widget, 0.24));
    fill.setColorAt(1, Kit::color(role, widget, 0.10));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const QFontMetricsF metrics(badgeFont());
    const int side = int(metrics.height() - 2);
    const QColor tint = Kit::color(role, widget);
    // The pixel ratio comes from the device painted on, which keeps the symbol sharp there.
    painter.drawPixmap(QPointF(box.left() + 5, box.center().y() - side / 2.0),
                       Kit::icon(u"arrow.triangle.pull"_s, tint, side, painter.device()->devicePixelRatioF()));
    painter.setFont(badgeFont());
    painter.setPen(tint);
    // The 13 is the 5 + 3 + 5 of size(). For the 45-wide badge the text starts at 20 and has 45 -
    // 12 - 13 = 20, just what was measured.
    painter.drawText(QRectF(box.left() + 5 + side + 3, box.top(), box.width() - side - 13, box.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, SessionPane::prReadyBadgeText(draft));
    painter.restore();
    return box;
}

void PRReadyBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Centres the badge vertically when the widget is given more height than it needs.
    paint(painter, QPointF(0, (height() - size(m_draft).height()) / 2), m_draft, this);
}

} // namespace pellox
