#include "HttpFixture.h"

#include <QDeadlineTimer>
#include <QFile>

namespace tqtest {

HttpFixture::HttpFixture(const QString &root)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(TQ_HTTP_FIXTURE_SCRIPT), QStringLiteral("--root"), root,
                     QStringLiteral("--log"), m_logDir.filePath(QStringLiteral("requests"))});
    QDeadlineTimer deadline(30000);
    QByteArray out;
    while (!out.contains('\n') && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        out += m_process.readAll();
    }
    if (out.startsWith("PORT "))
        m_port = out.mid(5, out.indexOf('\n') - 5).trimmed().toInt();
}

HttpFixture::~HttpFixture()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

QString HttpFixture::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QStringList HttpFixture::requests() const
{
    QFile f(m_logDir.filePath(QStringLiteral("requests")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace tqtest
