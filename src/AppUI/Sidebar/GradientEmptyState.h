#pragma once

#include "AppModel/Shell/ColorRole.h"

#include <QList>
#include <QString>
#include <QWidget>

namespace pellox {

// The shared empty state: a symbol (or the application's logo) on a soft
// gradient of the given colours, a title and a one-line message, centred.
class GradientEmptyState : public QWidget
{
    Q_OBJECT

public:
    GradientEmptyState(QString icon, QString title, QString message, QList<ColorRole> colors, bool useAppLogo,
                       QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString message() const { return m_message; }
    bool usesAppLogo() const { return m_useAppLogo; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    QString m_title;
    QString m_message;
    QList<ColorRole> m_colors;
    bool m_useAppLogo = false;
};

} // namespace pellox
