#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace pellox::Kit {

// An empty or failed state in place of content: a symbol, a title and a
// one-line description, centred, in the secondary colour. The texts are shown
// as plain text.
class ContentUnavailableView : public QWidget
{
    Q_OBJECT

public:
    explicit ContentUnavailableView(QWidget *parent = nullptr);
    ContentUnavailableView(const QString &title, const QString &symbol, const QString &description,
                           QWidget *parent = nullptr);

    void setContent(const QString &title, const QString &symbol, const QString &description);
    QString title() const;
    QString description() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void paintSymbol();

    QString m_symbol;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
};

} // namespace pellox::Kit
