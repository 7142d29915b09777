#pragma once

#include "ModelKit/ModelInfo.h"

#include <QList>

// The models the system knows, compiled in. Each table is built once, on first
// use from any thread, and is immutable afterwards. The order of the rows is
// data: model choice breaks ties by it and every list handed out keeps it.
namespace pellox::ModelCatalog {

// Back-end openRouter.
const QList<ModelInfo> &cloud();
const QList<ModelInfo> &openai();
const QList<ModelInfo> &anthropic();
const QList<ModelInfo> &gemini();
const QList<ModelInfo> &gateway();

// The on-device model, offered under every back-end.
const ModelInfo &local();

// cloud, openai, anthropic, gemini, gateway, then local. Two deepseek ids stand
// both in cloud and in gateway; lookups by id see the cloud rows.
const QList<ModelInfo> &all();

} // namespace pellox::ModelCatalog
