// TQTask: the process launcher of the product's programs, a thin owner of a QProcess.
//
// Every string argument reaches the child as its plain UTF-8 bytes (TQTaskSpecialString): no
// Unicode normalisation, so "Café" typed with a precomposed é names the same file the user
// typed. The task announces its own end once, with itself as the sender (didTerminate), on the
// thread that launched it; a caller on another thread may wait with waitUntilExit instead.
//
// The standard streams: the null device, or a descriptor the caller owns (a pipe's write end),
// which the child gets as its stream and this process keeps (the caller closes it after launch).
#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

class QProcess;

// A string argument whose file-system form is its plain UTF-8 bytes.
class TQTaskSpecialString
{
public:
    TQTaskSpecialString() = default;
    explicit TQTaskSpecialString(const QString &string) : m_string(string) {}
    QByteArray fileSystemRepresentation() const { return m_string.toUtf8(); }
    const QString &string() const { return m_string; }
    bool operator==(const TQTaskSpecialString &other) const { return m_string == other.m_string; }

private:
    QString m_string;
};
Q_DECLARE_METATYPE(TQTaskSpecialString)

class TQTask : public QObject
{
    Q_OBJECT
public:
    explicit TQTask(QObject *parent = nullptr);
    ~TQTask() override;

    // Each string element wrapped as a TQTaskSpecialString; other elements unchanged.
    static QVariantList argumentsWithStringsReplacedBySpecialStrings(const QVariantList &arguments);
    // A launched task, or nullptr (with the reason in *error) when it could not start.
    static TQTask *launchedTaskWithLaunchPathArguments(const QString &path, const QVariantList &arguments,
                                                       QString *error = nullptr);

    void setLaunchPath(const QString &path);
    QString launchPath() const;
    // Strings as special strings; numbers and other values as their text.
    void setArguments(const QVariantList &arguments);
    void setArguments(const QStringList &arguments);
    QStringList arguments() const;
    // The child's whole environment; never set: this process's environment at launch.
    void setEnvironment(const QMap<QString, QString> &environment);
    // Adds one variable to the child's environment (or replaces it).
    void setEnvironmentValue(const QString &name, const QString &value);
    void setCurrentDirectoryPath(const QString &path);
    // -1: the null device (the default for input and output); otherwise a descriptor of the
    // caller's that stays open in this process.
    void setStandardInputDescriptor(int fd) { m_stdinFd = fd; }
    void setStandardOutputDescriptor(int fd) { m_stdoutFd = fd; }
    void setStandardErrorDescriptor(int fd) { m_stderrFd = fd; }
    // The child leads a process group of its own.
    void setStartsProcessGroup(bool group) { m_processGroup = group; }

    // Starts the child; false with the reason in *error when it could not start.
    bool launch(QString *error = nullptr);
    void terminate();
    void interrupt();
    qint64 processIdentifier() const;
    bool isRunning() const;
    // The exit code, or the signal's number when a signal ended the child.
    int terminationStatus() const;
    bool terminatedBySignal() const;
    void waitUntilExit();

signals:
    // Once, when the child has ended.
    void didTerminate(TQTask *task);

private:
    QProcess *m_process;
    int m_stdinFd = -1;
    int m_stdoutFd = -1;
    int m_stderrFd = -1;
    bool m_processGroup = false;
    bool m_terminated = false;
};
