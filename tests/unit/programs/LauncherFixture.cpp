#include "LauncherFixture.h"

#include "bundles/ApplicationRegistry.h"
#include "bundles/DesktopEntry.h"
#include "defaults/UserDefaults.h"
#include "plist/PropertyList.h"

#include <QDir>
#include <QDirIterator>

void LauncherTest::SetUp()
{
    m_home = std::make_unique<tqtest::PrivateHome>();
    tq::UserDefaults::resetForTesting();
    tq::UserDefaults::setStandardDomain("com.pelbrook.Tamarack");
    m_launchers = std::make_unique<programs::ProgramLaunchers>(environment());
    m_launchers->setProgramsFolder(programs());
}

void LauncherTest::TearDown()
{
    m_launchers.reset();
    tq::UserDefaults::resetForTesting();
    m_home.reset();
}

programs::LauncherEnvironment LauncherTest::environment()
{
    programs::LauncherEnvironment env;
    env.resourcesFolder = QStringLiteral(TQ_RESOURCES_DIR);
    env.tools.tamarackRoot = QStringLiteral(TQ_ROOT_DIR);
    env.appSupportFolder = m_home->data() + "/Tamarack";
    env.defaults = tq::UserDefaults::standardUserDefaults();
    env.duplicateBottleList = [this] { return std::optional<QList<programs::BottleRecord>>(m_bottles); };
    return env;
}

QString LauncherTest::addBottle(const QString &name)
{
    QDir().mkpath(bottlePath(name));
    m_bottles.append({name, bottlePath(name)});
    return bottlePath(name);
}

QVariantMap LauncherTest::entryFor(const QString &bottle, const QString &path)
{
    return {{"RawPath", "StartMenu/" + path + ".lnk"},
            {"Command", "tqmenu --bottle " + bottle + " --start 'StartMenu/" + path + ".lnk'"}};
}

void LauncherTest::writeAssociations(const QString &bottle, const QVariantMap &types)
{
    const QString file = bottlePath(bottle) + "/desktopdata/tqassoc/tqassoc_macosx.plist";
    QDir().mkpath(QFileInfo(file).path());
    ASSERT_TRUE(tq::PropertyList::writeFile(
        file, QVariantMap{{"tag-" + bottle, QVariantMap{{"Description", bottle}, {"Extension Associations/", types}}}},
        tq::PlistFormat::Xml));
}

void LauncherTest::writeMenu(const QString &bottle, const QStringList &programPaths, const QVariantMap &extra)
{
    QVariantMap children;
    for (const QString &path : programPaths) {
        const QStringList parts = path.split('/');
        std::function<void(QVariantMap &, int)> put = [&](QVariantMap &level, int i) {
            if (i == parts.size() - 1) {
                QVariantMap e = entryFor(bottle, path);
                for (auto it = extra.cbegin(); it != extra.cend(); ++it)
                    e.insert(it.key(), it.value());
                level.insert(parts[i], e);
                return;
            }
            QVariantMap f = level.value(parts[i] + "/").toMap();
            QVariantMap c = f.value("Children").toMap();
            put(c, i + 1);
            f.insert("Children", c);
            level.insert(parts[i] + "/", f);
        };
        put(children, 0);
    }
    const QVariantMap list{{"tag-" + bottle,
                            QVariantMap{{"Description", bottle},
                                        {"Children", QVariantMap{{"StartMenu/", QVariantMap{{"Children", children}}}}}}}};
    const QString file = programs::menuListPath(bottlePath(bottle));
    QDir().mkpath(QFileInfo(file).path());
    ASSERT_TRUE(tq::PropertyList::writeFile(file, list, tq::PlistFormat::Xml));
}

bool LauncherTest::update(bool force)
{
    return m_launchers->updateApplicationFolder(force);
}

QVariantMap LauncherTest::info(const QString &bundle) const
{
    return tq::ApplicationRegistry::infoDictionary(programs() + "/" + bundle);
}

QMap<QString, QString> LauncherTest::desktopEntry(const QString &bundle) const
{
    return desktopEntryAt(programs() + "/" + bundle);
}

QMap<QString, QString> LauncherTest::desktopEntryAt(const QString &bundlePath)
{
    const QString path = QDir::cleanPath(bundlePath);
    QDirIterator it(tq::ApplicationRegistry::registryFolder(), {"*.desktop"}, QDir::Files);
    while (it.hasNext()) {
        const auto values = tq::DesktopEntry::read(it.next());
        if (values.value("X-Tamarack-BundlePath") == path)
            return values;
    }
    return {};
}

QStringList LauncherTest::bundlesOnDisk() const
{
    QStringList out;
    QDirIterator it(programs(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (p.endsWith(".app") || p.contains(".app.tq-"))
            out << QDir(programs()).relativeFilePath(p);
    }
    out.sort();
    return out;
}
