#include "AppUI/Sidebar/TrayPanel.h"

#include "AppUI/Shell/MainWindowScene.h"
#include "AppUI/Shell/PlaceholderContent.h"
#include "AppUI/Sidebar/TrayMenuLabel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pellox {

TrayPanel::TrayPanel(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("TrayPanel"));
    setFrameShape(QFrame::StyledPanel);

    auto *logo = new QLabel(this);
    logo->setPixmap(TrayMenuLabel().icon().pixmap(22, 22));
    auto *name = new QLabel(QStringLiteral("pellox"), this);
    QFont nameFont = name->font();
    nameFont.setBold(true);
    name->setFont(nameFont);
    auto *header = new QHBoxLayout;
    header->addWidget(logo);
    header->addWidget(name, 1);

    QLabel *note = PlaceholderContent::note(QStringLiteral("Placeholder: sessions and boards will appear here."), this);

    auto *open = new QPushButton(QStringLiteral("Open pellox"), this);
    open->setObjectName(QStringLiteral("openMainWindow"));
    auto *quit = new QPushButton(QStringLiteral("Quit pellox"), this);
    quit->setObjectName(QStringLiteral("quit"));
    connect(open, &QPushButton::clicked, this, [this] {
        // The panel goes first, so that the window it raises keeps the focus.
        window()->hide();
        MainWindowScene::show();
    });
    connect(quit, &QPushButton::clicked, this, [] { QCoreApplication::quit(); });

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(note);
    layout->addSpacing(6);
    layout->addWidget(open);
    layout->addWidget(quit);
    setMinimumWidth(260);
}

} // namespace pellox
