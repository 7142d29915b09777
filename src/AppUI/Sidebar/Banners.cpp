/*
 * Draws the cards that report notices and problems, and slides two of them in and out over the
 * bottom of a host widget. A card builds its layout in its constructor; its setter fills in the
 * text and calls styleOnFill, so icons and colours are made on the first fill and again on palette
 * changes. In BannerOverlay, setBanners fills the cards and starts the slides, each animation step
 * calls place, and place turns the slots' positions into geometry and opacity. FolderProblemBanner
 * stays out of the overlay and shows or hides itself in setProblem.
 */
#include "AppUI/Sidebar/Banners.h"

#include "AppModel/Sidebar/BannerPresenter.h"
#include "AppUI/Kit/Easing.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QDesktopServices>
#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <utility>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// Both are measured between visible cards, not widgets: a widget is larger than its card by the
// shadow's margins, which place() and room() take off again.
constexpr int bottomPadding = 16;
constexpr int spacing = 8;
// Both ways, as either banner changes.
using BannerSpring = Kit::SpringCurve<350, 825>;

QLabel *wrappingText(QWidget *parent, Kit::TextStyle style)
{
    auto *label = new QLabel(parent);
    // Messages are shown as they are: with the default format, text that looks like markup would
    // be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Kit::font(style));
    // Minimum lets the label grow but not shrink below its hint, so wrapped lines are not cut off.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

// Leaves icon and colour out, since they depend on the scheme; the owner's restyle adds them
// through tintButton.
QToolButton *linkButton(const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFont(Kit::font(Kit::TextStyle::callout, QFont::DemiBold));
    return button;
}

// The colour is written into the style sheet as a fixed value and does not follow the palette by
// itself, so each restyle must call this again. HexArgb keeps the alpha of the role's colour,
// which the plain name would drop.
void tintButton(QToolButton *button, ColorRole role, const QWidget *scheme)
{
    const QColor tint = Kit::color(role, scheme);
    button->setIcon(Kit::symbolIcon(u"arrow.up.right.square"_s, tint));
    button->setStyleSheet(u"QToolButton { border: none; background: transparent; padding: 0; color: %1; }"_s.arg(
        tint.name(QColor::HexArgb)));
}

// Changes the label's own palette, not the card's, so a restyle started by the card's
// PaletteChange does not set off another one.
void colorText(QLabel *label, ColorRole role, const QWidget *scheme)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Kit::color(role, scheme));
    label->setPalette(palette);
}

} // namespace

BannerCard::BannerCard(const QString &name, QWidget *parent) : QWidget(parent)
{
    setObjectName(name);
    setAttribute(Qt::WA_TranslucentBackground);
    // The limit is for the visible card; the widget adds the shadow on both sides, 520 + 2 * 6 =
    // 532.
    setMaximumWidth(maxWidth + 2 * shadow);
}

// The card is inset by 6 at the sides, 3 at the top and 9 at the bottom, which leaves the shadow
// more room below. Those insets are also built into the subclasses' layout margins and into
// BannerOverlay's sums, so they have to change together.
void BannerCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(shadow, shadow / 2.0, -shadow, -shadow * 1.5);
    // A soft dark shadow: a few widening rounds, faint.
    painter.setPen(Qt::NoPen);
    // The rounds overlap, so the shadow is darkest next to the card, where all six add up, and
    // fades outwards. The widest one, at step 6, reaches 6 to the sides, 3 up and 7.2 down, which
    // still fits the insets.
    for (int step = shadow; step > 0; --step) {
        painter.setBrush(QColor(0, 0, 0, 6));
        painter.drawRoundedRect(card.adjusted(-step, -step / 2.0, step, step * 1.2), 12 + step, 12 + step);
    }
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.92);
    QColor edge = accent();
    edge.setAlphaF(0.35);
    painter.setBrush(material);
    painter.setPen(QPen(edge, 1));
    // Half a point inwards puts the centre of the 1 point pen in the middle of a pixel, so the
    // outline stays sharp.
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

void BannerCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_styled)
        restyle();
}

// Setters call this rather than the constructor, because restyle is pure virtual here and works on
// labels that the subclass constructor has yet to create.
void BannerCard::styleOnFill()
{
    if (!std::exchange(m_styled, true))
        restyle();
}

