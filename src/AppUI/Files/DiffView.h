#pragma once

#include "AppModel/Shell/ColorScheme.h"
#include "ToolKit/ChangePreview.h"
#include "ToolKit/LineDiff.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <memory>

class QListView;

namespace pellox {

class DiffRowsModel;

// One file change as a compact line diff in a rounded box: a header naming the
// change with its added and removed counts, then the changed lines with a
// little context, long unchanged stretches folded into one row each. The rows
// are a list view (at most `maxHeight` tall, scrolling inside) whose delegate
// paints them; until the diff exists the box shows four loading bars.
//
// A diff of up to 50 lines is computed at once; a longer one through the
// shared diff cache, off the GUI thread. The view may be given another change
// (one view lent to many rows): the earlier result is dropped, and a late
// answer for it is ignored.
class DiffView : public QWidget
{
    Q_OBJECT
public:
    explicit DiffView(QWidget *parent = nullptr);
    DiffView(const ChangePreview &preview, int maxHeight,
             std::shared_ptr<const LineDiff::CachedDiff> precomputed = nullptr, QWidget *parent = nullptr);
    ~DiffView() override;

    // Shows a change; `precomputed`, when given, is shown and nothing is
    // computed. The same change again keeps what the view has.
    void setPreview(const ChangePreview &preview, std::shared_ptr<const LineDiff::CachedDiff> precomputed = nullptr);
    const ChangePreview &preview() const { return m_preview; }

    void setMaxHeight(int maxHeight);
    int maxHeight() const { return m_maxHeight; }

    // The diff shown; null while it is being computed.
    const std::shared_ptr<const LineDiff::CachedDiff> &diff() const;
    QListView *rowsView() const { return m_rows; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // The painting entry for delegates of rows that hold no live view: the box
    // filling `rect` with the header and the rows that fit (the loading bars
    // while `diff` is null).
    static void paint(QPainter &painter, const QRect &rect, const ChangePreview &preview,
                      const LineDiff::CachedDiff *diff, int maxHeight, ColorScheme scheme);
    // The height paint() needs at `width`.
    static int paintedHeight(int width, const LineDiff::CachedDiff *diff, int maxHeight);

Q_SIGNALS:
    // A diff is shown (also a precomputed one and one computed at once).
    void diffShown();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    static QCoro::Task<> fetch(QPointer<DiffView> view, quint64 generation, QString before, QString after);
    void showDiff(std::shared_ptr<const LineDiff::CachedDiff> diff);
    void layoutRows();

    ChangePreview m_preview;
    bool m_hasPreview = false;
    int m_maxHeight = 320;
    quint64 m_generation = 0;  // of the change shown; answers for an older one are dropped
    DiffRowsModel *m_model = nullptr;
    QListView *m_rows = nullptr;
};

} // namespace pellox
