#include "CommandRunner.h"

#include "TQLog.h"
#include "alerts/AlertPresenter.h"
#include "log/SystemLog.h"
#include "thread/MainThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace CommandRunner {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("TQServer", text);
}

const QString kProduct = QStringLiteral("Tamarack");

} // namespace

FailureText failureTextForErrorOutput(const QString &errorOutput, const QString &doc)
{
    FailureText text;
    if (errorOutput.contains(QLatin1String("(error 31)"))) {
        text.message = doc.isEmpty() ? tr("%1 was unable to open this document.").arg(kProduct)
                                     : tr("%1 was unable to open %2.").arg(kProduct, doc);
        text.informative = tr("Possible reasons for this error are:\n\n"
                              "\u2022 The application associated with this document has been deleted\n"
                              "\u2022 The application associated with this document is not in the default bottle\n");
    } else if (errorOutput.contains(QLatin1String("No such file or directory"))) {
        text.message = doc.isEmpty() ? tr("%1 was unable to start this application.").arg(kProduct)
                                     : tr("%1 was unable to start %2.").arg(kProduct, doc);
        text.informative = tr("Probably it has been uninstalled or its bottle has been deleted.\n");
    }
    return text;
}

void forkExecCommandWithArgs(const QString &commandLine, const QVariantMap &args)
{
    TQ_ASSERT_MAIN_THREAD();
    const QString doc = args.value(QStringLiteral("doc")).toString();
    QString workdir = args.value(QStringLiteral("workdir")).toString();
    if (workdir.isEmpty() || !QFileInfo(workdir).isDir())
        workdir = QDir::homePath();
    TQLog("Running command: %s\n", qPrintable(commandLine));

    auto *task = new QProcess(QCoreApplication::instance());
    task->setProgram(QStringLiteral("/bin/sh"));
    task->setArguments({QStringLiteral("-c"), commandLine});
    task->setWorkingDirectory(workdir);
    task->setStandardInputFile(QProcess::nullDevice());
    task->setStandardOutputFile(QProcess::nullDevice());
    task->setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(task, &QProcess::finished, task, [task, doc](int, QProcess::ExitStatus) {
        const QString errorOutput = QString::fromUtf8(task->readAllStandardError());
        task->deleteLater();
        if (errorOutput.isEmpty())
            return;
        TQSystemLog("Task error output: %s\n", qPrintable(errorOutput));
        const FailureText text = failureTextForErrorOutput(errorOutput, doc);
        if (text.message.isEmpty())
            return;
        tq::Alert alert;
        alert.messageText = text.message;
        alert.informativeText = text.informative;
        alert.buttons = {tr("OK")};
        tq::AlertPresenter::current().runModal(alert);
    });
    QObject::connect(task, &QProcess::errorOccurred, task, [task, commandLine](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        TQSystemLog("Exception when launching task: %s\n    for command: %s\n",
                    qPrintable(task->errorString()), qPrintable(commandLine));
        task->deleteLater();
        tq::Alert alert;
        alert.messageText = tr("%1 could not open the document or program.").arg(kProduct);
        alert.informativeText = tr("An error occurred when attempting to launch a new task.");
        alert.buttons = {tr("OK")};
        tq::AlertPresenter::current().runModal(alert);
    });
    task->start();
}

} // namespace CommandRunner
