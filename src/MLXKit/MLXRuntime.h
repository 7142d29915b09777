#pragma once

#include "MLXKit/ModelContainer.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace pellox {

// The process-wide holder of the one loaded on-device model. The engine that
// loads models is the built-in CpuEngine unless another is plugged in with
// setModelFactory(); without one, loading fails with
// RuntimeError::noEngine(). Used on one thread (the GUI thread),
// whose event loop serialises its calls.
//
// Loads never overlap: a request for the folder being loaded waits for that
// load and shares its result, and a request for another folder waits for it
// to end, then drops the loaded model before loading its own, so the process
// never holds two copies of the weights.
class MLXRuntime {
public:
    static MLXRuntime &shared();

    void setModelFactory(std::shared_ptr<const ModelFactory> factory);
    bool hasEngine() const { return m_factory != nullptr; }

    // The loaded model of `directory`, loading it when another one (or none)
    // is loaded. Throws the engine's failure; nothing stays loaded then.
    QCoro::Task<std::shared_ptr<ModelContainer>> container(QString directory);

    // The folder of the loaded model, if any.
    std::optional<QString> loadedDirectory() const;
    // Lets go of the loaded model.
    void unload();

private:
    struct Cached {
        QString directory;
        std::shared_ptr<ModelContainer> container;
    };
    struct Load;

    MLXRuntime();

    std::shared_ptr<const ModelFactory> m_factory;
    std::optional<Cached> m_cached;
    std::shared_ptr<Load> m_loading;
};

} // namespace pellox
