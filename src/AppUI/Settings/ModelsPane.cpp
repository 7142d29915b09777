/*
 * Offers the default backend, model and effort, the OpenRouter sign-in, a key section per key
 * backend and the on-device model download. User input goes to ModelsPaneController or
 * ModelDownloader, and their change signals lead to the read functions, which refill the widgets
 * from the getters. Widgets therefore do not update one another directly. Each reader needs its
 * own widgets to exist, so the constructor calls it only after building them. Refills use signals
 * or blockers that keep them from being taken for user input.
 */
#include "AppUI/Settings/ModelsPane.h"

#include "AppModel/Settings/ModelDownloader.h"
#include "AppModel/Settings/ModelsPaneController.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/Spinner.h"
#include "AppUI/Kit/Theme.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pellox {

namespace {

// One back-end row: a check circle, the title over its description, on a
// rounded tint; the whole shape takes clicks.
class BackendRow : public QWidget
{
public:
    // A click only calls onClick; the row does not select itself. The mark appears when the
    // controller's new default comes back through readDefaults and setSelected.
    BackendRow(Backend backend, std::function<void()> onClick, QWidget *parent = nullptr)
        : QWidget(parent), m_onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("models.backend.") + toString(backend));
        setCursor(Qt::PointingHandCursor);
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(10, 7, 10, 7);
        line->setSpacing(11);
        m_icon = new QLabel;
        line->addWidget(m_icon);
        auto *column = new QVBoxLayout;
        column->setSpacing(1);
        auto *title = new RoleLabel(label(backend), Kit::TextStyle::body, ColorRole::primary);
        QFont medium = title->font();
        medium.setWeight(QFont::Medium);
        title->setFont(medium);
        column->addWidget(title);
        column->addWidget(new RoleLabel(ModelsPaneController::backendDescription(backend), Kit::TextStyle::caption,
                                        ColorRole::secondary));
        line->addLayout(column, 1);
    }
    // The icon is a ready-made pixmap and has to be built again, while the tint is worked out in
    // paintEvent and needs just a repaint.
    void setSelected(bool selected)
    {
        m_selected = selected;
        readIcon();
        update();
    }
    bool isSelected() const { return m_selected; }

protected:
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        // The pixmap has the old palette's colours baked in, so it is drawn again here; the panel
        // picks up new colours at its next paint.
        if (event->type() == QEvent::PaletteChange)
            readIcon();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Qt sends the release to the widget where the press began, even if the pointer has since
        // left it. The bounds test lets the user cancel by dragging off the row before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onClick();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        Kit::paintPanel(painter, rect(),
                        m_selected ? Kit::color(ColorRole::accent, this, 0.12)
                                   : Kit::color(ColorRole::primary, this, 0.03),
                        7,
                        m_selected ? Kit::color(ColorRole::accent, this, 0.55)
                                   : Kit::color(ColorRole::secondary, this, 0.18));
    }

private:
    void readIcon()
    {
        const QColor color = m_selected ? Kit::color(ColorRole::accent, this)
                                        : Kit::color(ColorRole::secondary, this, 0.4);
        // Rendered for the widget's pixel ratio so that the symbol stays sharp on scaled displays.
        m_icon->setPixmap(Kit::icon(m_selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                                    color, 17, devicePixelRatioF()));
    }

    // Called without a check, so every row must be given a real function; calling an empty one
    // throws std::bad_function_call.
    std::function<void()> m_onClick;
    QLabel *m_icon;
    bool m_selected = false;
};

} // namespace

