#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

class QLabel;

namespace pellox {

// A centred empty-state panel: a symbol on a soft gradient disc, a title and
// a message.
class GradientEmptyState : public QWidget
{
    Q_OBJECT
public:
    GradientEmptyState(const QString &icon, const QString &title, const QString &message, QList<QColor> colors,
                       bool useAppLogo, QWidget *parent = nullptr);

    QString title() const;
    QString message() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    QList<QColor> m_colors;
    bool m_useAppLogo;
    QLabel *m_title;
    QLabel *m_message;
    QWidget *m_disc;
};

} // namespace pellox
