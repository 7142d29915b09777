#pragma once

#include <QUrl>
#include <QWebEngineView>

namespace pellox {

// A web view on the rich-output profile that shows one generated page at a
// time through the page scheme. It holds its page in the scheme's store while
// it shows it, so the page stays served for reloads and goes with the last view.
// The page follows the window's scheme without loading again (PageScheme).
class PageView final : public QWebEngineView
{
    Q_OBJECT

public:
    explicit PageView(QWidget *parent = nullptr);
    ~PageView() override;

    // Shows `html`; the same text as now reloads nothing.
    void showHTML(const QString &html);

    QUrl pageUrl() const { return m_url; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QUrl m_url;
};

} // namespace pellox
