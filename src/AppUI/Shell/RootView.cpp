#include "AppUI/Shell/RootView.h"

#include "AppUI/Shell/PlaceholderContent.h"

namespace pellox {

RootView::RootView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RootView"));
    PlaceholderContent::fill(this, QStringLiteral("pellox"), 2.0,
                             QStringLiteral("Placeholder: sessions and boards will appear here."));
}

} // namespace pellox
