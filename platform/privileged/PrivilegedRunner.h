// Work with administrator rights: a product tool run through the privileged launcher.
//
// The application's runner starts the launcher through pkexec (polkit asks for an
// administrator's password; the product's polkit action names only the launcher), or directly
// when the application already runs as root. Tests install a RecordingPrivilegedRunner, which
// records each call and runs the launcher without privileges (or answers a scripted result).
#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

namespace tq {

struct PrivilegedResult
{
    enum class Status {
        Finished,      // the launcher ran to its end (exitCode says how it went)
        NotAuthorized, // the authorization was refused or dismissed: nothing ran
        FailedToStart, // the launcher could not be started
    };
    Status status = Status::FailedToStart;
    int exitCode = -1;
    QByteArray output;      // standard output, read to its end
    QByteArray errorOutput; // standard error
    bool succeeded() const { return status == Status::Finished && exitCode == 0; }
};

class PrivilegedRunner
{
public:
    virtual ~PrivilegedRunner() = default;

    // Obtains the administrator authorization, asking the user where needed (main thread);
    // false when it was refused or cancelled.
    virtual bool obtainAuthorization() = 0;
    // Runs the launcher with the arguments and waits until its output has ended and it has
    // exited. Any thread but the main one (it blocks).
    virtual PrivilegedResult run(const QString &launcher, const QStringList &arguments) = 0;

    // The runner in use; setCurrent(nullptr) restores the application's.
    static PrivilegedRunner &current();
    static void setCurrent(PrivilegedRunner *runner);

protected:
    // Runs program with the arguments as a child and collects its result; pkexec's own
    // statuses 126 (dismissed) and 127 (not authorized) mean NotAuthorized when viaPkexec.
    static PrivilegedResult runProcess(const QString &program, const QStringList &arguments, bool viaPkexec);
};

// pkexec, or the launcher itself when this process is root.
class PkexecRunner : public PrivilegedRunner
{
public:
    // polkit asks for the password when the launcher starts (and keeps the authorization
    // for a short while); a dismissed request starts nothing.
    bool obtainAuthorization() override { return true; }
    PrivilegedResult run(const QString &launcher, const QStringList &arguments) override;
};

// For tests: records every call; runs the launcher as a plain child unless a result is queued.
class RecordingPrivilegedRunner : public PrivilegedRunner
{
public:
    struct Call
    {
        QString launcher;
        QStringList arguments;
    };

    RecordingPrivilegedRunner() : m_previous(&current()) { setCurrent(this); }
    ~RecordingPrivilegedRunner() override { setCurrent(m_previous == this ? nullptr : m_previous); }

    void setAuthorizes(bool authorizes) { m_authorizes = authorizes; }
    void queueResult(const PrivilegedResult &result);
    QList<Call> calls() const;
    int authorizationRequests() const;

    bool obtainAuthorization() override;
    PrivilegedResult run(const QString &launcher, const QStringList &arguments) override;

private:
    PrivilegedRunner *m_previous;
    mutable QMutex m_mutex;
    bool m_authorizes = true;
    int m_authorizationRequests = 0;
    std::deque<PrivilegedResult> m_results;
    QList<Call> m_calls;
};

} // namespace tq
