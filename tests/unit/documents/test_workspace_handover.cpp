// An application found by its identifier gets the documents with their descriptor (bottle name
// and tag): a copy started for them takes them over the session bus once it owns its name, and
// a copy that runs gets them there too, without a second copy being started.
//
// The application is this test program copied into a bundle; started with TQ_TEST_SERVE set
// ("<bus name>|<record file>") it serves org.freedesktop.Application and records each request.
#include "NSWorkspace+TamarackAdditions.h"
#include "TestSupport.h"
#include "appservice/ApplicationService.h"
#include "bundles/ApplicationRegistry.h"
#include "plist/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace TamarackAdditions;

namespace {

int serve(const QString &spec, int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString name = spec.section(QLatin1Char('|'), 0, 0), record = spec.section(QLatin1Char('|'), 1);
    auto write = [record](const QString &line) {
        QFile f(record);
        if (f.open(QIODevice::Append))
            f.write((line + QStringLiteral(" pid=%1\n").arg(::getpid())).toUtf8());
    };
    tq::ApplicationService service;
    if (!service.start(
            name,
            [&](const QList<QUrl> &urls, const QVariantMap &data) {
                QStringList uris;
                for (const QUrl &u : urls)
                    uris << u.toString();
                write(QStringLiteral("open %1 BtNm=%2 BtTg=%3")
                          .arg(uris.join(QLatin1Char(',')), data.value(QStringLiteral("BtNm")).toString(),
                               data.value(QStringLiteral("BtTg")).toString()));
            },
            [&](const QVariantMap &) { write(QStringLiteral("activate")); }))
        return 3;
    QTimer::singleShot(120000, &app, &QCoreApplication::quit); // never outlives a stuck test for long
    return app.exec();
}

QStringList lines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST(WorkspaceHandOver, DescriptorReachesAStartedCopyAndThenTheRunningOne)
{
    tqtest::PrivateHome home;
    const QString id = QStringLiteral("com.pelbrook.TamarackTest.HandOver.p%1").arg(::getpid());
    const QString bundle = home.path() + QStringLiteral("/apps/Relay.app");
    QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
    ASSERT_TRUE(tq::PropertyList::writeFile(bundle + QStringLiteral("/Contents/Info.plist"),
                                            QVariantMap{{QStringLiteral("CFBundleIdentifier"), id},
                                                        {QStringLiteral("CFBundleExecutable"), QStringLiteral("Relay")},
                                                        {QStringLiteral("CFBundleVersion"), QStringLiteral("1.0.0")}},
                                            tq::PlistFormat::Xml));
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), bundle + QStringLiteral("/Contents/MacOS/Relay")));
    ASSERT_TRUE(tq::ApplicationRegistry::registerBundle(bundle));
    const QString record = home.path() + QStringLiteral("/requests.txt");

    qputenv("TQ_TEST_SERVE", (id + QLatin1Char('|') + record).toUtf8());
    const bool started = Workspace::TQ_openURLsWithAppBundleIdentifierOrIdentifyingURLSchemeOptionsAdditionalEventParamDescriptor(
        {QUrl(QStringLiteral("file:///tmp/one%20doc.txt"))}, id, QString(), LaunchDefault,
        {{QStringLiteral("BtNm"), QStringLiteral("b1")}, {QStringLiteral("BtTg"), QStringLiteral("tag-1")}});
    qunsetenv("TQ_TEST_SERVE");
    ASSERT_TRUE(started);
    ASSERT_TRUE(tqtest::waitFor([&] { return lines(record).size() == 1; }, 30000));
    const QString first = lines(record).first();
    EXPECT_TRUE(first.startsWith(QStringLiteral("open file:///tmp/one doc.txt BtNm=b1 BtTg=tag-1 pid="))) << first.toStdString();
    const QString pid = first.section(QStringLiteral("pid="), 1);

    // Now it runs: the next documents go to it over the bus.
    ASSERT_TRUE(Workspace::TQ_openURLsWithAppBundleIdentifierOrIdentifyingURLSchemeOptionsAdditionalEventParamDescriptor(
        {QUrl(QStringLiteral("https://example.com/two"))}, id, QString(), LaunchDefault,
        {{QStringLiteral("BtNm"), QStringLiteral("b2")}}));
    ASSERT_EQ(lines(record).size(), 2);
    EXPECT_EQ(lines(record).at(1), QStringLiteral("open https://example.com/two BtNm=b2 BtTg= pid=") + pid);
    EXPECT_EQ(tq::ApplicationRegistry::runningApplicationBundles(id).size(), 1);
    EXPECT_TRUE(Workspace::TQ_launchAppWithBundleIdentifierOrIdentifyingURLSchemeOptionsAdditionalEventParamDescriptor(
        id, QString(), LaunchDefault, {}));
    EXPECT_EQ(tq::ApplicationRegistry::runningApplicationBundles(id).size(), 1);

    ::kill(pid.toInt(), SIGTERM);
    tqtest::waitFor([&] { return tq::ApplicationRegistry::runningApplicationBundles(id).isEmpty(); }, 10000);
}

int main(int argc, char **argv)
{
    const QString spec = qEnvironmentVariable("TQ_TEST_SERVE");
    if (!spec.isEmpty())
        return serve(spec, argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
