// The engine bridge from fixture scripts: each case starts the bridge in a probe process of its
// own (the interpreter starts once per process) over a small bundle made here, and reads what
// the probe reports, what the scripts recorded and the system-log lines on standard error.
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const char *kTqutils = "TQ_ROOT = ''\n";

// Records that it ran, with what the bridge set up for it.
const char *kBase = R"PY(
import os, sys, tqutils
with open(os.path.join(os.environ["TQ_PROBE_OUT"], "base-ran"), "w") as f:
    f.write(tqutils.TQ_ROOT + "\n" + os.environ.get("PYTHONPATH", "") + "\n" + repr(sys.argv) + "\n")
)PY";

const char *kClassNames[] = {"BottleQuery", "BottleManagement", "TQSetup", "TamarackConfig",
                             "AppDetector", "CDDetector", "Q9Profiles", "InstallTask", "Engine",
                             "TQUtils", "TQMenu", "BottleWrapper"};

// A main script defining every class except `missing`, recording its run and the names the
// bridge looks up in the main module.
QByteArray namedScript(const QString &missing = QString(), bool raise = false)
{
    QByteArray s = R"PY(
import os, sys, types
out = os.environ["TQ_PROBE_OUT"]
open(os.path.join(out, "named-ran"), "w").close()
class Spy(types.ModuleType):
    def __getattribute__(self, name):
        if name[:1].isupper():
            with open(os.path.join(out, "lookups"), "a") as f:
                f.write(name + "\n")
        return types.ModuleType.__getattribute__(self, name)
sys.modules["__main__"].__class__ = Spy
class BottleQuery(object):
    @classmethod
    def bottles(cls):
        return ["a", "b"]
    @classmethod
    def defaultBottle(cls):
        return None
class TamarackConfig(object):
    @classmethod
    def tamarackConfigSettings(cls):
        return {"ReportWineUsage": ""}
class BottleWrapper(object):
    @classmethod
    def initWithName_(cls, name):
        return None
)PY";
    for (const char *name : kClassNames) {
        QString n = QString::fromLatin1(name);
        if (n == missing)
            s += "del " + n.toLatin1() + "\n";
        else if (n != "BottleQuery" && n != "TamarackConfig" && n != "BottleWrapper")
            s += "class " + n.toLatin1() + "(object): pass\n";
    }
    if (missing == QLatin1String("BottleQuery") || missing == QLatin1String("TamarackConfig")
        || missing == QLatin1String("BottleWrapper")) {
        // Defined above; removed again.
    }
    if (raise)
        s += "raise RuntimeError('named script broke')\n";
    return s;
}

void copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    QDir().mkpath(to);
    while (it.hasNext()) {
        QString path = it.next();
        QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir())
            QDir().mkpath(target);
        else {
            QDir().mkpath(QFileInfo(target).path());
            QFile::copy(path, target);
            QFile::setPermissions(target, QFile(path).permissions());
        }
    }
}

struct ProbeResult
{
    QString out;
    QString err;
    bool has(const QString &line) const { return out.split(QLatin1Char('\n')).contains(line); }
};

class Bridge : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        bundle = m_dir.path() + "/Test.app";
        resources = bundle + "/Contents/Resources";
        root = bundle + "/Contents/SharedSupport/Tamarack";
        record = m_dir.path() + "/record";
        QDir().mkpath(record);
        QDir().mkpath(resources + "/Python");
        write(root + "/lib/python/tqutils.py", kTqutils);
        write(resources + "/libtqsetupbase.py", kBase);
        write(resources + "/libtqsetup-v3.py", namedScript());
        copyTree(QStringLiteral(TQ_PLUGIN_BUNDLE), bundle + "/Contents/PlugIns/Bridge String Fix.bundle");
    }

    void write(const QString &path, const QByteArray &text) { ASSERT_TRUE(tqtest::writeFile(path, text)); }

    QString recorded(const QString &name)
    {
        QFile f(record + "/" + name);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    ProbeResult run(const QString &script = QStringLiteral("libtqsetup-v3.py"),
                    const QStringList &extra = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TQ_PROBE_OUT", record);
        env.insert("TQ_LOG", "1");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", m_dir.path() + "/config");
        env.insert("HOME", m_dir.path());
        env.insert("PYTHONPATH", "/must/be/replaced");
        env.insert("PYTHONSTARTUP", "/must/be/removed");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TQ_PROBE), QStringList{root, script} + extra);
        EXPECT_TRUE(p.waitForFinished(120000));
        return {QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    QTemporaryDir m_dir;
    QString bundle, resources, root, record;
};

QString failureText(const QString &reason)
{
    return QStringLiteral("ALERT Initialization Failure|Tamarack is unable to initialize a critical "
                          "component.\n\n%1\n\nThe program will now exit.").arg(reason);
}

