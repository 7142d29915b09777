/*
 * Supplies the PrintTo overloads that GoogleTest finds by argument-dependent lookup, so they must
 * stay in the printed types' own namespace and be visible to every test that compares those types.
 */
#pragma once

#include "NotebookKit/JSONValue.h"
#include "NotebookKit/Output.h"

#include <QJsonDocument>

#include <ostream>

// Readable failure messages: values print as their JSON text.
namespace pellox {

inline void PrintTo(const JSONValue &value, std::ostream *os)
{
    *os << value.encode().toStdString();
}

inline void PrintTo(const MimeBundle &bundle, std::ostream *os)
{
    *os << QJsonDocument(bundle.toJson()).toJson(QJsonDocument::Compact).toStdString();
}

inline void PrintTo(const Output &output, std::ostream *os)
{
    *os << QJsonDocument(output.toJson()).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace pellox
