#pragma once

#include <QByteArray>

// The Python program that drives Chromium for a BrowserSession, compiled in
// from browser_driver.py.
namespace pellox::BrowserDriverScript {

QByteArray source();

} // namespace pellox::BrowserDriverScript
