#pragma once

#include "AppModel/Files/FileContentReader.h"

#include <QCoroTask>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QStackedWidget;
class QTextDocument;
class QToolButton;
class QVariantAnimation;

namespace pellox {

namespace Kit {
class ContentUnavailableView;
class Spinner;
} // namespace Kit

// The read-only text of a content view: numbered lines in a gutter, changed
// lines shaded green. It lays out only the lines on screen.
class NumberedTextView final : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit NumberedTextView(QWidget *parent = nullptr);

    // Takes over a document built elsewhere (its layout a plain-text one).
    void showDocument(QTextDocument *document);
    void setChangedLines(const QSet<qint64> &lines);
    int gutterWidth() const;
    // Centres the line (1-based) when the document has it, scrolling there
    // over 0.35 s ("centreScroll"); at once with animations off or the
    // window hidden.
    void centreOnLine(qint64 line);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class LineNumberGutter;
    void paintGutter(QPaintEvent *event);
    void placeGutter();

    QWidget *m_gutter = nullptr;
    QPointer<QTextDocument> m_shown; // the document this view took over last
    QSet<qint64> m_changed;
    QVariantAnimation *m_centre = nullptr;
};

// One workspace file shown read-only as numbered, coloured lines, with the
// lines the agent changed marked. It reads the file itself, off the GUI
// thread, and again for every new version; the document, colours included,
// is built there too and handed over whole. A slower older read that comes
// back after a newer one is dropped.
class FileContentView final : public QWidget
{
    Q_OBJECT

public:
    FileContentView(const QUrl &url, qint64 version, const QSet<qint64> &changedLines, bool showToolbar,
                    std::function<void()> onExpand = {}, QWidget *parent = nullptr);
    ~FileContentView() override;

    const QUrl &url() const { return m_url; }
    // A new version reads the file again; when it comes while the text is
    // shown and lines changed, the view scrolls to the first of them.
    void setVersion(qint64 version);
    void setChangedLines(const QSet<qint64> &lines);

    bool isLoaded() const { return m_loaded; }
    // A read is under way whose result is not shown yet.
    bool isReading() const { return m_applied != m_request; }
    const std::optional<QString> &note() const { return m_note; }
    qint64 byteCount() const { return m_byteCount; }
    NumberedTextView *textView() const { return m_text; }

Q_SIGNALS:
    // A load came back and is shown.
    void loaded();

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Built;
    static QCoro::Task<> loadIn(QPointer<FileContentView> self, quint64 request);
    void load();
    void apply(Built built, quint64 request);
    void readToolbar();

    QUrl m_url;
    qint64 m_version = 0;
    QSet<qint64> m_changed;
    std::function<void()> m_onExpand;

    bool m_loaded = false;
    std::optional<QString> m_note;
    qint64 m_byteCount = 0;
    quint64 m_request = 0;
    quint64 m_applied = 0;

    QWidget *m_toolbar = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_size = nullptr;
    QToolButton *m_changedLabel = nullptr;
    QStackedWidget *m_stack = nullptr;
    Kit::Spinner *m_spinner = nullptr;
    Kit::ContentUnavailableView *m_notice = nullptr;
    NumberedTextView *m_text = nullptr;
};

} // namespace pellox
