#pragma once

#include "AppModel/Session/Attachment.h"

#include <QImage>
#include <QStringList>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QScrollArea;

namespace pellox {

// `attachmentThumb`: the attachment's thumbnail (`decoded`, read off the GUI
// thread) cropped to a rounded square of side `rect`'s width; without one,
// or while it is still being decoded, a document symbol on a faint square.
void paintAttachmentThumb(QPainter &painter, const QRectF &rect, const Attachment &attachment, const QImage &decoded,
                          const QWidget *widget);

// `attachmentChip`: thumbnail, name and a remove button on a capsule; the
// name and size as its help text.
class AttachmentChip : public QWidget
{
    Q_OBJECT
public:
    AttachmentChip(const Attachment &attachment, std::function<void()> onRemove, QWidget *parent = nullptr);
    const Attachment &attachment() const { return m_attachment; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Attachment m_attachment;
};

// A horizontally scrolling strip of chips without scroll indicators.
class ChipStrip : public QWidget
{
    Q_OBJECT
public:
    explicit ChipStrip(const QString &objectName, QWidget *parent = nullptr);
    // Replaces the chips; the strip shows only while it holds some.
    void setChips(const QList<QWidget *> &chips);
    QWidget *row() const { return m_row; }

private:
    QScrollArea *m_scroll = nullptr;
    QWidget *m_row = nullptr;
    QHBoxLayout *m_layout = nullptr;
};

} // namespace pellox
