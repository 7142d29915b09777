#pragma once

#include "support/TempWorkspace.h"

#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace pellox::test {

// Runs a reference script of tests/MLXKit with `input` as JSON on stdin and
// returns its JSON output; fails the test when the program does not succeed.
inline QJsonDocument runReference(const QString &program, const QString &script, const QJsonDocument &input)
{
    QProcess process;
    process.start(program, {testData(QStringLiteral("../MLXKit/") + script)});
    if (!process.waitForStarted(30000)) {
        ADD_FAILURE() << "cannot start " << program.toStdString();
        return {};
    }
    process.write(input.toJson(QJsonDocument::Compact));
    process.closeWriteChannel();
    process.waitForFinished(120000);
    const QByteArray output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << script.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(output);
}

} // namespace pellox::test