NoticeBanner::NoticeBanner(std::function<void()> dismiss, QWidget *parent)
    : BannerCard(u"NoticeBanner"_s, parent), m_dismiss(std::move(dismiss))
{
    auto *row = new QHBoxLayout(this);
    // The shadow's insets plus the padding of 14 and 10: 20 left and right, 13 at the top, 19 at
    // the bottom.
    row->setContentsMargins(shadow + 14, shadow / 2 + 10, shadow + 14, shadow * 3 / 2 + 10);
    row->setSpacing(10);
    m_icon = new QLabel(this);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    m_text = wrappingText(this, Kit::TextStyle::callout);
    m_text->setObjectName(u"noticeText"_s);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_text);
    m_link = linkButton(u"noticeLink"_s, this);
    column->addWidget(m_link, 0, Qt::AlignLeft);
    row->addLayout(column, 1);
    m_close = new QToolButton(this);
    m_close->setObjectName(u"dismissNotice"_s);
    m_close->setAutoRaise(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setStyleSheet(u"QToolButton { border: none; background: transparent; padding: 0; }"_s);
    row->addWidget(m_close, 0, Qt::AlignTop);
    // The address is read at the click, so the link follows the latest setMessage.
    connect(m_link, &QToolButton::clicked, this, [this] {
        if (m_url)
            QDesktopServices::openUrl(*m_url);
    });
    // The button does not hide the card. The card leaves when setBanners is next called without a
    // notice; with an empty callback a click does nothing.
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
}

// A message that leaves no text beside its address shows the link alone, and one without an
// address shows the text alone. m_message keeps the full message as it was given.
void NoticeBanner::setMessage(const QString &message)
{
    styleOnFill();
    m_message = message;
    const BannerPresenter::NoticeParts parts = BannerPresenter::parts(message);
    m_url = parts.url;
    m_text->setText(parts.text);
    m_text->setVisible(!parts.text.isEmpty());
    m_link->setText(parts.linkLabel);
    m_link->setVisible(parts.url.has_value());
    adjustSize();
}

QColor NoticeBanner::accent() const
{
    return Kit::color(ColorRole::purple, this);
}

void NoticeBanner::restyle()
{
    // Icons are squares as high as a line of callout text, so they line up with the first line of
    // the message.
    const int side = QFontMetrics(Kit::font(Kit::TextStyle::callout)).height();
    m_icon->setPixmap(Kit::icon(u"arrow.triangle.branch"_s, ColorRole::purple, this, side));
    m_close->setIcon(Kit::symbolIcon(u"xmark.circle.fill"_s, Kit::color(ColorRole::secondary, this)));
    m_close->setIconSize(QSize(side, side));
    tintButton(m_link, ColorRole::blue, this);
    colorText(m_text, ColorRole::primary, this);
}

FolderProblemBanner::FolderProblemBanner(const QString &name, const QString &title, QWidget *parent)
    : BannerCard(name, parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(shadow + 14, shadow / 2 + 10, shadow + 14, shadow * 3 / 2 + 10);
    row->setSpacing(10);
    m_icon = new QLabel(this);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    m_title = wrappingText(this, Kit::TextStyle::callout);
    m_title->setFont(Kit::font(Kit::TextStyle::callout, QFont::DemiBold));
    m_title->setText(title);
    column->addWidget(m_title);
    m_text = wrappingText(this, Kit::TextStyle::caption);
    m_text->setObjectName(name + u".text"_s);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_text);
    row->addLayout(column, 1);
    // Hidden explicitly, so that showing the parent does not show a banner without a problem.
    hide();
}

// Without a reason the text and the accessible name are cleared too, so text() returns an empty
// string while the banner is hidden. With one, the accessible name joins both labels as "title:
// text".
void FolderProblemBanner::setProblem(const std::optional<QString> &reason)
{
    if (reason)
        styleOnFill();
    m_text->setText(reason ? BannerPresenter::folderProblemText(*reason) : QString());
    setAccessibleName(reason ? m_title->text() + u": "_s + m_text->text() : QString());
    setVisible(reason.has_value());
}

QString FolderProblemBanner::text() const
{
    return m_text->text();
}

QColor FolderProblemBanner::accent() const
{
    return Kit::color(ColorRole::red, this);
}

