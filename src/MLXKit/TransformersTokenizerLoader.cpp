#include "MLXKit/TransformersTokenizerLoader.h"

#include "MLXKit/TransformersTokenizerBridge.h"

#include <QCoroFuture>
#include <QtConcurrent>

namespace pellox {

namespace {

// Exceptions cross the thread inside the result, so that QFuture never has
// to carry them.
std::pair<std::shared_ptr<const Tokenizer>, std::exception_ptr> loadTokenizer(QString directory)
{
    try {
        return {std::make_shared<const Tokenizer>(Tokenizer::fromFolder(directory)), nullptr};
    } catch (...) {
        return {nullptr, std::current_exception()};
    }
}

} // namespace

QCoro::Task<std::shared_ptr<const RuntimeTokenizer>> TransformersTokenizerLoader::load(QString directory) const
{
    const auto loaded = co_await QtConcurrent::run(loadTokenizer, directory);
    if (loaded.second)
        std::rethrow_exception(loaded.second);
    co_return std::make_shared<const TransformersTokenizerBridge>(loaded.first);
}

} // namespace pellox
