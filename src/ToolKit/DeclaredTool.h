#pragma once

#include "ToolKit/Tool.h"
#include "ToolKit/ToolDeclarations.h"

namespace pellox {

// The base of the tools whose face is one of ToolDeclarations: the name,
// description, safety class, schema and edit flag come from that declaration,
// which is made once for the program, so no call rebuilds it.
class DeclaredTool : public Tool {
public:
    QString name() const override { return m_declaration.name; }
    QString description() const override { return m_declaration.description; }
    SafetyClass safetyClass() const override { return m_declaration.safetyClass; }
    QString parametersJSONSchema() const override { return m_declaration.parametersJSONSchema; }
    bool isEdit() const override { return m_declaration.isEdit; }

    const ToolDeclaration &declaration() const { return m_declaration; }

protected:
    // `declaration` is one of ToolDeclarations' (they live as long as the program).
    explicit DeclaredTool(const ToolDeclaration &declaration) : m_declaration(declaration) {}

private:
    const ToolDeclaration &m_declaration;
};

} // namespace pellox
