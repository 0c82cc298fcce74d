// The tests' local web server (tests/integration/http_fixture.py) on 127.0.0.1 at a free port,
// serving the files of a folder and the misbehaving answers that download tests need. It ends
// with this object, and also when the test process dies (it leaves when its input closes).
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tqtest {

class HttpFixture
{
public:
    // Serves `root` (see the script for the paths). isRunning() tells whether it started.
    explicit HttpFixture(const QString &root);
    ~HttpFixture();
    HttpFixture(const HttpFixture &) = delete;
    HttpFixture &operator=(const HttpFixture &) = delete;

    bool isRunning() const { return m_port > 0; }
    int port() const { return m_port; }
    QString url(const QString &path) const; // path starts with "/"
    // The requests so far, one line each: "<method> <path> <User-Agent>".
    QStringList requests() const;

private:
    QProcess m_process;
    QTemporaryDir m_logDir;
    int m_port = 0;
};

} // namespace tqtest
