#include "AppUI/Settings/SettingsView.h"

#include "AppUI/Shell/PlaceholderContent.h"

namespace pellox {

SettingsView::SettingsView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SettingsView"));
    PlaceholderContent::fill(this, QStringLiteral("Settings"), 1.5,
                             QStringLiteral("Placeholder: the settings panes will appear here."));
}

QSize SettingsView::sizeHint() const
{
    return {640, 460};
}

} // namespace pellox
