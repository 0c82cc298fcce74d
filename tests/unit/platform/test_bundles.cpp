#include "bundles/ApplicationRegistry.h"
#include "bundles/DefaultHandlers.h"
#include "bundles/DesktopEntry.h"
#include "plist/PropertyList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>
#include <sys/wait.h>

using tq::ApplicationRegistry;

namespace {

// A bundle whose executable is a copy of a real program (so that /proc shows it) or a script.
QString makeBundle(const QString &path, const QString &id, const QStringList &schemes,
                   const QByteArray &script = {})
{
    QVariantList types;
    if (!schemes.isEmpty())
        types << QVariantMap{{"CFBundleURLSchemes", QVariant(schemes)}};
    QVariantMap info{{"CFBundleIdentifier", id}, {"CFBundleExecutable", "Fixture Exe"}, {"CFBundleVersion", "15.1.0.1"}};
    if (!types.isEmpty())
        info["CFBundleURLTypes"] = types;
    QDir().mkpath(path + "/Contents/MacOS");
    EXPECT_TRUE(tq::PropertyList::writeFile(path + "/Contents/Info.plist", info, tq::PlistFormat::Xml));
    const QString exe = path + "/Contents/MacOS/Fixture Exe";
    if (script.isEmpty())
        EXPECT_TRUE(QFile::copy("/bin/sleep", exe));
    else
        EXPECT_TRUE(tqtest::writeFile(exe, script));
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

TEST(ApplicationRegistry, RegisteredBundlesAreFoundByIdentifierAndScheme)
{
    tqtest::PrivateHome home;
    const QString app = makeBundle(home.home() + "/Applications/My App.app", "com.pelbrook.Tamarack",
                                   {"com.pelbrook.private-Tamarack-app-scheme"});
    const QString other = makeBundle(home.home() + "/Other.app", "org.example.Other", {"other"});
    ASSERT_TRUE(ApplicationRegistry::registerBundle(app));
    ASSERT_TRUE(ApplicationRegistry::registerBundle(other));
    ASSERT_TRUE(ApplicationRegistry::registerBundle(app)) << "registering again replaces the entry";
    EXPECT_EQ(QDir(ApplicationRegistry::registryFolder()).entryList({"*.desktop"}).size(), 2);

    EXPECT_EQ(ApplicationRegistry::applicationsForURLScheme("COM.pelbrook.private-tamarack-app-scheme"),
              QStringList{app});
    EXPECT_EQ(ApplicationRegistry::applicationsWithBundleIdentifier("com.pelbrook.tamarack"), QStringList{app});
    EXPECT_EQ(ApplicationRegistry::applicationPathForBundleIdentifier("org.example.Other"), other);
    EXPECT_TRUE(ApplicationRegistry::applicationsForURLScheme("nothing").isEmpty());

    // The written entry: hidden, an Exec naming a start file for the path with a blank, the
    // bundle's identifier and path, the scheme.
    const QString entry = QDir(ApplicationRegistry::registryFolder())
                              .entryInfoList({"com.pelbrook.Tamarack.*.desktop"})
                              .value(0)
                              .filePath();
    const auto values = tq::DesktopEntry::read(entry);
    EXPECT_EQ(values.value("X-Tamarack-BundleID"), "com.pelbrook.Tamarack");
    EXPECT_EQ(values.value("X-Tamarack-BundlePath"), app);
    EXPECT_EQ(values.value("NoDisplay"), "true");
    const QString startFile = tq::DesktopEntry::startFileOf(values.value("Exec"));
    EXPECT_EQ(values.value("Exec"), startFile + " %U");
    EXPECT_TRUE(QFileInfo(startFile).isExecutable());
    EXPECT_EQ(values.value("MimeType"), "x-scheme-handler/com.pelbrook.private-tamarack-app-scheme;");

    ApplicationRegistry::unregisterBundle(other);
    EXPECT_TRUE(ApplicationRegistry::applicationsForURLScheme("other").isEmpty());
}

// GIO finds the applications of a type only through the folder's index: it follows the
// registered and removed entries.
TEST(ApplicationRegistry, DesktopDatabaseFollowsTheEntries)
{
    if (QStandardPaths::findExecutable("update-desktop-database").isEmpty())
        GTEST_SKIP() << "update-desktop-database is not installed";
    tqtest::PrivateHome home;
    const QString cache = home.data() + "/applications/mimeinfo.cache";
    const auto index = [&] {
        QFile f(cache);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const QString app = makeBundle(home.home() + "/Viewer.app", "org.example.Viewer", {});
    ApplicationRegistry::RegistrationOptions options;
    options.mimeTypes = {"application/x-example-doc"};
    ASSERT_TRUE(ApplicationRegistry::registerBundle(app, options));
    ApplicationRegistry::updateDesktopDatabase();
    EXPECT_TRUE(index().contains(QRegularExpression("\\napplication/x-example-doc=tamarack-org\\.example\\.Viewer\\.[0-9a-f]+\\.desktop;")))
        << index().toStdString();

    ApplicationRegistry::unregisterBundle(app);
    ApplicationRegistry::updateDesktopDatabase();
    EXPECT_FALSE(index().contains("application/x-example-doc")) << index().toStdString();
}

TEST(ApplicationRegistry, EntriesAreOnlyHints)
{
    tqtest::PrivateHome home;
    // An entry in a system data folder is read too.
    const QString sys = makeBundle(home.path() + "/opt/Sys.app", "org.example.Sys", {"sys"});
    ASSERT_TRUE(tqtest::writeFile(home.systemData() + "/applications/sys.desktop",
                                  "[Desktop Entry]\nType=Application\nName=Sys\nMimeType=x-scheme-handler/sys;\n"
                                  "X-Tamarack-BundleID=org.example.Sys\nX-Tamarack-BundlePath=" +
                                      sys.toUtf8() + "\n"));
    EXPECT_EQ(ApplicationRegistry::applicationsForURLScheme("sys"), QStringList{sys});

    // An entry naming a bundle that is gone, or that now carries another identifier, is skipped.
    const QString moved = makeBundle(home.home() + "/Moved.app", "org.example.Moved", {"moved"});
    ASSERT_TRUE(ApplicationRegistry::registerBundle(moved));
    ASSERT_TRUE(tq::PropertyList::writeFile(moved + "/Contents/Info.plist",
                                            QVariantMap{{"CFBundleIdentifier", "org.evil.Other"}},
                                            tq::PlistFormat::Xml));
    EXPECT_TRUE(ApplicationRegistry::applicationsForURLScheme("moved").isEmpty());
    QDir(moved).removeRecursively();
    EXPECT_TRUE(ApplicationRegistry::applicationsWithBundleIdentifier("org.example.Moved").isEmpty());

    QString error;
    EXPECT_FALSE(ApplicationRegistry::registerBundle(home.home() + "/NoSuch.app", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(ApplicationRegistry, OpenApplicationStartsTheExecutableWithDocuments)
{
    tqtest::PrivateHome home;
    const QString out = home.path() + "/args.txt";
    // The program writes its arguments, then how many descriptors it holds of the marker file.
    const QString marker = home.path() + "/leak-marker";
    const QString app = makeBundle(home.home() + "/Opener.app", "org.example.Opener", {},
                                   "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n"
                                   "  echo leaks: $(ls -l /proc/$$/fd | grep -c leak-marker); } > '" +
                                       out.toUtf8() + ".tmp'\nmv '" + out.toUtf8() + ".tmp' '" +
                                       out.toUtf8() + "'\n");
    const QString doc = home.home() + "/My Document 'quoted'.txt";
    // A descriptor this process leaves open across exec is not the started program's.
    tqtest::writeFile(marker, "x");
    const int leaky = ::open(QFile::encodeName(marker).constData(), O_RDONLY);
    ASSERT_GE(leaky, 3);
    qint64 pid = 0;
    ASSERT_TRUE(ApplicationRegistry::openApplication(
        app, {QUrl::fromLocalFile(doc), QUrl("trl://feed/recipe?x=1")}, &pid));
    ::close(leaky);
    EXPECT_GT(pid, 0);
    ASSERT_TRUE(tqtest::waitFor([&] { return QFile::exists(out); }));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), doc + "\ntrl://feed/recipe?x=1\nleaks: 0\n");

    QFile::remove(app + "/Contents/MacOS/Fixture Exe");
    QString error;
    EXPECT_FALSE(ApplicationRegistry::openApplication(app, {}, nullptr, &error));
    EXPECT_TRUE(error.contains("no executable"));
}

TEST(ApplicationRegistry, RunningApplicationsAreFoundByTheirBundle)
{
    tqtest::PrivateHome home;
    const QString app = makeBundle(home.home() + "/Runner.app", "org.example.Runner", {});
    EXPECT_TRUE(ApplicationRegistry::runningApplicationBundles("org.example.Runner").isEmpty());
    QProcess p;
    p.start(app + "/Contents/MacOS/Fixture Exe", {"60"});
    ASSERT_TRUE(p.waitForStarted());
    EXPECT_TRUE(tqtest::waitFor(
        [&] { return ApplicationRegistry::runningApplicationBundles("org.example.Runner") == QStringList{app}; }));
    EXPECT_TRUE(ApplicationRegistry::runningApplicationBundles("org.example.runner").isEmpty())
        << "running applications compare identifiers exactly";
    p.kill();
    p.waitForFinished();
}

// Openers that split an entry's Exec line at its blanks without reading quotes (xdg-open
// outside a desktop environment) still start a bundle whose path and environment hold blanks
// and shell characters: the line names a start file of the user's, which passes the document
// on unchanged. The start file goes with the last entry naming it.
TEST(ApplicationRegistry, PlainXdgOpenStartsABundleWhosePathHasBlanks)
{
    if (QStandardPaths::findExecutable("xdg-open").isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "xdg-open or a display is missing";
    tqtest::PrivateHome home;
    const QString out = home.path() + "/started";
    const QByteArray script = "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$TQ_ROOT\" \"$#\" \"$1\" > '" + out.toUtf8() + "'\n";
    const QString app = makeBundle(home.home() + "/My Apps/Fixture (1) 'x'.app", "org.example.Blanks", {"blankscheme"},
                                   script);
    const QString plain = makeBundle(home.home() + "/Plain.app", "org.example.Plain", {});
    QFile::rename(plain + "/Contents/MacOS/Fixture Exe", plain + "/Contents/MacOS/FixtureExe");
    tq::PropertyList::writeFile(plain + "/Contents/Info.plist",
                                QVariantMap{{"CFBundleIdentifier", "org.example.Plain"}, {"CFBundleExecutable", "FixtureExe"}},
                                tq::PlistFormat::Xml);
    ApplicationRegistry::RegistrationOptions options;
    const QString root = home.path() + "/root with $blanks; & \"quotes\"";
    options.environment.insert("TQ_ROOT", root);
    ASSERT_TRUE(ApplicationRegistry::registerBundle(app, options));
    ASSERT_TRUE(ApplicationRegistry::registerBundle(plain));

    const auto entryOf = [](const QString &id) {
        return tq::DesktopEntry::read(QDir(ApplicationRegistry::registryFolder())
                                          .entryInfoList({id + ".*.desktop"})
                                          .value(0)
                                          .filePath());
    };
    const QString exec = entryOf("org.example.Blanks").value("Exec");
    EXPECT_EQ(exec.count(' '), 1) << exec.toStdString();
    const QString startFile = tq::DesktopEntry::startFileOf(exec);
    ASSERT_FALSE(startFile.isEmpty()) << exec.toStdString();
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_TRUE(QFileInfo(startFile).isExecutable());
    EXPECT_FALSE(QFileInfo(startFile).permissions() & others) << "the start file is the user's alone";
    // A plain path needs none.
    EXPECT_EQ(entryOf("org.example.Plain").value("Exec"), plain + "/Contents/MacOS/FixtureExe %U");

    ASSERT_TRUE(tq::DefaultHandlers::setDefaultHandler("x-scheme-handler/blankscheme",
                                                       tq::DefaultHandlers::desktopIdForBundle(app)));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "MATE_DESKTOP_SESSION_ID", "BROWSER"})
        env.remove(name);
    QProcess open;
    open.setProcessEnvironment(env);
    open.start("xdg-open", {"blankscheme:hello world"});
    ASSERT_TRUE(open.waitForFinished(120000));
    EXPECT_EQ(open.exitCode(), 0) << open.readAllStandardError().toStdString();
    ASSERT_TRUE(tqtest::waitFor([&] { return QFileInfo(out).size() > 0; }, 120000));
    QFile got(out);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(got.readAll()).trimmed(), root + "|1|blankscheme:hello world");

    ApplicationRegistry::unregisterBundle(app);
    EXPECT_FALSE(QFileInfo::exists(startFile));
}
