#pragma once

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace pellox {

namespace Kit {
class ContentUnavailableView;
}

// One image file scaled to fit, keeping its aspect ratio. The file is decoded
// once, off the GUI thread (the caller builds a new view for each version),
// and scaled when painted. A format no installed image plugin reads shows
// "Can't display image".
class ImageFileView final : public QWidget
{
    Q_OBJECT

public:
    explicit ImageFileView(const QUrl &url, QWidget *parent = nullptr);

    bool isDecoded() const { return m_done; }
    const QImage &image() const { return m_image; }

Q_SIGNALS:
    void decoded();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static QCoro::Task<> decode(QPointer<ImageFileView> self, QString path);

    QUrl m_url;
    QImage m_image;
    bool m_done = false;
    Kit::ContentUnavailableView *m_failed = nullptr;
};

} // namespace pellox
