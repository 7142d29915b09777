#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QVariantAnimation;

namespace pellox {

// The card both banners sit on: the window colour at 92 % (no blur on this
// platform), a rounded outline faintly in the banner's accent, a soft shadow
// under it, content padded 14 points across and 10 down, at most 520 wide.
class BannerCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 520;
    static constexpr int shadow = 6;

    BannerCard(const QString &name, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    // The accent of the outline.
    virtual QColor accent() const = 0;
    // Icon and colours in the current scheme.
    virtual void restyle() = 0;
    // Styles the card the first time it is given something to show; after
    // that it follows each palette change. A card never filled is never
    // shown, so the window's start draws no icon for it.
    void styleOnFill();

private:
    bool m_styled = false;
};

// One notice of the workspace with its first web address taken out of the
// text and offered as a link; the dismiss button calls `dismiss`.
class NoticeBanner : public BannerCard
{
    Q_OBJECT
public:
    NoticeBanner(std::function<void()> dismiss, QWidget *parent);
    void setMessage(const QString &message);
    const QString &message() const { return m_message; }

protected:
    QColor accent() const override;
    void restyle() override;

private:
    std::function<void()> m_dismiss;
    QString m_message;
    std::optional<QUrl> m_url;
    QLabel *m_icon = nullptr;
    QLabel *m_text = nullptr;
    QToolButton *m_link = nullptr;
    QToolButton *m_close = nullptr;
};

// A folder that cannot hold a list's files, over that list: a red triangle,
// the title, and the reason with what it means. Shown while `setProblem`
// holds one, hidden otherwise.
class FolderProblemBanner : public BannerCard
{
    Q_OBJECT
public:
    FolderProblemBanner(const QString &name, const QString &title, QWidget *parent);
    void setProblem(const std::optional<QString> &reason);
    QString text() const;

protected:
    QColor accent() const override;
    void restyle() override;

private:
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_text = nullptr;
};

// The low balance of the router account with a button to its credits page
// (none when the page's address did not parse); no dismiss button.
class LowCreditBanner : public BannerCard
{
    Q_OBJECT
public:
    explicit LowCreditBanner(QWidget *parent);
    void setBalance(double balance, const std::optional<QUrl> &topUpURL);

protected:
    QColor accent() const override;
    void restyle() override;

private:
    std::optional<QUrl> m_topUpURL;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_text = nullptr;
    QToolButton *m_topUp = nullptr;
};

// The stack over the bottom of a window's content, centred, 16 points from
// the bottom edge: the low-credit banner above the notice. A banner enters
// from (and leaves to) the bottom edge while fading, on a spring of response
// 0.35 s and damping 0.825 (its motion is "<card name>Motion"); with animations
// off or the window hidden it simply appears and goes. The banners are
// children of the host, so the rest of the window keeps its clicks.
class BannerOverlay : public QObject
{
    Q_OBJECT
public:
    BannerOverlay(std::function<void()> dismissNotice, QWidget *host);

    void setBanners(std::optional<double> lowBalance, std::optional<QUrl> topUpURL, std::optional<QString> notice);
    LowCreditBanner *lowCreditBanner() const { return m_lowCredit; }
    // The strip at the bottom of the host that the banners shown (or on their
    // way in) take: the host keeps its content out of it, so a banner that
    // stays for the whole session never covers the composer. 0 without one.
    int room() const;
    NoticeBanner *noticeBanner() const { return m_notice; }

Q_SIGNALS:
    void roomChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Slot {
        BannerCard *card = nullptr;
        bool wanted = false;
        qreal shown = 0; // 0 out of view, 1 in place
        QVariantAnimation *animation = nullptr;
    };
    void animate(Slot &slot, bool wanted);
    void place();
    int cardWidth() const;
    static int cardHeight(const BannerCard &card, int width);

    QWidget *m_host;
    int m_room = 0;
    LowCreditBanner *m_lowCredit;
    NoticeBanner *m_notice;
    Slot m_slots[2];
};

} // namespace pellox
