#pragma once

#include <QString>

// The private Python environment that commands and the kernel share.
namespace pellox::KernelEnv {

// "pyenv" in the application's data folder; whether or not it exists.
QString venvDirectory();

// "bin/python3" inside it exists and is executable; checked on each call.
bool isProvisioned();

} // namespace pellox::KernelEnv
