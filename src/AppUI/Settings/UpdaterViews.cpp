/*
 * Ties the updater's signals to a push button and to message boxes. The button follows whether a
 * check can start and hands its clicks to the updater. When a check finishes, show() first decides
 * whether the result deserves a box, then fills one in for the outcome and opens it without
 * blocking.
 */
#include "AppUI/Settings/UpdaterViews.h"

#include "AppModel/Settings/AppUpdater.h"
#include "AppModel/Settings/OpenRouterConnectCoordinator.h"

#include <QApplication>
#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace pellox {

CheckForUpdatesButton::CheckForUpdatesButton(AppUpdater &updater, QWidget *parent)
    : QPushButton(u"Check for Updates…"_s, parent)
{
    setObjectName(u"checkForUpdates"_s);
    // The signal below reports later changes, so the present state has to be read here once.
    setEnabled(updater.canCheckForUpdates());
    connect(&updater, &AppUpdater::canCheckForUpdatesChanged, this, &QPushButton::setEnabled);
    connect(this, &QPushButton::clicked, &updater, &AppUpdater::checkForUpdates);
}

UpdateAlerts::UpdateAlerts(AppUpdater &updater, QObject *parent) : QObject(parent), m_updater(updater)
{
    connect(&updater, &AppUpdater::checkFinished, this, &UpdateAlerts::show);
}

QString UpdateAlerts::availableTitle()
{
    return u"A new version of pellox is available"_s;
}

QString UpdateAlerts::availableText(const QString &version, const QString &running)
{
    // Both values go in through one arg() call, so a "%2" inside the version would stay as text.
    // With 2.1 and 2.0 it reads "pellox 2.1 is available — you have 2.0."
    return u"pellox %1 is available — you have %2. Its page tells how to install it."_s.arg(version, running);
}

QString UpdateAlerts::openPageButtonText()
{
    return u"Open Download Page"_s;
}

void UpdateAlerts::show(const UpdateCheckResult &result)
{
    using Outcome = UpdateCheckResult::Outcome;
    // A failed check with userInitiated false ends here; the same failure with it true goes on to
    // the warning.
    if (result.outcome != Outcome::updateAvailable && !result.userInitiated)
        return;
    // Null when no window of the application is active; the box then has no parent and relies on
    // WA_DeleteOnClose to be freed.
    QWidget *owner = QApplication::activeWindow();
    auto *box = new QMessageBox(owner);
    box->setObjectName(u"updateAlert"_s);
    // The version and the reason are put into the texts below; as plain text, markup in them is
    // shown literally.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(u"Software Update"_s);
    if (owner) {
        // Follows its window's scheme, now and at a later change.
        box->setAttribute(Qt::WA_WindowPropagation);
        // The flags are passed along because setParent() without them clears the window flags,
        // which would embed the box in its owner.
        box->setParent(owner, box->windowFlags());
    }
    switch (result.outcome) {
    case Outcome::updateAvailable: {
        box->setIcon(QMessageBox::Information);
        box->setText(availableTitle());
        box->setInformativeText(availableText(result.version, m_updater.versionString()));
        QPushButton *open = box->addButton(openPageButtonText(), QMessageBox::AcceptRole);
        open->setObjectName(u"updateAlert.openPage"_s);
        box->addButton(u"Later"_s, QMessageBox::RejectRole);
        box->setDefaultButton(open);
        // The page was checked for https when the feed was read.
        connect(open, &QPushButton::clicked, box, [page = result.page] { OpenRouterConnectCoordinator::openInBrowser(page); });
        break;
    }
    case Outcome::upToDate:
        box->setIcon(QMessageBox::Information);
        box->setText(u"You're up to date!"_s);
        box->setInformativeText(u"pellox %1 is the newest version available."_s.arg(result.version));
        box->addButton(QMessageBox::Ok);
        break;
    case Outcome::failed:
        box->setIcon(QMessageBox::Warning);
        box->setText(u"Update check failed"_s);
        box->setInformativeText(result.reason);
        box->addButton(QMessageBox::Ok);
        break;
    }
    // Returns at once, so the box must outlive this call: hence the heap allocation.
    box->open();
}

} // namespace pellox
