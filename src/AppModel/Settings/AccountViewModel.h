#pragma once

#include "BackendKit/BackendClient.h"
#include "BackendKit/DTOs.h"
#include "BackendKit/TokenStore.h"

#include <QCoroTask>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

namespace pellox {

// The session-token store the account client reads inside each exchange:
// the token held in memory (read once, off the GUI thread, at `load`) and
// every change written through to `backing` on one worker thread, in order.
// So no keyring call runs on the GUI thread.
class OffThreadTokenStore final : public TokenStore
{
public:
    // `backing` none: the keyring's KeychainTokenStore.
    explicit OffThreadTokenStore(std::shared_ptr<TokenStore> backing = {});

    // Reads the backing store off the GUI thread; the answer is also kept.
    QCoro::Task<std::optional<QString>> load();
    bool loaded() const;

    std::optional<QString> token() const override;
    void setToken(const std::optional<QString> &token) override;

    // Waits for the writes started so far (tests, and an orderly exit).
    static void waitForWrites();

private:
    std::shared_ptr<TokenStore> m_backing;
    mutable QMutex m_lock;
    std::optional<QString> m_token;
    bool m_loaded = false;
};

struct AccountContext;

// The account pane's state and its actions against the account service.
// Fields change on the GUI thread only and `changed` follows. Each action's
// task shares the fields (`State`) with the view model, so a pane discarded
// while one runs lets it finish with its keyring and settings effects.
class AccountViewModel : public QObject
{
    Q_OBJECT
public:
    struct State {
        // The first read of the stored token has answered; before it the
        // pane shows neither signed-in nor signed-out.
        bool tokenRead = false;
        bool signedIn = false;
        std::optional<QString> email;
        double grantedUSD = 0;
        std::optional<double> remainingUSD;
        std::optional<double> keyUsage;
        std::optional<double> keyLimit;
        bool hasOpenRouterKey = false;
        std::optional<QString> keyProvider;
        std::optional<SubscriptionDTO> subscription;
        QList<LedgerEntryDTO> ledger;
        QString status;
        bool isBusy = false;
        // The keyring did not take the last managed key handed to it.
        bool keyRefused = false;
    };

    // `tokens` none: the keyring's store behind an OffThreadTokenStore.
    explicit AccountViewModel(QObject *parent = nullptr, std::shared_ptr<OffThreadTokenStore> tokens = {});
    ~AccountViewModel() override;

    const State &state() const { return *m_state; }
    const BackendClient &client() const { return m_client; }

    void signIn();
    void refresh();
    void rotateKey();
    void buyCredits(double amountUSD);
    void subscribe(SubscriptionTier tier);
    void manageSubscription();
    // At once, outside the run wrapper: clears the session token and the
    // account's fields; the managed key and the default back-end stay.
    void signOut();

    // Texts of the pane that the view model decides.
    static QString keyRefusedStatus();
    static QString rotatedStatus();
    static QString fallbackURL();

Q_SIGNALS:
    void changed();

private:
    friend struct AccountRun;
    using Operation = QCoro::Task<> (*)(AccountContext context);
    void run(const QString &label, Operation operation, double amountUSD = 0,
             SubscriptionTier tier = SubscriptionTier::ten);

    std::shared_ptr<State> m_state;
    std::shared_ptr<OffThreadTokenStore> m_tokens;
    BackendClient m_client;
};

// What an operation's task works with: copies of the client and the shared
// fields, and the view model while it lives (only for announcing changes).
struct AccountContext {
    QPointer<AccountViewModel> owner;
    std::shared_ptr<AccountViewModel::State> state;
    BackendClient client;
    double amountUSD = 0;
    SubscriptionTier tier = SubscriptionTier::ten;

    void announce() const;
};

} // namespace pellox
