#include "ComputerKit/ScreenElement.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace pellox {

const QStringList &ScreenElement::interactiveRoles()
{
    static const QStringList roles{
        u"AXButton"_s,      u"AXPopUpButton"_s, u"AXMenuButton"_s, u"AXComboBox"_s,   u"AXCheckBox"_s,
        u"AXRadioButton"_s, u"AXTextField"_s,   u"AXTextArea"_s,   u"AXSearchField"_s, u"AXLink"_s,
        u"AXSlider"_s,      u"AXIncrementor"_s, u"AXMenuItem"_s,   u"AXDisclosureTriangle"_s,
        u"AXColorWell"_s,
    };
    return roles;
}

bool ScreenElement::isInteractive() const
{
    static const QSet<QString> roles(interactiveRoles().cbegin(), interactiveRoles().cend());
    return roles.contains(role);
}

QString ScreenElement::displayRole() const
{
    static const QHash<QString, QString> words{
        {u"AXSearchField"_s, u"search field"_s},
        {u"AXButton"_s, u"button"_s},
        {u"AXPopUpButton"_s, u"pop-up button"_s},
        {u"AXMenuButton"_s, u"menu button"_s},
        {u"AXComboBox"_s, u"combo box"_s},
        {u"AXCheckBox"_s, u"checkbox"_s},
        {u"AXRadioButton"_s, u"radio button"_s},
        {u"AXTextField"_s, u"text field"_s},
        {u"AXTextArea"_s, u"text area"_s},
        {u"AXLink"_s, u"link"_s},
        {u"AXSlider"_s, u"slider"_s},
        {u"AXIncrementor"_s, u"stepper"_s},
        {u"AXMenuItem"_s, u"menu item"_s},
        {u"AXDisclosureTriangle"_s, u"disclosure"_s},
        {u"AXStaticText"_s, u"text"_s},
        {u"AXHeading"_s, u"heading"_s},
        {u"AXImage"_s, u"image"_s},
        {u"AXRow"_s, u"row"_s},
        {u"AXCell"_s, u"cell"_s},
    };
    if (subrole == u"AXSearchField"_s)
        return u"search field"_s;
    if (const auto word = words.constFind(role); word != words.cend())
        return *word;
    if (role.startsWith(u"AX"_s))
        return role.mid(2).toLower();
    return role;
}

} // namespace pellox