// Both the controller and the downloader are kept by reference and must outlive the pane.
ModelsPane::ModelsPane(ModelsPaneController &controller, ModelDownloader &downloader, QWidget *parent)
    : SettingsForm(parent), m_controller(controller), m_downloader(downloader)
{
    setObjectName(QStringLiteral("modelsPane"));

    QVBoxLayout *defaults = addSection(QStringLiteral("Default backend"));
    defaults->addWidget(caption(QStringLiteral(
        "New sessions start with this backend and model. Any session can override them from the composer menu (or "
        "`/backend`, `/model`, `/effort`); reopening a saved session restores what it was using.")));
    auto *stack = new QVBoxLayout;
    stack->setSpacing(6);
    stack->setContentsMargins(0, 2, 0, 2);
    // Rows are appended in the order of allBackends(), and readDefaults matches them to backends
    // by index alone. Adding, skipping or sorting rows here would put the check mark on the wrong
    // one.
    for (Backend backend : allBackends()) {
        auto *row = new BackendRow(backend, [this, backend] { m_controller.setDefaultBackend(backend); });
        m_backendRows.append(row);
        stack->addWidget(row);
    }
    defaults->addLayout(stack);
    auto *pickers = new QFormLayout;
    m_model = new QComboBox;
    m_model->setObjectName(QStringLiteral("models.model"));
    m_effort = new QComboBox;
    m_effort->setObjectName(QStringLiteral("models.effort"));
    pickers->addRow(QStringLiteral("Model"), m_model);
    pickers->addRow(QStringLiteral("Reasoning effort"), m_effort);
    defaults->addLayout(pickers);
    defaults->addWidget(caption(QStringLiteral(
        "Reasoning effort applies to OpenAI/Anthropic — Auto scales it with task difficulty (trivial → minimal … "
        "hard → high/xhigh). OpenRouter keeps its own.")));
    // activated is emitted for a choice made by the user, not for setCurrentIndex, so filling the
    // box does not write a default. The id stored as item data is what gets saved; the visible
    // label is for display.
    connect(m_model, &QComboBox::activated, this,
            [this](int index) { m_controller.setDefaultModel(m_model->itemData(index).toString()); });
    connect(m_effort, &QComboBox::activated, this, [this](int index) {
        const QString raw = m_effort->itemData(index).toString();
        m_controller.setDefaultEffort(reasoningEffortFromRawValue(raw));
    });

    {
        QVBoxLayout *rows = addSection(QStringLiteral("OpenRouter"));
        auto *connectRow = new QHBoxLayout;
        // The button has no text of its own because a spinner has to sit beside the words. A push
        // button takes its size hint from its own text and icon, not from a layout inside it, so
        // the height is set below and the width in readConnect.
        m_connect = new QPushButton;
        m_connect->setObjectName(QStringLiteral("models.connectOpenRouter"));
        auto *inside = new QHBoxLayout(m_connect);
        inside->setContentsMargins(10, 0, 10, 0);
        inside->setSpacing(8);
        m_connectSpinner = new Kit::Spinner(m_connect, 12);
        inside->addWidget(m_connectSpinner);
        m_connectLabel = new QLabel;
        // Lets the mouse reach the button beneath, so the words behave as part of it.
        m_connectLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        inside->addWidget(m_connectLabel);
        m_connect->setMinimumHeight(28);
        connect(m_connect, &QPushButton::clicked, this, [this] { m_controller.connectOpenRouter(); });
        connectRow->addWidget(m_connect);
        connectRow->addStretch(1);
        rows->addLayout(connectRow);
        m_connectStatus = new RoleLabel(QString(), Kit::TextStyle::caption, ColorRole::secondary);
        m_connectStatus->setObjectName(QStringLiteral("models.connectStatus"));
        m_connectStatus->setWordWrap(true);
        rows->addWidget(m_connectStatus);
        rows->addWidget(caption(QStringLiteral(
            "Authorize pellox in your browser — the key OpenRouter issues is saved to your keyring. Uses your "
            "existing OpenRouter login; nothing to copy-paste.")));
        connect(&controller, &ModelsPaneController::connectChanged, this, &ModelsPane::readConnect);
        readConnect();
    }

    for (Backend backend : ModelsPaneController::keyBackends()) {
        QVBoxLayout *rows = addSection(ModelsPaneController::keySectionTitle(backend));
        const QString name = QStringLiteral("models.key.") + toString(backend);
        auto *field = new QLineEdit;
        field->setObjectName(name);
        field->setEchoMode(QLineEdit::Password);
        field->setPlaceholderText(keyPlaceholder(backend));
        // textEdited reports the user's typing but not setText, so readKeys can fill the field
        // without sending the key back.
        connect(field, &QLineEdit::textEdited, this,
                [this, backend](const QString &text) { m_controller.setKeyText(backend, text); });
        m_keyFields.insert(backend, field);
        rows->addWidget(field);
        auto *buttons = new QHBoxLayout;
        auto *save = new QPushButton(QStringLiteral("Save"));
        save->setObjectName(name + QStringLiteral(".save"));
        connect(save, &QPushButton::clicked, this, [this, backend] { m_controller.save(backend); });
        auto *clear = new QPushButton(QStringLiteral("Clear"));
        clear->setObjectName(name + QStringLiteral(".clear"));
        connect(clear, &QPushButton::clicked, this, [this, backend] { m_controller.clear(backend); });
        buttons->addWidget(save);
        buttons->addWidget(clear);
        auto *status = new RoleLabel(QString(), Kit::TextStyle::caption, ColorRole::green);
        status->setObjectName(name + QStringLiteral(".status"));
        m_keyStatuses.insert(backend, status);
        buttons->addWidget(status);
        buttons->addStretch(1);
        rows->addLayout(buttons);
        rows->addWidget(caption(ModelsPaneController::keyCaption(backend)));
        // Must come after the insert into m_keyStatuses, since readStatus looks the label up there
        // and uses it at once.
        readStatus(backend);
    }
    addOnDeviceSection();
    finish();

    connect(&controller, &ModelsPaneController::defaultsChanged, this, &ModelsPane::readDefaults);
    connect(&controller, &ModelsPaneController::keysChanged, this, &ModelsPane::readKeys);
    connect(&controller, &ModelsPaneController::statusChanged, this, &ModelsPane::readStatus);
    readDefaults();
    readKeys();
}

