#pragma once

#include "Support/Error.h"

namespace pellox {

// A shared library that a feature needs only once it is used (the keyring,
// accessibility, archives): opened at its first use rather than at start-up,
// where every linked library costs its loading and relocation before the
// first window. One per library, kept for the process's life.
class OnDemandLibrary {
public:
    // `soname` is the library's run-time name ("libarchive.so.13").
    explicit OnDemandLibrary(const char *soname) : m_soname(soname) {}
    OnDemandLibrary(const OnDemandLibrary &) = delete;
    OnDemandLibrary &operator=(const OnDemandLibrary &) = delete;

    // Fills `function` with the library's `symbol` (found in the library or
    // in those it loads), opening the library first if need be. Throws
    // LibraryUnavailable naming the library and the symbol.
    template <typename Function>
    void bind(Function &function, const char *symbol)
    {
        function = reinterpret_cast<Function>(address(symbol));
    }

private:
    void *address(const char *symbol);

    const char *m_soname;
    void *m_handle = nullptr;
};

// A library a feature needs could not be opened, or lacks a function.
class LibraryUnavailable : public Error {
public:
    using Error::Error;
};

} // namespace pellox
