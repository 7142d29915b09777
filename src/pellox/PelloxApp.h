#pragma once

#include <memory>

namespace pellox {

class PelloxApp
{
public:
    // On the running QApplication: settings, observers and the scenes; shows
    // the first main window. main() and the end-to-end tests both call it.
    static std::unique_ptr<PelloxApp> start();

    ~PelloxApp();

private:
    PelloxApp();
    struct Scenes;
    std::unique_ptr<Scenes> m_scenes;
};

} // namespace pellox
