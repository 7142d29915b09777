#pragma once

#include <QString>
#include <exception>

namespace pellox {

// Base of every module's failures. `description()` is the readable text the
// system shows and logs for the failure; `what()` gives the same text as UTF-8
// for generic handlers.
class Error : public std::exception {
public:
    explicit Error(QString description) : m_description(std::move(description)), m_utf8(m_description.toUtf8()) {}
    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

// A stored record or JSON text that could not be read.
class DecodeError : public Error {
public:
    using Error::Error;
};

// A file could not be read or written.
class IoError : public Error {
public:
    using Error::Error;
};

// Work stopped because its CancelToken fired or its consumer went away.
class CancelledError : public Error {
public:
    CancelledError() : Error(QStringLiteral("cancelled")) {}
};

// A wait gave up because its time ran out.
class TimedOutError : public Error {
public:
    explicit TimedOutError(QString description = QStringLiteral("timed out")) : Error(std::move(description)) {}
};

// The readable text of a caught failure: description() of ours, what() of any
// other exception.
inline QString describeError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error &e) {
        return e.description();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace pellox
