#include "defaults/UserDefaults.h"
#include "plist/PropertyList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimeZone>

using tq::UserDefaults;

namespace {

QString probe(const QStringList &args)
{
    QProcess p;
    p.start(TQ_DEFAULTS_PROBE, args);
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

class Defaults : public ::testing::Test
{
protected:
    void TearDown() override { UserDefaults::resetForTesting(); }
    tqtest::PrivateHome home;
};

} // namespace

// The same key read by a new process after the writer has gone: types are kept, so NO, 0 and
// "NO" stay apart.
TEST_F(Defaults, TypedValuesSurviveARestart)
{
    UserDefaults *u = UserDefaults::forDomain("com.pelbrook.Tamarack");
    ASSERT_TRUE(u);
    const QDateTime when(QDate(2025, 3, 1), QTime(10, 20, 30), Qt::UTC);
    u->setBoolForKey(false, "LoadBridgeStringFix");
    u->setObjectForKey(QStringLiteral("NO"), "FakeButtons");
    u->setIntegerForKey(0, "Zero");
    u->setIntegerForKey(2, "Display");
    u->setObjectForKey(QByteArray("\x01\x02\xff", 3), "Bookmark");
    u->setObjectForKey(when, "FirstRunDate");
    u->setObjectForKey(QStringList{"a", "b"}, "ManagedBottleDirs");
    UserDefaults::resetForTesting(); // nothing kept in this process either

    const QString out = probe({"get", "com.pelbrook.Tamarack", "LoadBridgeStringFix", "FakeButtons",
                               "Zero", "Display", "Bookmark", "FirstRunDate", "ManagedBottleDirs",
                               "Missing"});
    EXPECT_EQ(out, "LoadBridgeStringFix=bool:false\n"
                   "FakeButtons=QString:NO\n"
                   "Zero=qlonglong:0\n"
                   "Display=qlonglong:2\n"
                   "Bookmark=QByteArray:0102ff\n"
                   "FirstRunDate=QDateTime:2025-03-01T10:20:30Z\n"
                   "ManagedBottleDirs=QVariantList:\n"
                   "Missing=none:\n");

    // And this process, reading afresh, sees the same types.
    u = UserDefaults::forDomain("com.pelbrook.Tamarack");
    EXPECT_EQ(u->objectForKey("LoadBridgeStringFix").typeId(), QMetaType::Bool);
    EXPECT_EQ(u->objectForKey("FakeButtons").typeId(), QMetaType::QString);
    EXPECT_EQ(u->objectForKey("Zero").typeId(), QMetaType::LongLong);
    EXPECT_EQ(u->stringArrayForKey("ManagedBottleDirs"), (QStringList{"a", "b"}));
    EXPECT_EQ(u->dateForKey("FirstRunDate"), when);
}

TEST_F(Defaults, ChangesFromAnotherProcessAreSeen)
{
    UserDefaults *u = UserDefaults::forDomain("com.pelbrook.Tamarack");
    u->setIntegerForKey(1, "Mine");
    probe({"set", "com.pelbrook.Tamarack", "Theirs", "string", "hello"});
    EXPECT_EQ(u->stringForKey("Theirs"), "hello");
    EXPECT_EQ(u->integerForKey("Mine"), 1) << "the other process kept our key";
    u->setIntegerForKey(2, "Mine");
    EXPECT_EQ(probe({"get", "com.pelbrook.Tamarack", "Mine", "Theirs"}),
              "Mine=qlonglong:2\nTheirs=QString:hello\n");
}

TEST_F(Defaults, BooleanReadingOfStringsAndNumbers)
{
    UserDefaults *u = UserDefaults::forDomain("test.bools");
    struct Case
    {
        QVariant value;
        bool expected;
        qlonglong integer;
    };
    const Case cases[] = {
        {true, true, 1},          {false, false, 0},      {qlonglong(0), false, 0},
        {qlonglong(7), true, 7},  {2.5, true, 2},         {QString("YES"), true, 0},
        {QString("yes"), true, 0}, {QString("NO"), false, 0}, {QString("no"), false, 0},
        {QString("true"), true, 0}, {QString("false"), false, 0}, {QString("1"), true, 1},
        {QString("0"), false, 0},  {QString(" 12abc"), true, 12}, {QString("maybe"), false, 0},
        {QString(""), false, 0},   {QVariantList{true}, false, 0}, {QVariant(), false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString() + " of type " +
                     (c.value.isValid() ? c.value.typeName() : "none"));
        u->setObjectForKey(c.value, "K");
        EXPECT_EQ(u->boolForKey("K"), c.expected);
        EXPECT_EQ(u->integerForKey("K"), c.integer);
    }
}

TEST_F(Defaults, RegistrationDomainIsTheFallbackAndIsNeverWritten)
{
    UserDefaults *u = UserDefaults::forDomain("com.pelbrook.Tamarack");
    u->registerDefaults({{"Display", 2}, {"FakeButtons", "NO"}, {"UseSystemBeep", "YES"}});
    u->registerDefaults({{"FakeButtons", "YES"}}); // a later table replaces a key
    EXPECT_EQ(u->integerForKey("Display"), 2);
    EXPECT_EQ(u->objectForKey("Display").typeId(), QMetaType::LongLong);
    EXPECT_TRUE(u->boolForKey("FakeButtons"));
    u->setIntegerForKey(5, "Display");
    EXPECT_EQ(u->integerForKey("Display"), 5);
    u->removeObjectForKey("Display");
    EXPECT_EQ(u->integerForKey("Display"), 2) << "back to the registered value";
    EXPECT_FALSE(u->persistentDomain().contains("UseSystemBeep"));
    EXPECT_TRUE(u->dictionaryRepresentation().contains("UseSystemBeep"));
    UserDefaults::resetForTesting();
    EXPECT_FALSE(UserDefaults::forDomain("com.pelbrook.Tamarack")->objectForKey("FakeButtons").isValid());
}

TEST_F(Defaults, OtherDomainsAndChangeSignal)
{
    UserDefaults *u = UserDefaults::forDomain("com.pelbrook.TamarackCDHelper");
    QStringList changed;
    QObject::connect(u, &UserDefaults::valueChanged, [&](const QString &k) { changed << k; });
    u->setIntegerForKey(2, "AutoLaunch");
    EXPECT_EQ(changed, QStringList{"AutoLaunch"});

    EXPECT_FALSE(UserDefaults::persistentDomainExists("dock"));
    EXPECT_TRUE(UserDefaults::persistentDomainForName("dock").isEmpty());
    UserDefaults::setPersistentDomainForName({{"orientation", "left"}, {"launchanim", false}}, "dock");
    EXPECT_TRUE(UserDefaults::persistentDomainExists("dock"));
    const QVariantMap dock = UserDefaults::persistentDomainForName("dock");
    EXPECT_EQ(dock.value("orientation").toString(), "left");
    EXPECT_EQ(dock.value("launchanim").typeId(), QMetaType::Bool);
    EXPECT_EQ(QFileInfo(UserDefaults::pathForDomain("dock")).path(), home.config() + "/Tamarack");
    UserDefaults::removePersistentDomainForName("dock");
    EXPECT_FALSE(UserDefaults::persistentDomainExists("dock"));

    // Names that cannot be a file in the folder are refused.
    for (const char *bad : {"", "../escape", "a/b", ".hidden"})
        EXPECT_EQ(UserDefaults::forDomain(bad), nullptr) << bad;
}

TEST_F(Defaults, BrokenDomainFileIsKeptAsideNotOverwritten)
{
    const QString path = UserDefaults::pathForDomain("com.pelbrook.Tamarack");
    const QByteArray broken = "<?xml version=\"1.0\"?><plist><dict><key>Display</key><integer>3";
    ASSERT_TRUE(tqtest::writeFile(path, broken));
    UserDefaults *u = UserDefaults::forDomain("com.pelbrook.Tamarack");
    EXPECT_FALSE(u->objectForKey("Display").isValid());
    u->setIntegerForKey(4, "Display");
    const QStringList aside = QDir(QFileInfo(path).path()).entryList({"*.broken-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QFileInfo(path).path() + "/" + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), broken);

    // Broken again by someone else while running: set aside again on the next write.
    ASSERT_TRUE(tqtest::writeFile(path, "garbage"));
    u->setIntegerForKey(5, "Display");
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList({"*.broken-*"}, QDir::Files).size(), 2);
    auto v = tq::PropertyList::readFile(path);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->toMap().value("Display").toLongLong(), 5);
}

TEST_F(Defaults, ValuesAPropertyListCannotHoldAreRefused)
{
    UserDefaults *u = UserDefaults::forDomain("test.refuse");
    u->setIntegerForKey(1, "K");
    u->setObjectForKey(QVariant::fromValue<void *>(nullptr), "K");
    EXPECT_EQ(u->integerForKey("K"), 1);
    u->setObjectForKey(QVariantMap{{"inner", QVariant::fromValue<void *>(nullptr)}}, "K");
    EXPECT_EQ(u->integerForKey("K"), 1);
}