void ModelsPane::readDefaults()
{
    // Row i belongs to allBackends()[i]. The cast holds because the constructor puts nothing but
    // BackendRow objects into the list.
    for (int i = 0; i < m_backendRows.size(); ++i)
        static_cast<BackendRow *>(m_backendRows[i])->setSelected(allBackends()[i] == m_controller.defaultBackend());
    // Clearing and refilling moves the current index several times; the blocker hides these
    // passing states from listeners.
    const QSignalBlocker quietModel(m_model);
    m_model->clear();
    for (const auto &option : m_controller.modelOptions())
        m_model->addItem(option.label, option.id);
    // Adding the first item to an empty box selects it, so the real choice is set after the fill.
    // If the default model is not among the options, findData gives -1 and the box shows no
    // selection instead of a wrong model.
    m_model->setCurrentIndex(m_model->findData(m_controller.defaultModel()));
    const QSignalBlocker quietEffort(m_effort);
    m_effort->clear();
    for (const auto &option : ModelsPaneController::effortOptions())
        m_effort->addItem(option.label, option.id);
    const auto effort = m_controller.defaultEffort();
    // An unset effort is searched for as an empty id, so it selects the option that carries one;
    // with no match the box shows no selection.
    m_effort->setCurrentIndex(m_effort->findData(effort ? toString(*effort) : QString()));
}

