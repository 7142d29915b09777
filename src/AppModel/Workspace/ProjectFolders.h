#pragma once

#include <QString>

// Folders for new projects.
namespace pellox {

// A folder name made from a project name: lower case, every character that
// is not an ASCII letter or digit a hyphen, hyphen runs made one, hyphens
// trimmed from both ends; "project" when nothing is left.
QString slug(const QString &name);

// `parent`/slug(name), or, while something exists at that path, the same
// name followed by "-2", "-3" and so on: the first free one. Not created here.
QString uniqueFolder(const QString &name, const QString &parent);

} // namespace pellox
