#include "BrowserKit/BrowserSession.h"

using namespace Qt::Literals::StringLiterals;

namespace pellox {

struct BrowserSession::State {
    URLPolicy policy{true};
    bool headless = true;
};

BrowserSession::BrowserSession(QString, QStringList, QString, bool headless, std::optional<QString>, std::optional<int>)
    : m_state(std::make_shared<State>())
{
    m_state->headless = headless;
}

BrowserSession::~BrowserSession() = default;

void BrowserSession::setPolicy(URLPolicy policy) { m_state->policy = std::move(policy); }
bool BrowserSession::isRunning() const { return false; }
bool BrowserSession::isHeadless() const { return m_state->headless; }

QCoro::Task<QJsonObject> BrowserSession::open(QString url)
{
    QJsonObject args;
    args.insert(u"url"_s, url);
    QJsonObject answer = co_await request(u"open"_s, std::move(args));
    co_return answer;
}

QCoro::Task<QJsonObject> BrowserSession::request(QString op, QJsonObject args)
{
    Q_UNUSED(args);
    throw BrowserError(u"not yet: "_s + op);
    co_return QJsonObject{};
}

QCoro::Task<> BrowserSession::shutdown() { co_return; }

} // namespace pellox