void FolderProblemBanner::restyle()
{
    const int side = QFontMetrics(Kit::font(Kit::TextStyle::title3)).height();
    m_icon->setPixmap(Kit::icon(u"exclamationmark.triangle.fill"_s, ColorRole::red, this, side));
    colorText(m_title, ColorRole::primary, this);
    colorText(m_text, ColorRole::secondary, this);
}

LowCreditBanner::LowCreditBanner(QWidget *parent) : BannerCard(u"LowCreditBanner"_s, parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(shadow + 14, shadow / 2 + 10, shadow + 14, shadow * 3 / 2 + 10);
    row->setSpacing(10);
    m_icon = new QLabel(this);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    m_title = wrappingText(this, Kit::TextStyle::callout);
    m_title->setFont(Kit::font(Kit::TextStyle::callout, QFont::DemiBold));
    m_title->setText(QString::fromLatin1(BannerPresenter::lowCreditTitle));
    column->addWidget(m_title);
    m_text = wrappingText(this, Kit::TextStyle::caption);
    m_text->setObjectName(u"lowCreditText"_s);
    column->addWidget(m_text);
    m_topUp = linkButton(u"topUpCredits"_s, this);
    m_topUp->setText(QString::fromLatin1(BannerPresenter::topUpLabel));
    column->addWidget(m_topUp, 0, Qt::AlignLeft);
    row->addLayout(column, 1);
    connect(m_topUp, &QToolButton::clicked, this, [this] {
        if (m_topUpURL)
            QDesktopServices::openUrl(*m_topUpURL);
    });
}

// Without an address the button is hidden rather than disabled, and the card gets shorter by its
// row.
void LowCreditBanner::setBalance(double balance, const std::optional<QUrl> &topUpURL)
{
    styleOnFill();
    m_topUpURL = topUpURL;
    m_text->setText(BannerPresenter::lowCreditText(balance));
    m_topUp->setVisible(topUpURL.has_value());
    adjustSize();
}

QColor LowCreditBanner::accent() const
{
    return Kit::color(ColorRole::orange, this);
}

void LowCreditBanner::restyle()
{
    const int side = QFontMetrics(Kit::font(Kit::TextStyle::title3)).height();
    m_icon->setPixmap(Kit::icon(u"exclamationmark.triangle.fill"_s, ColorRole::orange, this, side));
    tintButton(m_topUp, ColorRole::orange, this);
    colorText(m_title, ColorRole::primary, this);
    colorText(m_text, ColorRole::secondary, this);
}

// The host must not be null. It is the parent of the overlay and of both cards, and so deletes
// them. Slot 0 is the upper card and slot 1 the lower one, an order that place() relies on.
BannerOverlay::BannerOverlay(std::function<void()> dismissNotice, QWidget *host)
    : QObject(host), m_host(host), m_lowCredit(new LowCreditBanner(host)),
      m_notice(new NoticeBanner(std::move(dismissNotice), host))
{
    m_slots[0].card = m_lowCredit;
    m_slots[1].card = m_notice;
    for (Slot &slot : m_slots) {
        slot.card->hide();
        // The card owns the effect. Its opacity is not set here, as place() sets it for each card
        // that is not hidden.
        slot.card->setGraphicsEffect(new QGraphicsOpacityEffect(slot.card));
        slot.animation = new QVariantAnimation(this);
        slot.animation->setObjectName(slot.card->objectName() + u"Motion"_s);
        BannerSpring::apply(*slot.animation);
        // The slots are a member array, so this pointer stays valid as long as the overlay that
        // the connections belong to.
        Slot *self = &slot;
        connect(slot.animation, &QVariantAnimation::valueChanged, this, [this, self](const QVariant &value) {
            self->shown = value.toReal();
            place();
        });
        // A card that slid out is hidden only at the end, so it stays visible on its way down;
        // place() then skips it.
        connect(slot.animation, &QVariantAnimation::finished, this, [this, self] {
            if (!self->wanted)
                self->card->hide();
            place();
        });
    }
    host->installEventFilter(this);
}

