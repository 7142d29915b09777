/*
 * Opens a shared library at the first symbol lookup, keeps its handle for later ones, and turns a
 * failed open or lookup into LibraryUnavailable.
 */
#include "Support/OnDemandLibrary.h"

#include <dlfcn.h>

namespace pellox {

void *OnDemandLibrary::address(const char *symbol)
{
    if (!m_handle) {
        // RTLD_LOCAL: its symbols serve only the calls made through this object.
        m_handle = ::dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
        // The handle stays null after a failure, so the next call tries to open the library again.
        if (!m_handle) {
            const char *reason = ::dlerror();
            throw LibraryUnavailable(QStringLiteral("The library %1 could not be loaded: %2")
                                         .arg(QString::fromUtf8(m_soname), QString::fromUtf8(reason ? reason : "")));
        }
    }
    ::dlerror();
    void *found = ::dlsym(m_handle, symbol);
    // A symbol whose address is null counts as missing too.
    if (!found) {
        throw LibraryUnavailable(QStringLiteral("The library %1 has no %2")
                                     .arg(QString::fromUtf8(m_soname), QString::fromUtf8(symbol)));
    }
    return found;
}

} // namespace pellox
