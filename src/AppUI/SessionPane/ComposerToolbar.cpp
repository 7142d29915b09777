/*
 * Lays out a row of menu buttons and a send button, and keeps them in step with an AgentViewModel.
 * Changes of settings or running state go through read(), which refreshes the buttons and ends in
 * readSend(); changes of input or attachments go to readSend() alone. Menu entries call a setter
 * on the model or emit a request, and leave the button faces to the model's signals. All menus but
 * the attachment one are rebuilt as they open, so their check marks show the model's state at that
 * moment. Key look-ups for the back-ends finish later, and m_hasKey keeps their answers between
 * openings.
 */
#include "AppUI/SessionPane/ComposerToolbar.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/SessionPane/ComposerToolbar.h"
#include "AppModel/SessionPane/ReadOnlyBar.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/SessionPane/ModelPickerRow.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/ModelInfo.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QWidgetAction>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Shared by MenuFaceButton's sizeHint and paintEvent, which have to add up the same parts or the
// face would not fit its button.
constexpr int faceGap = 3;

// Symbols follow the height of a text style, not the button's own font: a height of 17 gives a
// side of 15.
int symbolSide(bool caption)
{
    return QFontMetrics(Kit::font(caption ? Kit::TextStyle::caption2 : Kit::TextStyle::body)).height() - 2;
}

// A heading line inside a menu: caption text in the secondary colour.
void addHeading(QMenu *menu, const QString &text)
{
    // The menu owns the action and the action owns the label, so clearing the menu frees both.
    auto *action = new QWidgetAction(menu);
    auto *label = new QLabel(text);
    label->setFont(Kit::font(Kit::TextStyle::caption));
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setContentsMargins(12, 4, 12, 2);
    action->setDefaultWidget(label);
    // Disabled, so the heading cannot be chosen like an entry.
    action->setEnabled(false);
    menu->addAction(action);
}

// A model entry: the row as the entry's face, highlighted while current.
void addModelEntry(QMenu *menu, const ModelInfo &info, std::function<void()> choose)
{
    auto *action = new QWidgetAction(menu);
    auto *row = new ModelPickerRow(info);
    action->setDefaultWidget(row);
    action->setObjectName(u"model:"_s + info.id);
    action->setText(info.label);
    QObject::connect(action, &QAction::triggered, menu, std::move(choose));
    // The menu reports each hovered action to all the rows, and a row compares it with its own, so
    // moving to another entry also clears the old highlight. With the row as context, the
    // connection ends when the row is deleted.
    QObject::connect(menu, &QMenu::hovered, row, [row, action](QAction *hovered) { row->setHighlighted(hovered == action); });
    menu->addAction(action);
}

// QToolButton::setMenu does not take ownership; the parent given here is what frees the menu.
QMenu *makeMenu(const QString &name, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(name);
    return menu;
}

} // namespace

// The answer of one back-end's key look-up marks its entry.
struct BackendKeyMark {
    // The caller does not wait for this. While it is suspended the toolbar may be destroyed, or
    // the menu cleared by another opening, which deletes the entry; both are therefore guarded
    // pointers, checked separately after the wait.
    static QCoro::Task<> run(QPointer<ComposerToolbar> bar, QPointer<QAction> entry, Backend backend)
    {
        const QString key = co_await AgentViewModel::apiKey(backend);
        // Stored even when the entry has gone, so the next opening can start from this answer. The
        // map keeps whether there is a key, not the key itself.
        if (bar)
            bar->m_hasKey.insert(backend, !key.isEmpty());
        if (entry)
            entry->setText(SessionPane::backendEntryText(backend, key));
    }
};

MenuFaceButton::MenuFaceButton(const QString &objectName, QWidget *parent) : QToolButton(parent)
{
    setObjectName(objectName);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    // A press opens the menu at once; the button has no click action of its own.
    setPopupMode(QToolButton::InstantPopup);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(Kit::font(Kit::TextStyle::callout));
    Kit::showsKeyboardFocus(this);
}

