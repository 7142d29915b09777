#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// What the main window's two bottom banners show.
namespace pellox::BannerPresenter {

// A notice split into its text and its first web address ("http://" or
// "https://", case-sensitive, up to the next white space, punctuation
// included). `text` is the message without every copy of the address as it
// was written, and the link is labelled with that same written form, so an
// address whose parsed form differs (a host in capitals, a non-ASCII path)
// is neither left in the text nor shown twice. No address, or one that does
// not parse: the whole message and no link.
struct NoticeParts {
    QString text;
    std::optional<QUrl> url;
    QString linkLabel;
    bool operator==(const NoticeParts &) const = default;
};
NoticeParts parts(const QString &message);

inline constexpr auto lowCreditTitle = "Low OpenRouter credits";
inline constexpr auto topUpLabel = "Top up credits";
// "Your account balance is down to $4.50. API requests may soon fail with a 402 error."
QString lowCreditText(double balance);

// The banner over the sessions list, the boards panel or the MCP servers
// pane while their folder cannot hold their files: "Sessions can't be saved"
// / "Boards can't be saved" / "MCP servers can't be saved", then the reason
// and what it means.
inline constexpr auto sessionsFolderTitle = "Sessions can't be saved";
inline constexpr auto boardsFolderTitle = "Boards can't be saved";
inline constexpr auto mcpFolderTitle = "MCP servers can't be saved";
// "<reason>. Nothing will be saved there until it is a folder you can write to."
QString folderProblemText(const QString &reason);

} // namespace pellox::BannerPresenter