TEST_F(Bridge, StartsTheScriptsAndLeavesTheInterpreterFreeForOtherThreads)
{
    ProbeResult r = run(QStringLiteral("libtqsetup-v3.py"), {"--thread-call"});
    EXPECT_TRUE(r.has("READY 1")) << r.out.toStdString() << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("ALERT"));
    EXPECT_FALSE(r.out.contains("TERMINATE"));
    EXPECT_TRUE(r.has("THREAD a,b"));
    QStringList base = recorded("base-ran").split('\n');
    ASSERT_GE(base.size(), 3);
    EXPECT_EQ(base[0], root);
    EXPECT_EQ(base[1], resources + "/Python:" + root + "/lib/python");
    EXPECT_EQ(base[2], "['" + resources + "/libtqsetup-v3.py']");
    EXPECT_TRUE(QFile::exists(record + "/named-ran"));
    EXPECT_EQ(recorded("lookups").split('\n', Qt::SkipEmptyParts).size(), 12);
    EXPECT_TRUE(r.err.contains("Loaded the bridge plug-in " + bundle + "/Contents/PlugIns/Bridge String Fix.bundle"))
        << r.err.toStdString();
}

TEST_F(Bridge, AbsoluteScriptPathIsUsedAsGiven)
{
    QString elsewhere = m_dir.path() + "/elsewhere/main.py";
    write(elsewhere, namedScript());
    QFile::remove(resources + "/libtqsetup-v3.py");
    ProbeResult r = run(elsewhere);
    EXPECT_TRUE(r.has("READY 1")) << r.out.toStdString();
    EXPECT_TRUE(QFile::exists(record + "/named-ran"));
}

TEST_F(Bridge, FailingBaseScriptStopsBeforeTheNamedOne)
{
    write(resources + "/libtqsetupbase.py", "raise RuntimeError('base broke')\n");
    ProbeResult r = run();
    EXPECT_TRUE(r.out.contains(failureText(
        "Failed to run Python script '" + resources + "/libtqsetupbase.py'.  See console for errors.")))
        << r.out.toStdString();
    EXPECT_TRUE(r.has("TERMINATE"));
    EXPECT_TRUE(r.has("READY 0"));
    EXPECT_FALSE(QFile::exists(record + "/named-ran"));
    EXPECT_TRUE(r.err.contains("RuntimeError: base broke"));
}

TEST_F(Bridge, FailingNamedScriptIsNamed)
{
    write(resources + "/libtqsetup-v3.py", namedScript(QString(), true));
    ProbeResult r = run();
    EXPECT_TRUE(r.out.contains(failureText(
        "Failed to run Python script '" + resources + "/libtqsetup-v3.py'.  See console for errors.")))
        << r.out.toStdString();
    EXPECT_TRUE(r.has("TERMINATE"));
}

TEST_F(Bridge, MissingTqutilsModule)
{
    QFile::remove(root + "/lib/python/tqutils.py");
    ProbeResult r = run();
    EXPECT_TRUE(r.out.contains(failureText(
        "Failed to import tqutils module into Python.  See console for errors.")))
        << r.out.toStdString();
    EXPECT_TRUE(r.has("TERMINATE"));
    EXPECT_FALSE(QFile::exists(record + "/base-ran"));
}

TEST_F(Bridge, MissingFourthClassStopsTheLookUpThere)
{
    write(resources + "/libtqsetup-v3.py", namedScript(QStringLiteral("TamarackConfig")));
    ProbeResult r = run(QStringLiteral("libtqsetup-v3.py"), {"--collection"});
    EXPECT_TRUE(r.err.contains("Unable to load the TamarackConfig class.\n")) << r.err.toStdString();
    EXPECT_EQ(r.err.count("Unable to load the"), 1);
    EXPECT_EQ(recorded("lookups").split('\n', Qt::SkipEmptyParts),
              (QStringList{"BottleQuery", "BottleManagement", "TQSetup", "TamarackConfig"}));
    EXPECT_TRUE(r.has("TERMINATE"));
    EXPECT_TRUE(r.has("READY 0"));
    // Without the engine the bottle collection cannot be made.
    EXPECT_TRUE(r.has("COLLECTION null"));
    EXPECT_TRUE(r.out.contains("ALERT Failed to initialize|Tamarack is unable to initialize a critical "
                               "component. Without this, Tamarack is unable to run, and will now exit.\n"));
}

TEST_F(Bridge, StringFixPlugInFollowsTheSetting)
{
    struct Case { QStringList args; bool loaded; };
    const Case cases[] = {
        {{}, true},
        {{"--fix-setting", "string-no"}, true}, // only the number NO switches it off
        {{"--fix-setting", "bool-no"}, false},
    };
    for (const Case &c : cases) {
        QDir(m_dir.path() + "/config").removeRecursively();
        ProbeResult r = run(QStringLiteral("libtqsetup-v3.py"), c.args);
        EXPECT_TRUE(r.has("READY 1")) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err.contains("Loaded the bridge plug-in"), c.loaded) << c.args.join(' ').toStdString();
        EXPECT_FALSE(r.err.contains("Failed to load the bridge plug-in"));
    }
    QDir(bundle + "/Contents/PlugIns").removeRecursively();
    QDir(m_dir.path() + "/config").removeRecursively();
    ProbeResult r = run();
    EXPECT_TRUE(r.has("READY 1"));
    EXPECT_TRUE(r.err.contains("Failed to load the bridge plug-in " + bundle +
                               "/Contents/PlugIns/Bridge String Fix.bundle"))
        << r.err.toStdString();
}

} // namespace
