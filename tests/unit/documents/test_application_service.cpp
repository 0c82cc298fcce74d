// org.freedesktop.Application on the session bus: Open with platform data and Activate reach
// the handlers, called from another process (gdbus) as the desktop calls them.
#include "TestSupport.h"
#include "appservice/ApplicationService.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Runs gdbus to completion while the event loop keeps answering the bus.
int gdbus(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("gdbus"), QStringList{QStringLiteral("call"), QStringLiteral("--session")} + args);
    tqtest::waitFor([&] { return p.state() == QProcess::NotRunning; }, 20000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

TEST(ApplicationService, OpenAndActivateFromAnotherProcess)
{
    const QString name = QStringLiteral("com.pelbrook.TamarackTest.p%1").arg(::getpid());
    QList<QUrl> opened;
    QVariantMap openedData;
    int activated = 0;
    tq::ApplicationService service;
    ASSERT_TRUE(service.start(
        name, [&](const QList<QUrl> &urls, const QVariantMap &data) { opened = urls, openedData = data; },
        [&](const QVariantMap &) { ++activated; }));
    EXPECT_TRUE(service.ownsName());
    EXPECT_TRUE(tq::ApplicationService::isNameOwned(name));
    const QString path = tq::ApplicationService::objectPathForName(name);
    EXPECT_EQ(path, QStringLiteral("/com/pelbrook/TamarackTest/p%1").arg(::getpid()));

    EXPECT_EQ(gdbus({QStringLiteral("--dest"), name, QStringLiteral("--object-path"), path, QStringLiteral("--method"),
                     QStringLiteral("org.freedesktop.Application.Open"),
                     QStringLiteral("['file:///tmp/hello.exe', 'not a url', 'https://example.com/']"),
                     QStringLiteral("{'BtNm': <'b1'>, 'BtTg': <'tag'>}")}),
              0);
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("file:///tmp/hello.exe")), QUrl(QStringLiteral("https://example.com/"))}));
    EXPECT_EQ(openedData.value(QStringLiteral("BtNm")).toString(), QStringLiteral("b1"));
    EXPECT_EQ(openedData.value(QStringLiteral("BtTg")).toString(), QStringLiteral("tag"));

    EXPECT_EQ(gdbus({QStringLiteral("--dest"), name, QStringLiteral("--object-path"), path, QStringLiteral("--method"),
                     QStringLiteral("org.freedesktop.Application.Activate"), QStringLiteral("{}")}),
              0);
    EXPECT_EQ(activated, 1);
    // No actions are offered.
    EXPECT_NE(gdbus({QStringLiteral("--dest"), name, QStringLiteral("--object-path"), path, QStringLiteral("--method"),
                     QStringLiteral("org.freedesktop.Application.ActivateAction"), QStringLiteral("quit"),
                     QStringLiteral("[]"), QStringLiteral("{}")}),
              0);
}
