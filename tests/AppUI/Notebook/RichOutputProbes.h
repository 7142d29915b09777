#pragma once

// What the rich-output web tests share: the probes of the tests' web module
// (tests/AppUI/Notebook/WebEngine), scripts evaluated in a page view, and
// the outputs of real cells made by the kernel's display code.
#include "KernelKit/PythonKernel.h"
#include "NotebookKit/Output.h"
#include "support/BuiltHelpers.h"
#include "support/Deadlines.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <functional>

namespace pellox::test {

using namespace Qt::StringLiterals;

// A sanitizer build starts Chromium and Python slowly on a busy machine.
inline constexpr int webDeadline = 120'000;
inline constexpr std::chrono::seconds kernelDeadline{120};

// The probes of the tests' web module (tests/AppUI/Notebook/WebEngine).
struct Probes {
    void (*install)(QWidget *) = nullptr;
    bool (*run)(QWidget *, bool, const QString *, int, QString *) = nullptr;

    static const Probes &load()
    {
        static const Probes probes = [] {
            Probes loaded;
            void *module = ::dlopen(pellox::test::testWebEngineModule().constData(), RTLD_NOW | RTLD_LOCAL);
            if (!module)
                return loaded;
            loaded.install = reinterpret_cast<decltype(install)>(::dlsym(module, "pellox_test_install_probes"));
            loaded.run = reinterpret_cast<decltype(run)>(::dlsym(module, "pellox_test_run_script"));
            return loaded;
        }();
        return probes;
    }
};

// What a script gives in the view's top frame, as JSON (null when none came).
inline QJsonValue evaluate(QWidget *view, const QString &script, bool probeWorld = true)
{
    QString json;
    if (!Probes::load().run(view, probeWorld, &script, webDeadline, &json))
        return QJsonValue::Undefined;
    return QJsonDocument::fromJson((u"["_s + json + u"]"_s).toUtf8()).array().at(0);
}

// Polls the script until `done` holds for its value or the deadline passes; gives the last value.
inline QJsonValue evaluateUntil(QWidget *view, const QString &script, const std::function<bool(const QJsonValue &)> &done)
{
    QJsonValue value;
    const bool reached = eventually([&] {
        value = evaluate(view, script);
        return done(value);
    }, std::chrono::milliseconds(webDeadline));
    EXPECT_TRUE(reached) << script.toStdString() << " gave " << QJsonDocument(QJsonArray{value}).toJson().toStdString();
    return value;
}

// The outputs of real cells, as the kernel's display code writes them: Debian's python3 with plotly,
// matplotlib and pandas.
inline QList<Output> kernelOutputs(const QStringList &cells)
{
    const QTemporaryDir dataHome; // no private environment: Debian's python3
    const test::ScopedEnv xdg("XDG_DATA_HOME", dataHome.path().toUtf8());
    const test::TempWorkspace ws;
    PythonKernel kernel(ws.root());
    QList<Output> outputs;
    for (const QString &cell : cells) {
        const ExecResult result = test::runTask(kernel.execute(cell), kernelDeadline);
        EXPECT_FALSE(result.isError) << result.stderrText.toStdString();
        for (const pellox::Display &display : result.displays)
            outputs << Output(MimeBundle{JSONValue::Object{{display.mime, JSONValue::string(display.data)}}});
    }
    test::runTask(kernel.shutdown(), kernelDeadline);
    return outputs;
}

inline const QString chartCell = u"import plotly.express as px\n"
                          "fig = px.bar(x=['apples', 'pears', 'plums'], y=[3, 1, 2], title='Fruit sold')\n"
                          "fig"_s;

// The frames' reports once every frame has reported.
inline QJsonObject frameReports(QWidget *view)
{
    const QJsonValue state = evaluateUntil(
        view, u"{frames: document.querySelectorAll('iframe').length, reports: window.pxProbes}"_s,
        [](const QJsonValue &value) {
            const int frames = value[u"frames"].toInt();
            return frames > 0 && value[u"reports"].toObject().size() == frames;
        });
    return state[u"reports"].toObject();
}

inline QJsonObject reportOf(const QJsonObject &reports, const QString &kind)
{
    for (const QJsonValue &report : reports) {
        if (report[u"kind"].toString() == kind)
            return report.toObject();
    }
    return {};
}

inline QString clickInChart(const QString &selector)
{
    return u"(document.querySelector('iframe.chartframe').contentWindow.postMessage({pxProbeClick: '"_s + selector
        + u"'}, '*'), true)"_s;
}


} // namespace pellox::test