// Shows one of two states, idle or waiting for the browser. The button is disabled while waiting,
// so a second click cannot start another attempt. The label's text has to be set first, because
// the accessible name and the width are both taken from it.
void ModelsPane::readConnect()
{
    const bool running = m_controller.isConnectingOpenRouter();
    m_connect->setEnabled(!running);
    m_connectSpinner->setVisible(running);
    m_connectLabel->setText(running ? QStringLiteral("Waiting for authorization…")
                                    : QStringLiteral("Connect with OpenRouter"));
    // The label is a child of its own: the button is read by the same words.
    m_connect->setAccessibleName(m_connectLabel->text());
    // The layout's side margins take 20 and 4 is left spare, giving 24. While running, the
    // spinner's 12 and the spacing of 8 add 20 more, giving 44. A label 150 wide thus needs 174
    // when idle and 194 when waiting. Change these numbers together with the margins, spacing or
    // spinner size in the constructor.
    m_connect->setMinimumWidth(m_connectLabel->sizeHint().width() + (running ? 44 : 24));
    const QString status = m_controller.openRouterConnectStatus();
    m_connectStatus->setText(status);
    // The colour is chosen from the status text itself, so text and role must be set from the same
    // value.
    m_connectStatus->setRole(ModelsPaneController::connectStatusRole(status));
    m_connectStatus->setVisible(!status.isEmpty());
}

void ModelsPane::readKeys()
{
    for (auto it = m_keyFields.cbegin(); it != m_keyFields.cend(); ++it) {
        const QString text = m_controller.keyText(it.key());
        // If a keystroke comes back as keysChanged, field and controller already agree and the
        // field is left alone. Setting the same text again would move the cursor to the end and
        // break editing in the middle of a key.
        if (it.value()->text() != text) {
            const QSignalBlocker quiet(it.value());
            it.value()->setText(text);
        }
    }
}

// The backend must be one of keyBackends(), since only those have a label in m_keyStatuses; for
// another the lookup gives null.
void ModelsPane::readStatus(Backend backend)
{
    RoleLabel *status = m_keyStatuses.value(backend);
    const QString text = m_controller.keyStatus(backend);
    status->setText(text);
    status->setRole(ModelsPaneController::keyStatusRole(text));
    status->setVisible(!text.isEmpty());
}

} // namespace pellox

