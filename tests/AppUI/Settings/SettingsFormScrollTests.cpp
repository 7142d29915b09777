// A settings pane a little taller than its window scrolls: its rows are laid
// out at the heights they need from the moment they show, and the last one
// can be scrolled to. Saved for a person to look at under
// build/dev/screenshots/settings-form-scroll/.
#include "AppUI/Connections/CredentialsView.h"
#include "AppUI/Connections/IntegrationsView.h"
#include "AppUI/Kit/Theme.h"
#include "CredentialKit/IntegrationStore.h"
#include "support/Deadlines.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"
#include "support/app/Screenshots.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

QString paneWidgetName(const QWidget *widget)
{
    return QString::fromLatin1(widget->metaObject()->className()) + u" \""_s + widget->objectName() + u"\""_s;
}

// The visible widgets under `content` that are shorter than they need at their
// width, or that overlap a visible sibling.
QStringList squeezedOrOverlapping(const QWidget &content)
{
    QStringList found;
    const std::function<void(const QWidget &)> walk = [&](const QWidget &parent) {
        QList<const QWidget *> shownChildren;
        for (const QObject *child : parent.children())
            if (const auto *widget = qobject_cast<const QWidget *>(child); widget && widget->isVisible())
                shownChildren << widget;
        for (qsizetype i = 0; i < shownChildren.size(); ++i) {
            const QWidget *widget = shownChildren[i];
            const int needed = widget->hasHeightForWidth() ? widget->heightForWidth(widget->width())
                                                           : widget->minimumSizeHint().height();
            if (widget->height() < needed)
                found << paneWidgetName(widget) + u" is %1 high of %2"_s.arg(widget->height()).arg(needed);
            for (qsizetype j = i + 1; j < shownChildren.size(); ++j)
                if (widget->geometry().intersects(shownChildren[j]->geometry()))
                    found << paneWidgetName(widget) + u" overlaps "_s + paneWidgetName(shownChildren[j]);
            walk(*widget);
        }
    };
    walk(content);
    return found;
}

void writePaneData(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

bool paneRowShown(const QWidget &root, const QString &name)
{
    const auto *child = root.findChild<QWidget *>(name);
    return child && child->isVisible();
}

// A pane whose rows load once it shows, the stored data that gives it rows,
// and the name of its last row.
struct ScrollCase {
    const char *name;
    std::function<void(const QString &dataHome)> store;
    std::function<std::unique_ptr<SettingsForm>()> make;
    QString lastRow;
};

const QList<ScrollCase> kScrollCases{
    {"credentials",
     [](const QString &dataHome) {
         QByteArray rows;
         for (const char *name : {"api", "billing", "crm", "search"})
             rows += QByteArray(rows.isEmpty() ? "" : ", ") + R"({"name": ")" + name
                 + R"(", "inject": {"kind": "header", "name": "Authorization", "valueTemplate": "Bearer {secret}"},
                     "endpoints": []})";
         // One of the wrong types, whose reason wraps.
         rows += R"(, {"name": "github", "inject": 42, "endpoints": []})";
         writePaneData(dataHome + u"/pellox/credentials/credentials.json"_s,
                   "{\"version\": 1, \"credentials\": [" + rows + "], \"integrations\": []}");
     },
     [] { return std::make_unique<CredentialsView>(); }, u"credentials.backend.gateway"_s},
    {"integrations",
     [](const QString &dataHome) {
         const IntegrationStore store(dataHome + u"/pellox/credentials/credentials.json"_s);
         for (const char *name : {"analytics", "archive", "reports", "staging", "warehouse"})
             store.upsert({.typeID = u"postgres"_s,
                           .name = QString::fromLatin1(name),
                           .description = u"the %1 database"_s.arg(QString::fromLatin1(name)),
                           .fields = {{u"host"_s, u"db.example.com"_s}, {u"database"_s, QString::fromLatin1(name)}}});
     },
     [] { return std::make_unique<IntegrationsView>(); }, u"integrations.instance.warehouse"_s},
};

} // namespace

TEST(SettingsFormScroll, APaneJustTallerThanItsWindowScrollsAndNeverSqueezesItsRows)
{
    for (const ScrollCase &c : kScrollCases) {
        SCOPED_TRACE(c.name);
        TempWorkspace home;
        ScopedEnv dataHome("XDG_DATA_HOME", home.root().toUtf8());
        c.store(home.root());

        // What the rows need at this width, from a pane tall enough for all.
        int needed = 0;
        {
            std::unique_ptr<SettingsForm> tall = c.make();
            tall->resize(460, 3000);
            tall->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(tall.get(), scaledMs(5000)));
            ASSERT_TRUE(eventually([&] { return paneRowShown(*tall, c.lastRow); }));
            needed = tall->widget()->heightForWidth(tall->viewport()->width());
        }
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            const QString schemeName = scheme == ColorScheme::light ? u"light"_s : u"dark"_s;
            std::unique_ptr<SettingsForm> pane = c.make();
            Kit::applyScheme(pane.get(), scheme);
            pane->resize(460, needed - 24);
            pane->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get(), scaledMs(5000)));
            // The moment the rows first show, before the scroll range follows.
            ASSERT_TRUE(eventually([&] { return paneRowShown(*pane, c.lastRow); }));
            EXPECT_EQ(squeezedOrOverlapping(*pane->widget()).join(u"; "_s).toStdString(), "");
            const QString shot = u"settings-form-scroll/%1-%2"_s.arg(QString::fromLatin1(c.name), schemeName);
            EXPECT_FALSE(saveScreenshot(*pane, shot + u"-shown"_s).isEmpty());

            QScrollBar *bar = pane->verticalScrollBar();
            ASSERT_TRUE(eventually([&] { return bar->maximum() > 0; })) << "no scroll range";
            EXPECT_EQ(squeezedOrOverlapping(*pane->widget()).join(u"; "_s).toStdString(), "");
            bar->setValue(bar->maximum());
            const auto *last = pane->findChild<QWidget *>(c.lastRow);
            ASSERT_NE(last, nullptr);
            const QRect inViewport(last->mapTo(pane->viewport(), QPoint(0, 0)), last->size());
            EXPECT_TRUE(pane->viewport()->rect().contains(inViewport))
                << "the last row at " << inViewport.y() << ".." << inViewport.bottom() << " of "
                << pane->viewport()->height();
            EXPECT_FALSE(saveScreenshot(*pane, shot + u"-scrolled"_s).isEmpty());

            // A narrower window wraps more: still nothing squeezed.
            pane->resize(380, needed - 24);
            ASSERT_TRUE(eventually([&] {
                return pane->widget()->height() >= pane->widget()->heightForWidth(pane->widget()->width());
            }));
            EXPECT_EQ(squeezedOrOverlapping(*pane->widget()).join(u"; "_s).toStdString(), "");
        }
    }
}
