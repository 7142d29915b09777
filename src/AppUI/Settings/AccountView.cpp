/*
 * Shows the account pane as one form that rebuild() makes afresh from the view model's state. The
 * constructor connects the model's changed signal to rebuild() and calls it once itself, so the
 * first form and later ones take the same path. Clicks go straight to the model; no widget here
 * edits the state, so what the user sees next depends on the model reporting a change. Two flags
 * choose the sections: without tokenRead there is at most a status line, and credits,
 * subscription, key and activity also need signedIn.
 */
#include "AppUI/Settings/AccountView.h"

#include "AppModel/Settings/AccountViewModel.h"
#include "AppModel/Settings/AppleSignInCoordinator.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Spinner.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// A label and its value on one line; the value is plain text from the service.
QHBoxLayout *labelledRow(const QString &label, const QString &value, const QString &objectName)
{
    // The row is returned without a parent. The caller's addLayout() takes ownership of it and
    // gives its labels the form's widget as parent, so a row that is not added to a layout would
    // leak.
    auto *line = new QHBoxLayout;
    auto *title = new QLabel(label);
    // Keeps QLabel from guessing at rich text, so markup in a label would show as typed.
    title->setTextFormat(Qt::PlainText);
    line->addWidget(title);
    line->addStretch(1);
    auto *shown = new RoleLabel(value, Kit::TextStyle::body, ColorRole::secondary);
    shown->setObjectName(objectName);
    // Lets the user copy a value such as the e-mail address with the mouse.
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(shown);
    return line;
}

// Makes a button with no parent; adding it to a layout that belongs to a widget settles its
// ownership. Passing `enabled` here works because the form is rebuilt at each change: a button is
// not switched later, it is replaced.
QPushButton *button(const QString &text, const QString &objectName, bool enabled)
{
    auto *made = new QPushButton(text);
    made->setObjectName(objectName);
    made->setEnabled(enabled);
    return made;
}

// Picks the toString() overload for a subscription status, which the plan row joins to the tier's
// label.
QString statusWord(SubscriptionStatus status)
{
    return toString(status);
}

} // namespace

// A model passed without a parent is adopted, so it is deleted with the pane. One that has a
// parent stays with that parent and must outlive the pane, which keeps a plain pointer to it.
AccountView::AccountView(QWidget *parent, AccountViewModel *model)
    : QWidget(parent), m_model(model ? model : new AccountViewModel(this))
{
    setObjectName(u"accountPane"_s);
    if (model && !model->parent())
        model->setParent(this);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    // Connected before the first rebuild(), so a change that comes after construction is not
    // missed.
    connect(m_model, &AccountViewModel::changed, this, &AccountView::rebuild);
    rebuild();
}

// Two decimals and no thousands separator: 1234.5 gives "$1234.50". The minus of a negative number
// comes from the format itself and so stands after the dollar sign.
QString AccountView::money(double amountUSD)
{
    return QString::asprintf("$%.2f", amountUSD);
}

// Adds just the plus sign, since money() already writes a minus. Zero counts as a gain and reads
// "+$0.00".
QString AccountView::ledgerAmount(double deltaUSD)
{
    return deltaUSD >= 0 ? u"+"_s + money(deltaUSD) : money(deltaUSD);
}