// Returns early when nothing differs, since read() sets the faces again on each change it hears
// of. Otherwise the new face may need another width, and the fixed size policy takes that from
// sizeHint(), hence updateGeometry().
void MenuFaceButton::setFace(const QString &leadingSymbol, const QString &text, bool chevron, bool captionSymbols)
{
    if (leadingSymbol == m_leading && text == this->text() && chevron == m_chevron && captionSymbols == m_captionSymbols)
        return;
    m_leading = leadingSymbol;
    m_chevron = chevron;
    m_captionSymbols = captionSymbols;
    // Has to be worked out before setText, after which the two texts would be equal.
    const bool renamed = text != this->text();
    setText(text);
    updateGeometry();
    update();
    // A choice from the button's menu comes after the menu gave the focus
    // back, which a screen reader announced with the face it had: the focus
    // is announced again with the face chosen.
    if (renamed && hasFocus()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

// Adds up the parts paintEvent draws. A 40-pixel text with a 15-pixel symbol and an 11-pixel
// chevron needs 40 + (15 + 3) + (3 + 11) = 72, plus 8 for the 4 pixels at each side, so 80.
QSize MenuFaceButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int side = symbolSide(m_captionSymbols);
    int width = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    if (!m_leading.isEmpty())
        width += side + (text().isEmpty() ? 0 : faceGap);
    if (m_chevron)
        width += faceGap + symbolSide(true);
    return {width + 8, std::max(metrics.height(), side) + 8};
}

// Paints the whole face without the base class, so the style's own button frame and menu arrow do
// not appear. Parts run from x = 4 in the order symbol, text, chevron, and a missing part takes no
// room.
void MenuFaceButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Disabled wins over pressed: 0.4 when off, 0.6 while held down, otherwise full.
    const qreal opacity = isEnabled() ? (isDown() ? 0.6 : 1.0) : 0.4;
    painter.setOpacity(opacity);
    if (underMouse() && isEnabled()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Kit::color(ColorRole::secondary, this, 0.12));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    const QColor primary = Kit::color(ColorRole::primary, this);
    const int mid = height() / 2;
    int x = 4;
    const int side = symbolSide(m_captionSymbols);
    if (!m_leading.isEmpty()) {
        painter.drawPixmap(x, mid - side / 2, Kit::icon(m_leading, primary, side, devicePixelRatioF()));
        x += side + faceGap;
    }
    if (!text().isEmpty()) {
        const int width = QFontMetrics(font()).horizontalAdvance(text());
        painter.setFont(font());
        painter.setPen(primary);
        painter.drawText(QRect(x, 0, width, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        x += width + faceGap;
    }
    if (m_chevron) {
        const int chevron = symbolSide(true);
        painter.drawPixmap(x, mid - chevron / 2,
                           Kit::icon(u"chevron.up.chevron.down"_s, Kit::color(ColorRole::secondary, this), chevron,
                                     devicePixelRatioF()));
    }
    // The focus ring is drawn at full strength, even on a dimmed or pressed face.
    painter.setOpacity(1);
    Kit::paintKeyboardFocus(painter, this, QRectF(rect()), 6);
}

SendButton::SendButton(QWidget *parent) : QToolButton(parent)
{
    setObjectName(u"sendButton"_s);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    Kit::showsKeyboardFocus(this);
}

// The 4 extra pixels are the margin paintEvent takes off again: a text height of 26 gives a side
// of 28 and a button of 32 by 32.
QSize SendButton::sizeHint() const
{
    const int side = QFontMetrics(Kit::font(Kit::TextStyle::title2)).height() + 2;
    return {side + 4, side + 4};
}

// Takes its state from the dynamic properties "running" and "canSend", which
// ComposerToolbar::readSend writes; until they are set, both read as false.
void SendButton::paintEvent(QPaintEvent *)
{
    const bool running = property("running").toBool();
    const bool canSend = property("canSend").toBool();
    const SessionPane::SendTint tint = SessionPane::sendButtonTint(running, canSend);
    const int side = std::min(width(), height()) - 4;
    const qreal ratio = devicePixelRatioF();
    // The symbol's shape, filled with the tint.
    QImage shape = Kit::icon(SessionPane::sendButtonSymbol(running), Qt::black, side, ratio).toImage();
    {
        // SourceIn keeps the symbol's alpha and replaces its colour, so the black it was made with
        // never shows. The inner block ends this painter before the image is drawn below.
        QPainter fill(&shape);
        fill.setCompositionMode(QPainter::CompositionMode_SourceIn);
        const QRectF box(0, 0, side, side);
        if (tint == SessionPane::SendTint::secondary) {
            fill.fillRect(box, Kit::color(ColorRole::secondary, this));
        } else {
            const auto [top, bottom] = SessionPane::sendTintColors(tint);
            QLinearGradient gradient(box.topLeft(), box.bottomLeft());
            gradient.setColorAt(0, Kit::color(top, this));
            gradient.setColorAt(1, Kit::color(bottom, this));
            fill.fillRect(box, gradient);
        }
    }
    QPainter painter(this);
    painter.setOpacity(isDown() ? 0.7 : 1.0);
    // Centres the symbol when the button is not square: at 40 by 32 the side is 28 and the offset
    // is 6 across and 2 down.
    painter.drawImage(QPointF((width() - side) / 2.0, (height() - side) / 2.0), shape);
    painter.setOpacity(1);
    painter.setRenderHint(QPainter::Antialiasing);
    Kit::paintKeyboardFocus(painter, this, QRectF(rect()), std::min(width(), height()) / 2.0);
}

// The model is kept by address and used without a null check, so it has to outlive the toolbar.
ComposerToolbar::ComposerToolbar(AgentViewModel &model, QWidget *parent) : QWidget(parent), m_model(&model)
{
    setObjectName(u"composerToolbar"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    m_attach = new MenuFaceButton(u"attachMenu"_s, this);
    m_attach->setFont(Kit::font(Kit::TextStyle::body));
    m_attach->setFace(u"paperclip"_s, QString(), false, false);
    m_attach->setToolTip(SessionPane::attachHelp.toString());
    QMenu *attach = makeMenu(u"attachMenuList"_s, m_attach);
    QAction *files = attach->addAction(Kit::symbolIcon(u"doc"_s, Kit::color(ColorRole::primary, this)),
                                       SessionPane::attachFilesEntry.toString());
    files->setObjectName(u"attachFiles"_s);
    QAction *folder = attach->addAction(Kit::symbolIcon(u"folder"_s, Kit::color(ColorRole::primary, this)),
                                        SessionPane::attachFolderEntry.toString());
    folder->setObjectName(u"attachFolder"_s);
    connect(files, &QAction::triggered, this, &ComposerToolbar::attachFilesRequested);
    connect(folder, &QAction::triggered, this, &ComposerToolbar::attachFolderRequested);
    // These entries stay the same, so they are kept and not rebuilt. Their icons were tinted when
    // made, though, and have to be made again in the current scheme's colour.
    connect(attach, &QMenu::aboutToShow, this, [this, attach, files, folder] {
        Kit::applyScheme(attach, Kit::schemeOf(this));
        files->setIcon(Kit::symbolIcon(u"doc"_s, Kit::color(ColorRole::primary, this)));
        folder->setIcon(Kit::symbolIcon(u"folder"_s, Kit::color(ColorRole::primary, this)));
    });
    m_attach->setMenu(attach);
    row->addWidget(m_attach);

    m_approval = new MenuFaceButton(u"approvalMenu"_s, this);
    QMenu *approval = makeMenu(u"approvalMenuList"_s, m_approval);
    connect(approval, &QMenu::aboutToShow, this, &ComposerToolbar::fillApprovalMenu);
    m_approval->setMenu(approval);
    row->addWidget(m_approval);

    // Takes up the spare width, which keeps the attachment and approval buttons at one end and the
    // rest at the other.
    row->addStretch(1);

    m_backend = new MenuFaceButton(u"backendMenu"_s, this);
    m_backend->setToolTip(SessionPane::backendHelp.toString());
    QMenu *backend = makeMenu(u"backendMenuList"_s, m_backend);
    connect(backend, &QMenu::aboutToShow, this, &ComposerToolbar::fillBackendMenu);
    m_backend->setMenu(backend);
    row->addWidget(m_backend);

    m_effort = new MenuFaceButton(u"effortMenu"_s, this);
    m_effort->setToolTip(SessionPane::effortHelp.toString());
    QMenu *effort = makeMenu(u"effortMenuList"_s, m_effort);
    connect(effort, &QMenu::aboutToShow, this, &ComposerToolbar::fillEffortMenu);
    m_effort->setMenu(effort);
    row->addWidget(m_effort);

    m_modelButton = new MenuFaceButton(u"modelMenu"_s, this);
    QMenu *models = makeMenu(u"modelMenuList"_s, m_modelButton);
    connect(models, &QMenu::aboutToShow, this, &ComposerToolbar::fillModelMenu);
    m_modelButton->setMenu(models);
    row->addWidget(m_modelButton);

    m_send = new SendButton(this);
    connect(m_send, &QToolButton::clicked, this, &ComposerToolbar::send);
    row->addWidget(m_send);

    // A braced list in a range-for needs elements of one type, so these signals must share a
    // signature; one with other parameters needs a connect of its own.
    for (auto signal : {&AgentViewModel::isRunningChanged, &AgentViewModel::approvalPolicyChanged,
                        &AgentViewModel::backendChanged, &AgentViewModel::reasoningEffortChanged,
                        &AgentViewModel::modelChanged, &AgentViewModel::isReadOnlyChanged})
        connect(&model, signal, this, &ComposerToolbar::read);
    // A keystroke touches only the send button.
    for (auto signal : {&AgentViewModel::inputChanged, &AgentViewModel::attachmentsChanged})
        connect(&model, signal, this, &ComposerToolbar::readSend);
    // No signal has fired yet, so the first faces are read here.
    read();
}

// Refreshes all the buttons from the model, whichever signal came. That is cheap to repeat,
// because setFace and readSend skip what has not changed.
void ComposerToolbar::read()
{
    const AgentViewModel &model = *m_model;
    const bool running = model.isRunning();
    // A session open read-only takes no new settings or attachments either.
    const bool locked = running || model.isReadOnly();
    m_attach->setEnabled(!locked);

    const ApprovalPolicy policy = model.approvalPolicy();
    m_approval->setFace(symbol(policy), label(policy), false, false);
    m_approval->setToolTip(help(policy));

    m_backend->setFace(u"cpu"_s, label(model.backend()), true, true);
    m_backend->setEnabled(!locked);

    // The face is set even while the button is hidden, so it is already right when a back-end with
    // an effort menu is chosen.
    const bool effort = SessionPane::showsEffortMenu(model.backend());
    m_effort->setVisible(effort);
    m_effort->setFace(u"brain"_s, SessionPane::effortFace(model.reasoningEffort()), true, true);
    m_effort->setEnabled(!locked);

    m_modelButton->setFace(QString(), SessionPane::shortModelLabel(AgentViewModel::models(), model.model()), true, true);
    m_modelButton->setEnabled(!locked);
    // Each says why it is off while the session is read-only.
    const auto helpOf = [&model](QStringView usual) {
        return model.isReadOnly() ? QString::fromUtf8(ReadOnlyBar::controlsHelp) : usual.toString();
    };
    m_attach->setToolTip(helpOf(SessionPane::attachHelp));
    m_backend->setToolTip(helpOf(SessionPane::backendHelp));
    m_effort->setToolTip(helpOf(SessionPane::effortHelp));
    // The empty view turns into an empty string, so the model button has a tooltip only in a
    // read-only session.
    m_modelButton->setToolTip(helpOf(QStringView()));

    // The send button's help changes with it too.
    m_send->setProperty("read", false);
    // With "read" cleared, readSend() gets past its early return even if running and canSend are
    // unchanged, as they may be when just the read-only state flips.
    readSend();
}

// Runs on each change of input, so it returns early when the button already shows this state.
// Typing a second letter normally leaves canSend true and costs no repaint; the first letter,
// which turns it from false to true, goes through.
void ComposerToolbar::readSend()
{
    const AgentViewModel &model = *m_model;
    const bool running = model.isRunning();
    const bool canSend = model.canSend();
    if (m_send->property("running").toBool() == running && m_send->property("canSend").toBool() == canSend
        && m_send->property("read").toBool())
        return;
    m_send->setProperty("read", true);
    m_send->setProperty("running", running);
    m_send->setProperty("canSend", canSend);
    m_send->setEnabled(SessionPane::sendButtonEnabled(running, canSend));
    m_send->setToolTip(model.isReadOnly() ? QString::fromUtf8(ReadOnlyBar::controlsHelp)
                                          : SessionPane::sendButtonHelp(running));
    // Changing a dynamic property does not repaint the button by itself.
    m_send->update();
}

// Asks the model at the moment of the click, not the button's properties, so one button stops a
// run under way and otherwise submits.
void ComposerToolbar::send()
{
    if (m_model->isRunning())
        m_model->stop();
    else
        m_model->submit();
}

void ComposerToolbar::fillApprovalMenu()
{
    QMenu *menu = m_approval->menu();
    // Deletes the entries of the last opening, which the menu owns, along with their connections.
    menu->clear();
    // A popup is a window of its own: it takes the pane's scheme as it opens.
    Kit::applyScheme(menu, Kit::schemeOf(this));
    addHeading(menu, SessionPane::approvalMenuHeading.toString());
    for (const ApprovalPolicy policy : RawValue::casesOf(rawValues(ApprovalPolicy{}))) {
        QAction *entry = menu->addAction(label(policy));
        entry->setObjectName(u"policy:"_s + toString(policy));
        entry->setCheckable(true);
        // The mark is set from the model at each opening, so it also follows a policy changed
        // elsewhere.
        entry->setChecked(policy == m_model->approvalPolicy());
        connect(entry, &QAction::triggered, this, [this, policy] { m_model->setApprovalPolicy(policy); });
    }
}

// Opens at once with what is known, then starts a look-up for each back-end that may rewrite its
// entry's text while the menu is showing.
void ComposerToolbar::fillBackendMenu()
{
    QMenu *menu = m_backend->menu();
    menu->clear();
    Kit::applyScheme(menu, Kit::schemeOf(this));
    for (const Backend backend : RawValue::casesOf(rawValues(Backend{}))) {
        // The last answer until this opening's look-up comes back.
        const auto known = m_hasKey.constFind(backend);
        // There are three cases: no answer yet shows the plain label, while a stored true or false
        // goes to backendEntryText as a non-empty or an empty key. The map holds a bool, so the
        // real key is not at hand here.
        const QString text = known == m_hasKey.cend() ? label(backend)
                                                      : SessionPane::backendEntryText(backend, *known ? u"k"_s : QString());
        QAction *entry = menu->addAction(text);
        entry->setObjectName(u"backend:"_s + toString(backend));
        entry->setCheckable(true);
        entry->setChecked(backend == m_model->backend());
        connect(entry, &QAction::triggered, this, [this, backend] { m_model->setBackend(backend); });
        // Started last, when the entry is complete; the look-up then touches nothing but its text.
        BackendKeyMark::run(this, entry, backend);
    }
}

void ComposerToolbar::fillEffortMenu()
{
    QMenu *menu = m_effort->menu();
    menu->clear();
    Kit::applyScheme(menu, Kit::schemeOf(this));
    const std::optional<ReasoningEffort> current = m_model->reasoningEffort();
    QAction *automatic = menu->addAction(SessionPane::effortAutoEntry.toString());
    automatic->setObjectName(u"effort:auto"_s);
    automatic->setCheckable(true);
    // An empty optional means the automatic choice. No level below is checked then, because an
    // empty optional never equals a value.
    automatic->setChecked(!current);
    connect(automatic, &QAction::triggered, this, [this] { m_model->setReasoningEffort(std::nullopt); });
    menu->addSeparator();
    for (const ReasoningEffort effort : RawValue::casesOf(rawValues(ReasoningEffort{}))) {
        QAction *entry = menu->addAction(label(effort));
        entry->setObjectName(u"effort:"_s + toString(effort));
        entry->setCheckable(true);
        entry->setChecked(current == effort);
        connect(entry, &QAction::triggered, this, [this, effort] { m_model->setReasoningEffort(effort); });
    }
}

void ComposerToolbar::fillModelMenu()
{
    QMenu *menu = m_modelButton->menu();
    menu->clear();
    Kit::applyScheme(menu, Kit::schemeOf(this));
    // Returns a closure with its own copy of the id. The lists it comes from are local to this
    // call and are gone by the time an entry is triggered.
    const auto choose = [this](const QString &id) { return [this, id] { m_model->setModel(id); }; };
    // Depends on the back-end, so a switch of back-end shows in this menu the next time it opens.
    const QList<ModelInfo> list = SessionPane::menuModels(m_model->backend());
    // Headed sections: a separator and a caption line (styles draw a
    // section's own title inconsistently).
    const auto section = [menu](const QString &title) {
        // The menu was just cleared, so the first section gets no separator above it.
        if (!menu->isEmpty())
            menu->addSeparator();
        addHeading(menu, title);
    };
    section(SessionPane::autoSection.toString());
    addModelEntry(menu, AgentViewModel::autoModel(), choose(ModelCatalog::autoID.toString()));
    // Each group pairs a heading with its models, and becomes one section in the order the groups
    // come.
    for (const SessionPane::CompanyModels &group : SessionPane::cloudModelsByCompany(list)) {
        section(group.first);
        for (const ModelInfo &info : group.second)
            addModelEntry(menu, info, choose(info.id));
    }
    // Without an on-device model in the list, the section is left out, heading included.
    if (const std::optional<ModelInfo> local = SessionPane::onDeviceModel(list)) {
        section(SessionPane::onDeviceSection.toString());
        addModelEntry(menu, *local, choose(local->id));
    }
}

} // namespace pellox
