// Writes saved sessions for the start-up benchmark (app-start.sh) into a
// sessions folder, as the application stores them: the small sessions most
// of a long list holds, the same ones the store's benchmarks use.
//   pellox-bench-saved-sessions <folder> <count>
#include "GeneratedSession.h"

#include "SessionStore/FileStore.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool isNumber = false;
    const int count = arguments.value(2).toInt(&isNumber);
    if (arguments.size() != 3 || !isNumber || count < 0) {
        std::fprintf(stderr, "usage: pellox-bench-saved-sessions <folder> <count>\n");
        return 2;
    }
    const pellox::FileStore store({.directory = arguments.at(1)});
    for (int i = 0; i < count; ++i)
        store.save(pellox::bench::smallSession(i));
    return 0;
}
