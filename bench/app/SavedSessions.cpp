// Writes saved sessions for the start-up benchmark (app-start.sh) into a
// sessions folder, as the application stores them: the small sessions most
// of a long list holds, the same ones the store's benchmarks use, or with a
// message count, sessions of that many messages of a working session.
//   pellox-bench-saved-sessions <folder> <count> [messages]
#include "GeneratedSession.h"

#include "SessionStore/FileStore.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool isNumber = false;
    const int count = arguments.value(2).toInt(&isNumber);
    bool isMessages = arguments.size() == 3;
    const int messages = isMessages ? 0 : arguments.value(3).toInt(&isMessages);
    if (arguments.size() < 3 || arguments.size() > 4 || !isNumber || count < 0 || !isMessages || messages < 0) {
        std::fprintf(stderr, "usage: pellox-bench-saved-sessions <folder> <count> [messages]\n");
        return 2;
    }
    const pellox::FileStore store({.directory = arguments.at(1)});
    for (int i = 0; i < count; ++i)
        store.save(messages > 0 ? pellox::bench::workedSession(i, messages) : pellox::bench::smallSession(i));
    return 0;
}
