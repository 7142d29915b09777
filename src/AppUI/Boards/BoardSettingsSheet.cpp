/*
 * Builds the dialog for a board's title and skills and writes both back on Save. Edits go to
 * m_model alone; Save calls its save() and closes the sheet, while Cancel just rejects. The
 * constructor lays everything out with an empty switch list and starts reading the skills off the
 * thread, and showSkills() fills the list when the result arrives.
 */
#include "AppUI/Boards/BoardSettingsSheet.h"

#include "AgentCore/SkillCatalog.h"
#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Settings/OffThread.h"
#include "AppUI/Kit/ReadingOrder.h"
#include "AppUI/Kit/TextStyle.h"
#include "AppUI/Kit/Theme.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {

BoardSettingsSheet::BoardSettingsSheet(BoardsViewModel &boards, const PersistedBoard &board, QWidget *parent)
    : QDialog(parent), m_model(boards, board)
{
    setObjectName(u"BoardSettingsSheet"_s);
    setWindowTitle(u"Board settings"_s);
    setWindowModality(Qt::WindowModal);
    // The sheet follows its window's scheme, now and on every change.
    Kit::followScheme(*this);
    // With the width fixed, the 460 of height is only a start: the sheet can be pulled taller, or
    // down to 400.
    setFixedWidth(460);
    setMinimumHeight(400);
    resize(460, 460);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(14);
    auto *heading = new QLabel(u"Board settings"_s, this);
    heading->setFont(Kit::font(Kit::TextStyle::title2, QFont::Bold));
    stack->addWidget(heading);

    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_title = new QLineEdit(m_model.title, this);
    m_title->setObjectName(u"boardSettingsTitle"_s);
    form->addRow(u"Board title"_s, m_title);
    stack->addLayout(form);

    auto *skillsHeading = new QLabel(u"Skills"_s, this);
    skillsHeading->setFont(Kit::font(Kit::TextStyle::headline));
    stack->addWidget(skillsHeading);
    m_hint = new QLabel(u"Attach reusable playbooks — every card session on this board will prefer them."_s, this);
    m_hint->setFont(Kit::font(Kit::TextStyle::caption));
    m_hint->setWordWrap(true);
    stack->addWidget(m_hint);
    m_none = new QLabel(u"No skills found. Add SKILL.md files to your project's .pellox/skills folder or to the global "
                        u"library."_s,
                        this);
    m_none->setObjectName(u"noSkills"_s);
    m_none->setFont(Kit::font(Kit::TextStyle::caption));
    m_none->setWordWrap(true);
    // Hidden until the read has ended, so the sheet does not claim there are no skills while it is
    // still looking.
    m_none->hide();
    stack->addWidget(m_none);

    auto *scroller = new QScrollArea(this);
    scroller->setObjectName(u"skillSwitches"_s);
    // The switches are the stops; the scroller follows them.
    scroller->setFocusPolicy(Qt::NoFocus);
    Kit::keepsFocusInSight(scroller, 0, 6);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *rows = new QWidget(scroller);
    m_switchRows = new QVBoxLayout(rows);
    m_switchRows->setContentsMargins(0, 0, 0, 0);
    m_switchRows->setSpacing(6);
    // The stretch stays the last item and holds the switches at the top; showSkills() inserts
    // before it.
    m_switchRows->addStretch(1);
    scroller->setWidget(rows);
    scroller->viewport()->setAutoFillBackground(false);
    rows->setAutoFillBackground(false);
    stack->addWidget(scroller, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(u"Cancel"_s, this);
    cancel->setObjectName(u"boardSettingsCancel"_s);
    // Push buttons in a dialog are auto-default, so Enter would press Cancel while it had the
    // focus. This leaves Enter to Save.
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    m_save = new QPushButton(u"Save"_s, this);
    m_save->setObjectName(u"boardSettingsSave"_s);
    m_save->setDefault(true);
    buttons->addWidget(m_save);
    stack->addLayout(buttons);

    connect(m_title, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_model.title = text;
        m_save->setEnabled(m_model.canSave());
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, [this] {
        // Saved before accept(), so whoever hears the dialog finish finds the board already
        // changed.
        m_model.save();
        accept();
    });
    // The title was filled in before textChanged was connected, so the button's first state is set
    // by hand.
    m_save->setEnabled(m_model.canSave());
    tint();

    // Both paths are worked out here and copied into the job, which then uses neither the board
    // nor the sheet.
    const QString root = BoardSettingsSheetModel::skillRoot(board);
    const QString global = SkillCatalog::globalSkillsDirectory();
    Settings::runOffThread(
        this, [root, global] { return SkillCatalog::load(root, global); },
        [this](QList<SkillDefinition> skills) { showSkills(skills); });
}

// Adds switches without clearing earlier ones, so it must run once per sheet; a second run would
// show each skill twice.
void BoardSettingsSheet::showSkills(const QList<SkillDefinition> &skills)
{
    m_none->setVisible(skills.isEmpty());
    for (const SkillDefinition &skill : skills) {
        auto *box = new QCheckBox(skill.name, this);
        box->setObjectName(u"skill-"_s + skill.name);
        box->setToolTip(skill.description);
        // Ticked before toggled is connected, so showing the present choice does not write to the
        // model. The lambda copies the name because `skill` lasts only for this loop.
        box->setChecked(m_model.selectedSkills.contains(skill.name));
        connect(box, &QCheckBox::toggled, this, [this, name = skill.name](bool on) {
            if (on)
                m_model.selectedSkills.insert(name);
            else
                m_model.selectedSkills.remove(name);
        });
        // The last index is the stretch's. With two switches in, count() is 3 and the third goes
        // in at 2.
        m_switchRows->insertWidget(m_switchRows->count() - 1, box);
        // Made after the buttons, which Qt's chain would put them behind:
        // Tab follows the sheet down, the switches before Cancel and Save.
        Kit::placeInTabOrder(box, m_switches.isEmpty() ? static_cast<QWidget *>(m_title) : m_switches.last());
        m_switches << box;
    }
    // Set before the signal, so a listener that asks skillsRead() gets true. An empty list is
    // reported as well.
    m_skillsRead = true;
    Q_EMIT skillsShown();
}

void BoardSettingsSheet::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        tint();
}

void BoardSettingsSheet::tint()
{
    // A style sheet holds a fixed colour, so it is written again on each palette change. HexArgb
    // keeps the alpha, which a plain name() would drop.
    const QString secondary = u"color: %1;"_s.arg(Kit::color(ColorRole::secondary, this).name(QColor::HexArgb));
    m_hint->setStyleSheet(secondary);
    m_none->setStyleSheet(secondary);
}

} // namespace pellox
