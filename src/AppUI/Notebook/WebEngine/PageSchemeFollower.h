#pragma once

class QWebEngineView;

namespace pellox {

// Marks the documents of `view`'s page for the scheme of its window's
// palette: each document it makes from now on, every frame's too, as it is
// made (so it paints in that scheme from the start), and the one it shows now
// at once, which hands the scheme on to its frames. The web engine keeps the
// scheme it started with; our pages' rules answer to the marks (PageScheme).
void followWindowScheme(QWebEngineView &view);

} // namespace pellox
