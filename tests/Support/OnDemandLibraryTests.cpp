/*
 * Checks that OnDemandLibrary maps its library at the first bind and not on construction, and that
 * a failed bind throws LibraryUnavailable, names what was missing and leaves the object usable.
 */
#include "Support/OnDemandLibrary.h"

#include "support/MappedLibraries.h"
#include "support/OwnProcess.h"

#include <gtest/gtest.h>

namespace pellox {
namespace {

using namespace Qt::StringLiterals;

// Nothing of this test program loads XTest: what maps it here is the first bind.
TEST(OnDemandLibrary, OpensTheLibraryAtTheFirstBind)
{
    // On false the test ends here without checking anything. Mappings belong to the whole process,
    // so the "before any use" check needs one where nothing has bound libXtst yet.
    if (!test::freshProcessOrRerun())
        return;
    OnDemandLibrary library("libXtst.so.6");
    EXPECT_TRUE(test::mappedLibraries("/libXtst.so").isEmpty()) << "mapped before any use";
    int (*query)(void *, int *, int *, int *, int *) = nullptr;
    library.bind(query, "XTestQueryExtension");
    EXPECT_NE(query, nullptr);
    EXPECT_FALSE(test::mappedLibraries("/libXtst.so").isEmpty()) << "not mapped by its first bind";
}

TEST(OnDemandLibrary, AMissingLibraryOrFunctionIsAnErrorNamingIt)
{
    struct Case {
        const char *soname;
        const char *symbol;
        QString named;
    };
    // The first row fails on the library, the second on a function in a library that exists; the
    // message must name whichever is missing.
    const Case cases[] = {
        {"libpellox-absent.so.1", "anything", u"libpellox-absent.so.1"_s},
        {"libz.so.1", "pellox_absent_function", u"pellox_absent_function"_s},
    };
    for (const Case &c : cases) {
        OnDemandLibrary library(c.soname);
        void (*function)() = nullptr;
        // Caught by hand, not with EXPECT_THROW, because the description is examined too.
        try {
            library.bind(function, c.symbol);
            ADD_FAILURE() << c.soname << " " << c.symbol << ": no error";
        } catch (const LibraryUnavailable &error) {
            EXPECT_TRUE(error.description().contains(c.named)) << error.description().toStdString();
            EXPECT_EQ(function, nullptr);
        }
    }
    // A library that is there still serves its functions after a failed bind.
    OnDemandLibrary zlib("libz.so.1");
    const char *(*zlibVersion)() = nullptr;
    EXPECT_THROW(zlib.bind(zlibVersion, "pellox_absent_function"), LibraryUnavailable);
    zlib.bind(zlibVersion, "zlibVersion");
    ASSERT_NE(zlibVersion, nullptr);
    // Calling through the pointer proves that it is the real function: a version such as "1.2.3"
    // gives "1" before the first dot.
    EXPECT_EQ(QString::fromLatin1(zlibVersion()).section(u'.', 0, 0), u"1"_s);
}

} // namespace
} // namespace pellox
