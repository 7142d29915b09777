#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace pellox {

class AccountViewModel;
class SettingsForm;

// The Account pane: chooses what to show from its view model's fields and
// passes every action to it. The pane's view model is made when the pane is
// and goes with it; the form is drawn again at every change of the fields.
class AccountView : public QWidget
{
    Q_OBJECT
public:
    // `model` none: a view model of the application's keyring and settings.
    explicit AccountView(QWidget *parent = nullptr, AccountViewModel *model = nullptr);

    AccountViewModel &model() const { return *m_model; }

    // "$12.50"; a ledger amount: "+$10.00" from zero up, "$-5.00" below.
    static QString money(double amountUSD);
    static QString ledgerAmount(double deltaUSD);
    // The first rows of a ledger that the pane shows.
    static constexpr int ledgerRows = 20;

private:
    void rebuild();

    AccountViewModel *m_model;
    QVBoxLayout *m_column;
    QPointer<SettingsForm> m_form;
};

} // namespace pellox
