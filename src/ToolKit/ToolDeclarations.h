#pragma once

#include "ToolKit/SafetyClass.h"

#include <QList>
#include <QString>

namespace pellox {

// The constant face of one tool: what the model is told (name, description,
// argument schema) and how the approval step treats it. The texts are the
// model's instructions and travel in every request exactly as written here.
struct ToolDeclaration {
    QString name;
    QString description;
    SafetyClass safetyClass = SafetyClass::gated;
    QString parametersJSONSchema;
    bool isEdit = false;

    friend bool operator==(const ToolDeclaration &, const ToolDeclaration &) = default;
};

// Declarations of the tools whose behaviour lives with the web, browser, desktop,
// kernel, data, plan, edit-log, question and image code. The file, search and
// shell tools declare themselves.
namespace ToolDeclarations {

const ToolDeclaration &analyzeImage();
const ToolDeclaration &askUser();
const ToolDeclaration &browse();
const ToolDeclaration &webFetch();
const ToolDeclaration &webSearch();
const ToolDeclaration &browser();
const ToolDeclaration &browserSession();
const ToolDeclaration &computer();
const ToolDeclaration &querySQL();
const ToolDeclaration &runCode();
const ToolDeclaration &installPackages();
const ToolDeclaration &semData();
const ToolDeclaration &todoWrite();
const ToolDeclaration &undoEdits();

// All of the above, in that order.
QList<ToolDeclaration> all();

} // namespace ToolDeclarations

} // namespace pellox
