#pragma once

class QNetworkAccessManager;

namespace pellox {

// The calling thread's network manager, made on first use and kept for the
// life of the thread: QCoro 0.8 resumes an awaiting coroutine while a reply is
// still emitting, so a manager must outlive every reply it made. Redirects are
// not followed: callers that want them decide per hop.
QNetworkAccessManager &threadNetworkManager();

} // namespace pellox
