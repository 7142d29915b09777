#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellox {

// Where the agents' programs are looked for, and the environment their child
// processes get.
struct ExternalAgentEnv {
    QStringList searchPaths{}; // in lookup order

    // The usual install folders, always on the search list and the children's PATH.
    static const QStringList &extraPaths();
    // The environment used everywhere: defaultSearchPaths(), computed once.
    static const ExternalAgentEnv &live();

    // The absolute path of the first executable file `name` in searchPaths.
    std::optional<QString> find(const QString &name) const;
    // The application's environment with augmentedPATH() and HOME set.
    QMap<QString, QString> childEnv() const;
    // HOME when set (even empty), else the user's home as the system records it.
    QString homeDirectory() const;
    // extraPaths() then the application's PATH, without repeats.
    QString augmentedPATH() const;

    static QStringList dedup(const QStringList &paths);
    // extraPaths(), ~/.local/bin, npm's global prefix, the Node version
    // managers' folders, then the application's PATH.
    static QStringList defaultSearchPaths();
};

} // namespace pellox
