#pragma once

#include "NotebookKit/Cell.h"
#include "NotebookKit/Notebook.h"
#include "Support/Error.h"

#include <QByteArray>
#include <QString>

// Conversion between session notebooks and Jupyter notebook files (nbformat
// 4.5). Both directions lose information: the export flattens the cell kinds
// into Jupyter's code and markdown cells, the import keeps only code and
// markdown cells with their sources and text streams.
namespace pellox::IpynbInterop {

// A file that is JSON but not a notebook. Description: "malformed notebook: "
// followed by the detail ("missing cells").
class InteropError : public Error {
public:
    enum class Kind { malformed };

    static InteropError malformed(QString detail) { return InteropError(Kind::malformed, std::move(detail)); }

    Kind kind() const noexcept { return m_kind; }
    const QString &detail() const noexcept { return m_detail; }

private:
    InteropError(Kind kind, QString detail)
        : Error(QStringLiteral("malformed notebook: ") + detail), m_kind(kind), m_detail(std::move(detail)) {}

    Kind m_kind;
    QString m_detail;
};

// The bytes of an .ipynb file: UTF-8 JSON, indented, keys sorted. Every cell
// carries its id, which nbformat 4.5 requires. Interactive outputs are left
// out; numbers JSON cannot express are written as null; a bundle value under a
// type that is not JSON, other than a string or a list of strings, is written
// as its compact JSON text.
QByteArray exportNotebook(const Notebook &notebook);

// Reads any Jupyter notebook (with or without cell ids, nbformat 4 or 3) into
// a new notebook with fresh ids. Raw cells are left out; code cells take the
// notebook's kernel language (python when it names none). Throws DecodeError
// when the bytes are not JSON and InteropError::malformed("missing cells")
// when there is no array of cell objects under "cells" (or, in nbformat 3,
// under the worksheets); everything below that is read leniently.
Notebook importNotebook(const QByteArray &bytes);

// The markdown that stands for a `diff` cell in an export: the bold verb
// ("Created" or "Edited") and the path as inline code, then the new content
// in a fenced block when the cell has it, its fence longer than any run of
// backticks in the content.
QString diffMarkdown(const Cell &cell);

} // namespace pellox::IpynbInterop
