#pragma once

#include "AppModel/Shell/AssetLookup.h"

#include <QWebEngineUrlSchemeHandler>

namespace pellox {

// Serves "pellox-asset://assets/<name>" to the web views: the two bundled
// scripts, each read once and then answered from memory; every other request
// fails. Lives on the GUI thread, where WebEngine calls it.
class AssetSchemeHandler final : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    // The one handler over the bundled scripts, made on first use and kept
    // for the life of the process (profiles hold it until their end).
    static AssetSchemeHandler &shared();

    static const QSet<QString> &allowed() { return AssetLookup::allowed(); }

    explicit AssetSchemeHandler(QString folder = AssetLookup::bundledFolder(), QObject *parent = nullptr);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    AssetLookup m_lookup;
};

} // namespace pellox
