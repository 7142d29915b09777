#pragma once

class QNetworkAccessManager;

namespace pellox {

// The calling thread's network manager, made on first use and kept as long as
// the thread lives (the main thread's as long as the program): QCoro 0.8
// resumes an awaiting coroutine while the reply is still emitting, so a
// manager must outlive every reply it made. Requests set their own redirect,
// cookie and time-out attributes.
QNetworkAccessManager &threadNetworkManager();

} // namespace pellox