// A card is filled before it is shown, because its height depends on its text. A value that is
// missing leaves the old text in the card, which therefore stays readable while it slides out. The
// last place() is needed for the cases in which animate starts no animation.
void BannerOverlay::setBanners(std::optional<double> lowBalance, std::optional<QUrl> topUpURL,
                               std::optional<QString> notice)
{
    if (lowBalance)
        m_lowCredit->setBalance(*lowBalance, topUpURL);
    if (notice)
        m_notice->setMessage(*notice);
    animate(m_slots[0], lowBalance.has_value());
    animate(m_slots[1], notice.has_value());
    place();
}

void BannerOverlay::animate(Slot &slot, bool wanted)
{
    // Repeated calls with the same state leave a running slide alone.
    if (slot.wanted == wanted)
        return;
    slot.wanted = wanted;
    // Shown before the slide starts, since place() passes over hidden cards.
    if (wanted)
        slot.card->show();
    slot.animation->stop();
    if (!Kit::animationsEnabled() || !m_host->window()->isVisible()) {
        slot.shown = wanted ? 1 : 0;
        if (!wanted)
            slot.card->hide();
        return;
    }
    // From where it is, so that a change midway turns it back.
    slot.animation->setStartValue(slot.shown);
    slot.animation->setEndValue(wanted ? 1.0 : 0.0);
    slot.animation->start();
}

// Leaves 12 on either side until the card's limit is reached: a host 400 wide gives 376, one 800
// wide gives 532.
int BannerOverlay::cardWidth() const
{
    return std::min(m_host->width() - 24, BannerCard::maxWidth + 2 * BannerCard::shadow);
}

// Wrapped text makes the height depend on the width; heightForWidth is not positive when the
// layout has no such dependence, and the size hint serves then.
int BannerOverlay::cardHeight(const BannerCard &card, int width)
{
    return card.heightForWidth(width) > 0 ? card.heightForWidth(width) : card.sizeHint().height();
}

// A single wanted card with a widget height of 72 takes 72 - 12 + 8 + 16 = 84: the visible card,
// the gap above it and the padding below.
int BannerOverlay::room() const
{
    int room = 0;
    for (const Slot &slot : m_slots) {
        if (slot.wanted)
            room += cardHeight(*slot.card, cardWidth()) - BannerCard::shadow * 2 + spacing;
    }
    return room > 0 ? room + bottomPadding : 0;
}

// In a host 600 high, bottom starts at 600 - 16 + 9 = 593. A notice 72 high in place gets y = 521,
// and its visible part ends at 584, 16 above the edge. bottom then drops by 68 to 525, so the
// visible part of the card above ends at 516, 8 over the notice's top at 524. m_room is updated
// before roomChanged goes out, so a host that lays itself out in response can re-enter here
// without a second signal for the same room.
void BannerOverlay::place()
{
    // From the bottom edge up: the notice nearest it, the warning above.
    int bottom = m_host->height() - bottomPadding + BannerCard::shadow * 3 / 2;
    for (int index = 1; index >= 0; --index) {
        Slot &slot = m_slots[index];
        // Placed while the window is hidden too, to show in place with it.
        if (slot.card->isHidden())
            continue;
        const int width = cardWidth();
        const int height = cardHeight(*slot.card, width);
        // The spring passes its target by a little, either way.
        const qreal shown = std::clamp(slot.shown, 0.0, 1.2);
        // Out of view the banner sits below the bottom edge.
        const int offset = qRound((1.0 - shown) * (height + bottomPadding));
        slot.card->setGeometry((m_host->width() - width) / 2, bottom - height + offset, width, height);
        if (auto *fade = qobject_cast<QGraphicsOpacityEffect *>(slot.card->graphicsEffect()))
            fade->setOpacity(std::clamp(shown, 0.0, 1.0));
        slot.card->raise();
        // A card on its way in or out pushes the one above by its share only, so the upper card
        // glides along instead of jumping. The overshoot is left out of this.
        bottom -= qRound(std::min(shown, 1.0) * (height - BannerCard::shadow * 2 + spacing));
    }
    // The room follows what is wanted, not each frame of the slide.
    if (const int room = this->room(); std::exchange(m_room, room) != room)
        Q_EMIT roomChanged();
}

// LayoutRequest covers a card whose size hint changed while the host kept its size. The event is
// only observed; the host still receives it.
bool BannerOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        place();
    return QObject::eventFilter(watched, event);
}

} // namespace pellox
