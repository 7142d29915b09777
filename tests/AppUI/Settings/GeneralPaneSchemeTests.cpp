// The General pane in both schemes on the test display: the selected segment
// of the colour-scheme control stands out, and the folder picker, a file
// dialog of Qt's own, takes the scheme of the window it was opened from.
#include "AppModel/Settings/GeneralPaneController.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Settings/GeneralPane.h"
#include "support/app/Screenshots.h"
#include "support/app/WorkspaceFixture.h"

#include <QFileDialog>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

class GeneralPaneScheme : public test::WorkspaceFixture {
protected:
    GeneralPane &open()
    {
        window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        pane = new GeneralPane(controller, window.get());
        column->addWidget(pane);
        window->resize(680, 900);
        Kit::applyScheme(window.get(), ColorScheme::light);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *pane;
    }

    static QString shotName(const QString &state, ColorScheme scheme)
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        return QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name()) + u'/' + state +
               (scheme == ColorScheme::dark ? u"-dark"_s : u"-light"_s);
    }

    // The face of a button, away from its label and border.
    static QColor face(QPushButton &button)
    {
        const QImage image = button.grab().toImage();
        return image.pixelColor(6, image.height() / 2);
    }

    GeneralPaneController controller{nullptr, &make()};
    std::unique_ptr<QWidget> window;
    GeneralPane *pane = nullptr;
};

TEST_F(GeneralPaneScheme, TheSelectedColourSchemeSegmentStandsOutInBothSchemes)
{
    open();
    auto *system = pane->findChild<QPushButton *>(u"general.colorScheme.system"_s);
    auto *light = pane->findChild<QPushButton *>(u"general.colorScheme.light"_s);
    auto *dark = pane->findChild<QPushButton *>(u"general.colorScheme.dark"_s);
    ASSERT_TRUE(system && light && dark);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark, ColorScheme::light}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        Kit::applyScheme(window.get(), scheme);
        QCoreApplication::processEvents();
        for (QPushButton *chosen : {dark, system}) {
            chosen->click();
            ASSERT_TRUE(chosen->isChecked());
            QCoreApplication::processEvents();
            QPushButton *other = chosen == dark ? light : dark;
            EXPECT_GE(Kit::contrastRatio(face(*chosen), face(*other)), 2.0)
                << face(*chosen).name().toStdString() << " against " << face(*other).name().toStdString();
            // The segments not chosen look alike.
            EXPECT_EQ(face(*light), face(chosen == dark ? *system : *dark));
        }
        EXPECT_FALSE(test::saveScreenshot(*window, shotName(u"scheme-segments"_s, scheme)).isEmpty());
    }
}

TEST_F(GeneralPaneScheme, TheFolderPickerTakesTheSchemeOfItsWindowAndFollowsItsChanges)
{
    open();
    Kit::applyScheme(window.get(), ColorScheme::dark);
    QCoreApplication::processEvents();
    pane->findChild<QPushButton *>(u"general.changeHome"_s)->click();
    QFileDialog *picker = nullptr;
    ASSERT_TRUE(test::waitFor([&] { return (picker = window->findChild<QFileDialog *>(u"general.homePicker"_s)); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light, ColorScheme::dark}) {
        Kit::applyScheme(window.get(), scheme);
        ASSERT_TRUE(test::waitFor([&] { return Kit::schemeOf(picker) == scheme; }));
        // Its views too: the folder list is drawn on the scheme's base colour.
        for (QWidget *child : picker->findChildren<QWidget *>())
            EXPECT_EQ(Kit::schemeOf(child), scheme) << child->metaObject()->className();
        QCoreApplication::processEvents();
        EXPECT_FALSE(test::saveScreenshot(*picker, shotName(u"folder-picker"_s, scheme)).isEmpty());
    }
    picker->reject();
}

} // namespace
