/*
 * Decodes an image on a worker thread and paints it centred and scaled to fit. The constructor
 * starts decode(), which stores the result, shows the failure note if the image is null, and emits
 * decoded() in either case.
 */
#include "AppUI/Files/ImageFileView.h"

#include "AppUI/Kit/ContentUnavailableView.h"

#include <QCoroFuture>
#include <QImageReader>
#include <QPainter>
#include <QVBoxLayout>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace pellox {

ImageFileView::ImageFileView(const QUrl &url, QWidget *parent) : QWidget(parent), m_url(url)
{
    setObjectName(u"ImageFileView"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_failed = new Kit::ContentUnavailableView(u"Can't display image"_s, u"photo"_s,
                                               u"Use Show in File Manager to view it."_s, this);
    m_failed->setObjectName(u"imageFailed"_s);
    m_failed->hide();
    column->addWidget(m_failed);
    decode(this, url.toLocalFile());
}

// Static, with a guarded pointer and its own copy of the path, because the view may be deleted
// while the decoding runs.
QCoro::Task<> ImageFileView::decode(QPointer<ImageFileView> self, QString path)
{
    QImage image = co_await QtConcurrent::run([path] {
        QImageReader reader(path);
        // Applies the orientation stored in the file, such as that of a rotated photo.
        reader.setAutoTransform(true);
        return reader.read();
    });
    if (!self)
        co_return;
    self->m_image = std::move(image);
    self->m_done = true;
    self->m_failed->setVisible(self->m_image.isNull());
    self->update();
    Q_EMIT self->decoded();
}

void ImageFileView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    const QRectF frame = QRectF(rect()).adjusted(20, 20, -20, -20);
    if (frame.width() <= 0 || frame.height() <= 0)
        return;
    // A 400 by 200 image in a 240 by 240 view has a 200 by 200 frame, becomes 200 by 100, and is
    // drawn at (20, 70).
    QSizeF size = m_image.deviceIndependentSize();
    size.scale(frame.size(), Qt::KeepAspectRatio);
    const QRectF target(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2, size.width(),
                        size.height());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
}

} // namespace pellox
