#pragma once

#include "AppUI/Kit/Painters.h"

#include "AppModel/Boards/BoardsViewModel.h"
#include "AppUI/CardDetail/CardChips.h"
#include "BoardKit/CardAttachment.h"

#include <QCoroTask>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class QFileDialog;
class QMimeData;
class QLabel;
class QToolButton;

namespace pellox {

namespace Kit {
class FlowLayout;
}

// The card sheet's own chip, beside the composer's attachment chips.
namespace CardDetail {

// One attachment of a card: a preview (the image's thumbnail once made, else
// a symbol), its name and size, and a remove button. The chip places and
// paints the preview and the texts itself: a card holds many attachments, and
// a label for each part would be laid out and painted on its own. A click opens the file
// with its default application; the context menu opens it, shows it in the
// file manager or removes it. Without a file location (no board store, or a
// stored name that would leave the card's folder) only Remove is offered.
class AttachmentChip : public QWidget
{
    Q_OBJECT
public:
    AttachmentChip(const CardAttachment &attachment, std::optional<QString> fileURL, std::function<void()> onRemove,
                   QWidget *parent = nullptr);

    const CardAttachment &attachment() const { return m_attachment; }
    const std::optional<QString> &fileURL() const { return m_fileURL; }
    bool hasThumbnail() const { return !m_thumbnail.isNull(); }
    QToolButton *removeButton() const { return m_remove; }
    // The context menu's entries for this chip.
    QStringList menuEntries() const;
    // The name as shown, cut in the middle to one line.
    const QString &shownName() const { return m_shownName; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // The thumbnail is in place, or none could be made.
    void thumbnailLoaded();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    static QCoro::Task<> loadThumbnail(QPointer<AttachmentChip> self, QString path);
    void open() const;
    void restyle();
    // Where the parts go, as a row of preview, texts and button lays them out.
    struct Parts {
        QRect preview;
        QRect name;
        QRect size;
        QRect remove;
        QSize whole;
    };
    // Measured once: the texts and fonts never change, and measuring shapes
    // the text again on every layout pass and paint.
    const Parts &parts() const;

    CardAttachment m_attachment;
    std::optional<QString> m_fileURL;
    std::function<void()> m_onRemove;
    QPixmap m_thumbnail;
    QPixmap m_preview;
    QString m_shownName;
    QString m_sizeText;
    QFont m_nameFont;
    QFont m_sizeFont;
    ChipButton *m_remove = nullptr;
    mutable std::optional<Parts> m_parts;
    Kit::LineText m_nameLine;
    Kit::LineText m_sizeLine;
};

} // namespace CardDetail

// The card sheet's attachments block: a header with the count and "Attach…",
// the chips (or a hint), and a drop target for files. "Attach…" opens a file
// dialog for several files of any kind; a drop attaches the local files of
// its URL list and is refused when it holds none. Chips are kept per
// attachment across refreshes, so each makes its thumbnail once.
class CardAttachmentsSection : public QWidget
{
    Q_OBJECT
public:
    CardAttachmentsSection(BoardsViewModel &boards, QUuid cardID, QWidget *parent = nullptr);

    void refresh(const BoardsViewModel::CardPlace &place);

    QToolButton *attachButton() const { return m_attach; }
    // The file dialog, window-modal; files chosen there are attached.
    QFileDialog *openAttachImporter();
    bool showsAttachImporter() const { return !m_importer.isNull(); }
    QList<CardDetail::AttachmentChip *> chips() const;
    QLabel *hint() const { return m_hint; }
    // Whether a drop of this data would be taken.
    static QList<QUrl> localFiles(const QMimeData *mime);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void attach(QList<QUrl> urls);

    BoardsViewModel &m_boards;
    QUuid m_cardID;
    QList<QUuid> m_shownIDs;
    QHash<QUuid, CardDetail::AttachmentChip *> m_chipByID;
    QLabel *m_count = nullptr;
    QToolButton *m_attach = nullptr;
    QWidget *m_chipArea = nullptr;
    Kit::FlowLayout *m_flow = nullptr;
    QLabel *m_hint = nullptr;
    QPointer<QFileDialog> m_importer;
};

} // namespace pellox
