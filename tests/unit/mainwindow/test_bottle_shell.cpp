// The Terminal command for bottles with awkward names: a stand-in terminal runs the shell it is
// given with commands on its input, so the test reads what the started shell sees: TQ_BOTTLE,
// WINEPREFIX, the working folder, PATH led by the product's tools (its `wine` is the one found);
// and the set-up file was private
// (mode 0600) and is gone afterwards.
#include "BottleCollection.h"
#include "MainWindowController.h"
#include "TQSetupLib.h"
#include "FixtureEngine.h"
#include "TestSupport.h"

#include "defaults/UserDefaults.h"
#include "terminal/TerminalLauncher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

tq::EngineRef control()
{
    static tq::EngineRef ref = tq::lookUpEngineClass(QStringLiteral("Control"));
    return ref;
}

// Called as: <terminal> -T <title> -e <shell> <arguments...>. Writes the title, the set-up
// file's mode, then what the shell prints.
const char kFakeTerminal[] = R"SH(#!/bin/sh
out="$(dirname "$0")/out"
printf '%s\n' "$2" > "$out.title"
shift 3
rc=""
prev=""
for a in "$@"; do [ "$prev" = "--rcfile" ] && rc="$a"; prev="$a"; done
stat -c %a "$rc" > "$out.mode"
printf '%s\n' 'printf "%s\n" "$TQ_BOTTLE" "$(pwd)" "$PATH" "$TQ_SHELL_PROBE" "$WINEPREFIX" "$(command -v wine)" > "$TQ_SHELL_OUT.tmp"' \
  'mv "$TQ_SHELL_OUT.tmp" "$TQ_SHELL_OUT"' 'exit' | TQ_SHELL_OUT="$out" "$@" >/dev/null 2>&1
)SH";

QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(BottleShell, ShellStartsInTheBottleWithItsVariablesAndTheSetupFileGoes)
{
    tq::UserDefaults::resetForTesting();
    tqtest::PrivateHome home;
    QTemporaryDir dir;
    const QString runtime = dir.path() + "/runtime";
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    qputenv("TQ_SHELL_PROBE", "it's \"passed\" $on");
    const QString terminal = dir.path() + "/term/fake-terminal";
    ASSERT_TRUE(tqtest::writeFile(terminal, kFakeTerminal));
    QFile::setPermissions(terminal, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    tq::TerminalLauncher::setProgram(terminal);

    const QStringList names{"Bob's Bottle", "two  spaces here", "Grüße 日本"};
    QVariantMap spec;
    for (const QString &name : names) {
        const QString drive = dir.path() + "/bottles/" + name + "/drive_c";
        ASSERT_TRUE(QDir().mkpath(drive));
        spec.insert(name, QVariantMap{{"system_drive", drive},
                                      {"wine_prefix", dir.path() + "/bottles/" + name}});
    }
    control().call(QStringLiteral("reset:"), {spec});
    BottleCollection::resetForTesting();
    BottleCollection::sharedCollection()->populateBottleList();

    // The product's `wine` (a stand-in here), found before any other on PATH.
    const QString productWine = tq::tamarackRootForEngine() + "/bin/wine";
    ASSERT_TRUE(QFile::exists(productWine) || tqtest::writeFile(productWine, "#!/bin/sh\n"));
    QFile::setPermissions(productWine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString out = dir.path() + "/term/out";
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile::remove(out);
        const BottleRef bottle = BottleCollection::sharedCollection()->bottleWithName(name);
        ASSERT_TRUE(bottle);
        const QString title = QStringLiteral("Tamarack Bottle \"%1\"").arg(name);
        ASSERT_TRUE(tq::TerminalLauncher::openShell(title, MainWindowController::shellSetupForBottle(bottle)));
        ASSERT_TRUE(tqtest::waitFor([&] { return QFile::exists(out); }, 60000));
        const QStringList lines = readAll(out).split('\n');
        ASSERT_GE(lines.size(), 6) << readAll(out).toStdString();
        EXPECT_EQ(lines.at(0), name);
        EXPECT_EQ(lines.at(1), QDir(bottle->systemDrive()).canonicalPath());
        // Extended, not replaced: the product's tools first, so that `wine` is the product's
        // (which runs in TQ_BOTTLE) even where a system Wine is installed, then the login PATH.
        const QString tools = tq::tamarackRootForEngine() + "/bin";
        EXPECT_TRUE(lines.at(2).startsWith(tools + ":")) << lines.at(2).toStdString();
        EXPECT_TRUE(lines.at(2).split(':').contains("/usr/bin")) << lines.at(2).toStdString();
        EXPECT_EQ(lines.at(3), "it's \"passed\" $on");
        EXPECT_EQ(lines.at(4), bottle->winePrefix());
        EXPECT_EQ(lines.at(5), tools + "/wine");
        EXPECT_EQ(readAll(out + ".title").trimmed(), title);
        EXPECT_EQ(readAll(out + ".mode").trimmed(), "600");
        EXPECT_TRUE(QDir(runtime).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    tq::TerminalLauncher::setProgram({});
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("TQ_SHELL_PROBE");
}

TEST(BottleShell, ATerminalThatCannotStartLeavesNoFile)
{
    QTemporaryDir dir;
    qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    tq::TerminalLauncher::setProgram(dir.path() + "/no-such-terminal");
    EXPECT_FALSE(tq::TerminalLauncher::openShell("t", "true"));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    tq::TerminalLauncher::setProgram({});
    qunsetenv("XDG_RUNTIME_DIR");
}

} // namespace

int main(int argc, char **argv)
{
    return tqtest::runTestsWithFixtureEngine(argc, argv);
}
