#pragma once

#include "AppModel/Shell/ColorRole.h"

#include <QImage>
#include <QList>
#include <QWidget>
#include <optional>

namespace pellox {

// The placeholder of an empty pane: a large symbol filled with a gradient of
// `colors` (or the application's logo), a title and a message, centred over
// a faint radial glow of the first colour (the accent without colours).
class GradientEmptyState : public QWidget
{
    Q_OBJECT
public:
    GradientEmptyState(QString icon, QString title, QString message, QList<ColorRole> colors, bool useAppLogo,
                       QWidget *parent = nullptr);

    const QString &title() const { return m_title; }
    const QString &message() const { return m_message; }
    // Whether the logo shows: asked for, and the artwork could be read.
    bool showsLogo() const { return logo().has_value(); }
    // A test points the logo at other artwork (or none).
    void setLogo(std::optional<QImage> logo);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The artwork, read when first needed: most empty states are made hidden
    // and never shown.
    const std::optional<QImage> &logo() const;

    QString m_icon;
    QString m_title;
    QString m_message;
    QList<ColorRole> m_colors;
    bool m_useAppLogo = false;
    mutable bool m_logoRead = false;
    mutable std::optional<QImage> m_logo;
    // The logo at the picture's size for one device-pixel ratio: rescaling
    // the large artwork is the costly part of a paint.
    QImage m_scaledLogo;
    qreal m_scaledLogoRatio = 0;
};

} // namespace pellox