// Replaces the whole form rather than updating widgets, so the sections can't disagree with one
// another about the state. The old form is put aside, a new one is filled from top to bottom, and
// the scroll position is carried over.
void AccountView::rebuild()
{
    const AccountViewModel::State &state = m_model->state();
    const bool busy = state.isBusy;
    int scrolled = 0;
    if (m_form) {
        // Read before the old form is let go; without it each change of the state would throw the
        // user back to the top.
        scrolled = m_form->verticalScrollBar()->value();
        // A button of the old form may be the one whose click led here.
        m_form->hide();
        // Taking the parent away also takes the form out of m_column, so the column holds one form
        // at a time. Deletion waits for the event loop, because a clicked button of this form may
        // still be on the call stack.
        m_form->setParent(nullptr);
        m_form->deleteLater();
    }
    auto *form = new SettingsForm;
    form->setObjectName(u"accountForm"_s);
    form->setAccessibleName(u"Account"_s);
    m_form = form;

    if (state.tokenRead) {
        QVBoxLayout *account = form->addSection(u"Account"_s, u"account.account"_s);
        if (!state.signedIn) {
            account->addWidget(caption(
                u"Sign in to get a managed OpenRouter key, buy credits, and manage your subscription."_s));
            // Needs both an idle model and a platform where the sign-in is available. When it is
            // not available, the caption below gives the reason for the disabled button.
            auto *signIn = button(u"Sign in with Apple"_s, u"account.signIn"_s,
                                  !busy && AppleSignInCoordinator::isAvailable());
            signIn->setIcon(Kit::symbolIcon(u"apple.logo"_s, Kit::color(ColorRole::primary, this)));
            connect(signIn, &QPushButton::clicked, m_model, &AccountViewModel::signIn);
            auto *line = new QHBoxLayout;
            line->addWidget(signIn);
            line->addStretch(1);
            account->addLayout(line);
            if (!AppleSignInCoordinator::isAvailable()) {
                RoleLabel *why = caption(AppleSignInCoordinator::unavailableReason());
                why->setObjectName(u"account.signInUnavailable"_s);
                account->addWidget(why);
            }
        } else {
            // A missing e-mail shows a dash, so the row keeps its place.
            account->addLayout(labelledRow(u"Signed in"_s, state.email.value_or(u"—"_s), u"account.email"_s));
            // Enabled even while the model is busy, unlike the other buttons of this pane.
            auto *signOut = button(u"Sign out"_s, u"account.signOut"_s, true);
            connect(signOut, &QPushButton::clicked, m_model, &AccountViewModel::signOut);
            auto *line = new QHBoxLayout;
            line->addWidget(signOut);
            line->addStretch(1);
            account->addLayout(line);
        }
    }

    if (state.tokenRead && state.signedIn) {
        QVBoxLayout *credits = form->addSection(u"Credits"_s, u"account.credits"_s);
        credits->addLayout(labelledRow(u"Granted"_s, money(state.grantedUSD), u"account.granted"_s));
        // An unknown remainder leaves the row out, rather than showing it as zero.
        if (state.remainingUSD)
            credits->addLayout(labelledRow(u"Remaining"_s, money(*state.remainingUSD), u"account.remaining"_s));
        auto *buy = new QHBoxLayout;
        buy->addWidget(caption(u"Buy credits"_s));
        buy->addStretch(1);
        for (const double amount : {10.0, 25.0, 50.0}) {
            // arg() writes a double in its shortest form, so 10.0 gives the name "account.buy.10"
            // while the text reads "$10.00".
            auto *each = button(money(amount), u"account.buy.%1"_s.arg(amount), !busy);
            // The amount is captured by value because the loop variable is gone by the time of the
            // click.
            connect(each, &QPushButton::clicked, m_model, [this, amount] { m_model->buyCredits(amount); });
            buy->addWidget(each);
        }
        credits->addLayout(buy);
        auto *refresh = button(u"Refresh"_s, u"account.refresh"_s, !busy);
        refresh->setIcon(Kit::symbolIcon(u"arrow.clockwise"_s, Kit::color(ColorRole::primary, this)));
        connect(refresh, &QPushButton::clicked, m_model, &AccountViewModel::refresh);
        auto *refreshLine = new QHBoxLayout;
        refreshLine->addWidget(refresh);
        refreshLine->addStretch(1);
        credits->addLayout(refreshLine);

        QVBoxLayout *subscription = form->addSection(u"Subscription"_s, u"account.subscription"_s);
        // Without a subscription the section offers one button for each tier; with one it shows
        // the plan and the way to manage it.
        if (!state.subscription) {
            subscription->addWidget(caption(u"No active subscription."_s));
            auto *tiers = new QHBoxLayout;
            for (const SubscriptionTier tier : SubscriptionTiers::allCases) {
                auto *each = button(SubscriptionTiers::label(tier),
                                    u"account.subscribe."_s + toString(tier), !busy);
                connect(each, &QPushButton::clicked, m_model, [this, tier] { m_model->subscribe(tier); });
                tiers->addWidget(each);
            }
            tiers->addStretch(1);
            subscription->addLayout(tiers);
        } else {
            subscription->addLayout(labelledRow(u"Plan"_s,
                                                SubscriptionTiers::label(state.subscription->tier) + u" · "_s +
                                                    statusWord(state.subscription->status),
                                                u"account.plan"_s));
            auto *manage = button(u"Manage subscription"_s, u"account.manage"_s, !busy);
            connect(manage, &QPushButton::clicked, m_model, &AccountViewModel::manageSubscription);
            auto *line = new QHBoxLayout;
            line->addWidget(manage);
            line->addStretch(1);
            subscription->addLayout(line);
        }

        // The provider changes the section's title alone; the rows below are the same for both.
        const bool gateway = state.keyProvider == u"vercel"_s;
        QVBoxLayout *key = form->addSection(gateway ? u"Vercel AI Gateway key"_s : u"OpenRouter key"_s,
                                            u"account.key"_s);
        if (state.hasOpenRouterKey) {
            // Usage is shown against its limit, so both values must be known.
            if (state.keyUsage && state.keyLimit)
                key->addLayout(labelledRow(u"Usage"_s, money(*state.keyUsage) + u" / "_s + money(*state.keyLimit),
                                           u"account.usage"_s));
            RoleLabel *where = caption(state.keyRefused
                                           ? AccountViewModel::keyRefusedStatus()
                                           : u"Your managed key is stored in your keyring and used automatically."_s);
            where->setObjectName(u"account.keyCaption"_s);
            // caption() has given the label its own role; a refused key overrides it so that the
            // text stands out as a warning.
            if (state.keyRefused)
                where->setRole(ColorRole::orange);
            key->addWidget(where);
            auto *rotate = button(u"Rotate key"_s, u"account.rotate"_s, !busy);
            connect(rotate, &QPushButton::clicked, m_model, &AccountViewModel::rotateKey);
            auto *line = new QHBoxLayout;
            line->addWidget(rotate);
            line->addStretch(1);
            key->addLayout(line);
        } else {
            RoleLabel *none = caption(u"No key yet — it's provisioned automatically on sign-in."_s);
            none->setObjectName(u"account.keyCaption"_s);
            key->addWidget(none);
        }

        if (!state.ledger.isEmpty()) {
            QVBoxLayout *activity = form->addSection(u"Activity"_s, u"account.activity"_s);
            const QFont amountFont = Kit::monospacedFont(Kit::TextStyle::callout);
            // Shows rows from the front of the ledger in the order the state holds them: of 35
            // entries, 0 to 19. The type is spelled out because size() and ledgerRows differ in
            // type, and std::min could not deduce one.
            for (qsizetype i = 0; i < std::min<qsizetype>(state.ledger.size(), ledgerRows); ++i) {
                const LedgerEntryDTO &entry = state.ledger.at(i);
                auto *row = new QWidget;
                row->setObjectName(u"account.ledgerRow"_s);
                auto *line = new QHBoxLayout(row);
                line->setContentsMargins(0, 0, 0, 0);
                auto *reason = new QLabel(LedgerReasons::label(entry.reason));
                reason->setTextFormat(Qt::PlainText);
                line->addWidget(reason);
                line->addStretch(1);
                // The colour uses the same test as ledgerAmount(), so a plus sign goes with green,
                // zero included.
                auto *amount = new RoleLabel(ledgerAmount(entry.deltaUSD), Kit::TextStyle::callout,
                                             entry.deltaUSD >= 0 ? ColorRole::green : ColorRole::secondary);
                amount->setObjectName(u"account.ledgerAmount"_s);
                amount->setFont(amountFont);
                line->addWidget(amount);
                activity->addWidget(row);
            }
        }
    }

    // Stands outside the signed-in test, so a message can show in any state. The spinner belongs
    // to this line: a busy model with an empty status shows none.
    if (!state.status.isEmpty()) {
        QVBoxLayout *statusRows = form->addSection(QString(), u"account.statusSection"_s);
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        if (busy)
            line->addWidget(new Kit::Spinner(nullptr, 12));
        RoleLabel *status = caption(state.status);
        status->setObjectName(u"account.status"_s);
        line->addWidget(status, 1);
        statusRows->addLayout(line);
    }
    // Called once all sections are in, and before the form is put on show.
    form->finish();
    m_column->addWidget(form);
    form->verticalScrollBar()->setValue(scrolled);
}

} // namespace pellox