namespace pellox {

namespace {

// A status row: a symbol and a title in one colour, with its caption under it.
QWidget *statusBlock(QWidget *owner, const QString &name, const QString &symbol, ColorRole role, const QString &title,
                     QWidget *captionWidget)
{
    // Created without a parent: the caller's layout takes it over when it is added. The owner
    // argument is used for the icon alone and does not own the block.
    auto *block = new QWidget;
    block->setObjectName(name);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *line = new QHBoxLayout;
    line->setSpacing(6);
    auto *icon = new QLabel;
    icon->setPixmap(Kit::icon(symbol, role, owner, 15));
    line->addWidget(icon);
    auto *text = new RoleLabel(title, Kit::TextStyle::body, role);
    text->setObjectName(name + QStringLiteral(".title"));
    line->addWidget(text);
    line->addStretch(1);
    column->addLayout(line);
    // The caption becomes a child of the block, so hiding the block hides the icon, title and
    // caption together.
    column->addWidget(captionWidget);
    return block;
}

} // namespace

// Builds four alternative blocks in the same section, for ready, missing runtime, downloading and
// the download offer. All are created once and stay in the layout; readDownloader picks the one to
// show, and hidden ones take up no room.
void ModelsPane::addOnDeviceSection()
{
    QVBoxLayout *rows = addSection(QStringLiteral("On-device model"), QStringLiteral("models.onDevice"));
    m_ready = statusBlock(this, QStringLiteral("models.onDevice.ready"), QStringLiteral("checkmark.circle.fill"),
                          ColorRole::green, ModelDownloader::readyTitle(), caption(ModelDownloader::readyCaption()));
    rows->addWidget(m_ready);

    // The set-up command in code style; every part of this text is the application's own.
    auto *runtime = caption(QString());
    runtime->setTextFormat(Qt::RichText);
    // Each piece is escaped before joining, so the code tags are the sole markup. A command such
    // as "a && b" becomes "a &amp;&amp; b" in the source and still reads as "a && b" on screen.
    runtime->setText(ModelDownloader::needsRuntimeCaptionStart().toHtmlEscaped() + QStringLiteral("<code>")
                     + ModelDownloader::runtimeCommand().toHtmlEscaped() + QStringLiteral("</code>")
                     + ModelDownloader::needsRuntimeCaptionEnd().toHtmlEscaped());
    // Lets the user select the command and copy it into a terminal.
    runtime->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_needsRuntime = statusBlock(this, QStringLiteral("models.onDevice.needsRuntime"),
                                 QStringLiteral("exclamationmark.triangle.fill"), ColorRole::orange,
                                 ModelDownloader::needsRuntimeTitle(), runtime);
    rows->addWidget(m_needsRuntime);

    // A plain container, so that the label, bar and caption can be shown or hidden in one call.
    m_downloading = new QWidget;
    m_downloading->setObjectName(QStringLiteral("models.onDevice.downloading"));
    {
        auto *column = new QVBoxLayout(m_downloading);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        m_progressLabel = new RoleLabel(QString(), Kit::TextStyle::callout, ColorRole::primary);
        m_progressLabel->setObjectName(QStringLiteral("models.onDevice.progressLabel"));
        column->addWidget(m_progressLabel);
        m_progress = new QProgressBar;
        m_progress->setObjectName(QStringLiteral("models.onDevice.progress"));
        // The bar counts whole numbers, so the download's fraction is scaled to thousandths,
        // giving steps of a tenth of a percent. readDownloader multiplies by the same 1000; the
        // two must change together.
        m_progress->setRange(0, 1000);
        m_progress->setTextVisible(false);
        m_progress->setMaximumHeight(8);
        column->addWidget(m_progress);
        column->addWidget(caption(ModelDownloader::downloadingCaption()));
    }
    rows->addWidget(m_downloading);

    // Despite its name this is the whole block, button and caption; the button itself is a local
    // that is reached through its click handler.
    m_downloadButton = new QWidget;
    {
        auto *column = new QVBoxLayout(m_downloadButton);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto *line = new QHBoxLayout;
        auto *button = new QPushButton(Kit::symbolIcon(QStringLiteral("arrow.down.circle"),
                                                       Kit::color(ColorRole::primary, this)),
                                       ModelDownloader::downloadButtonLabel());
        button->setObjectName(QStringLiteral("models.onDevice.download"));
        connect(button, &QPushButton::clicked, this, [this] { m_downloader.startDownload(); });
        line->addWidget(button);
        line->addStretch(1);
        column->addLayout(line);
        column->addWidget(caption(ModelDownloader::downloadCaption()));
    }
    rows->addWidget(m_downloadButton);

    // Kept outside the four blocks so that the result of the last attempt can appear beside
    // whichever one is showing.
    m_outcome = caption(QString());
    m_outcome->setObjectName(QStringLiteral("models.onDevice.outcome"));
    rows->addWidget(m_outcome);

    connect(&m_downloader, &ModelDownloader::changed, this, &ModelsPane::readDownloader);
    // Sets the first state; until this call all the blocks would count as visible.
    readDownloader();
}

// Runs on every change of the downloader and sets everything afresh, so no earlier state has to be
// remembered. Each block is compared with the same value, so at most one is visible.
void ModelsPane::readDownloader()
{
    const ModelDownloader::Block block = m_downloader.block();
    m_ready->setVisible(block == ModelDownloader::Block::ready);
    m_needsRuntime->setVisible(block == ModelDownloader::Block::needsRuntime);
    m_downloading->setVisible(block == ModelDownloader::Block::downloading);
    m_downloadButton->setVisible(block == ModelDownloader::Block::downloadButton);
    // A fraction of 0.4237 becomes 423.7 and is rounded to 424. The fraction must lie between 0
    // and 1: QProgressBar ignores a value outside its range, so 1.2 would leave the bar where it
    // was.
    m_progress->setValue(qRound(m_downloader.progress() * 1000));
    m_progressLabel->setText(ModelDownloader::progressLabel(m_downloader.progress()));
    const QString outcome = m_downloader.outcomeLine();
    m_outcome->setText(outcome);
    // An empty line is hidden so that it leaves no gap at the end of the section.
    m_outcome->setVisible(!outcome.isEmpty());
}

} // namespace pellox
