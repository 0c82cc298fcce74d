#include "plist/PropertyList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTimeZone>

#include <sys/stat.h>

using tq::PlistFormat;
using tq::PropertyList;
using tq::PropertyListFile;

namespace {

QVariantMap sample()
{
    QVariantMap inner{{"Name", QString::fromUtf8("Café \"x\" <&>")}, {"Tags", QVariantList{"a", qlonglong(2), true}}};
    return QVariantMap{
        {"BoolNo", false},
        {"BoolYes", true},
        {"StringNO", QStringLiteral("NO")},
        {"Zero", qlonglong(0)},
        {"Negative", qlonglong(-42)},
        {"Big", qlonglong(1) << 40},
        {"Real", 2.5},
        {"Data", QByteArray("\x00\x01\xff binary", 11)},
        {"Date", QDateTime(QDate(2024, 2, 29), QTime(13, 45, 7), Qt::UTC)},
        {"Empty", QString(QLatin1String(""))},
        {"EmptyList", QVariantList{}},
        {"Inner", inner},
    };
}

// Type and value, so that bool false, 0 and "NO" never compare equal.
void expectSameTree(const QVariant &a, const QVariant &b, const QString &where = "root")
{
    ASSERT_EQ(a.typeId(), b.typeId()) << where.toStdString();
    if (a.typeId() == QMetaType::QVariantMap) {
        const QVariantMap ma = a.toMap(), mb = b.toMap();
        ASSERT_EQ(ma.keys(), mb.keys()) << where.toStdString();
        for (auto it = ma.cbegin(); it != ma.cend(); ++it)
            expectSameTree(it.value(), mb.value(it.key()), where + "." + it.key());
    } else if (a.typeId() == QMetaType::QVariantList) {
        const QVariantList la = a.toList(), lb = b.toList();
        ASSERT_EQ(la.size(), lb.size()) << where.toStdString();
        for (int i = 0; i < la.size(); ++i)
            expectSameTree(la[i], lb[i], where + "[" + QString::number(i) + "]");
    } else {
        EXPECT_EQ(a, b) << where.toStdString();
    }
}

class PlistFormats : public ::testing::TestWithParam<PlistFormat> {};

} // namespace

TEST_P(PlistFormats, RoundTripKeepsTypesAndValues)
{
    QString error;
    const QByteArray data = PropertyList::toData(sample(), GetParam(), &error);
    ASSERT_FALSE(data.isEmpty()) << error.toStdString();
    PlistFormat found = GetParam() == PlistFormat::Xml ? PlistFormat::Binary : PlistFormat::Xml;
    auto back = PropertyList::fromData(data, &found, &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(found, GetParam());
    expectSameTree(QVariant(sample()), *back);
}

TEST_P(PlistFormats, FileIsWrittenBackInTheFormatItWasReadIn)
{
    tqtest::PrivateHome home;
    const QString path = home.path() + "/list.plist";
    ASSERT_TRUE(PropertyList::writeFile(path, sample(), GetParam()));
    ::chmod(QFile::encodeName(path).constData(), 0640);

    PropertyListFile file(path);
    ASSERT_TRUE(file.read());
    EXPECT_EQ(file.format(), GetParam());
    QVariantMap m = file.root().toMap();
    m["Added"] = QStringLiteral("new");
    file.setRoot(m);
    ASSERT_TRUE(file.write());

    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    EXPECT_EQ(bytes.startsWith("bplist00"), GetParam() == PlistFormat::Binary);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the rewrite keeps the file's permissions";

    PropertyListFile again(path);
    ASSERT_TRUE(again.read());
    EXPECT_EQ(again.root().toMap().value("Added").toString(), "new");
}

INSTANTIATE_TEST_SUITE_P(Both, PlistFormats, ::testing::Values(PlistFormat::Xml, PlistFormat::Binary),
                         [](const auto &info) {
                             return std::string(info.param == PlistFormat::Xml ? "Xml" : "Binary");
                         });

// Other tools read what we write: plistutil (libplist-utils) converts our binary file to XML
// with the same content, and our reader reads its output.
TEST(Plist, InteroperatesWithPlistutil)
{
    tqtest::PrivateHome home;
    const QString bin = home.path() + "/a.plist", xml = home.path() + "/b.plist";
    ASSERT_TRUE(PropertyList::writeFile(bin, sample(), PlistFormat::Binary));
    QProcess p;
    p.start("plistutil", {"-i", bin, "-o", xml, "-f", "xml"});
    if (!p.waitForStarted())
        GTEST_SKIP() << "plistutil is not installed";
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0);
    PlistFormat f = PlistFormat::Binary;
    auto v = PropertyList::readFile(xml, &f);
    ASSERT_TRUE(v);
    EXPECT_EQ(f, PlistFormat::Xml);
    expectSameTree(QVariant(sample()), *v);
}

TEST(Plist, BrokenInputGivesClearErrorAndIsNeverOverwritten)
{
    tqtest::PrivateHome home;
    const QByteArray xml = PropertyList::toData(sample(), PlistFormat::Xml);
    const QByteArray bin = PropertyList::toData(sample(), PlistFormat::Binary);
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *expect;
    };
    const Case cases[] = {
        {"empty", QByteArray(), "empty"},
        {"plain text", "hello, world\n", "not a property list"},
        {"xml cut in a key", xml.left(xml.indexOf("<key>Inner") + 7), "truncated"},
        {"xml without closing tag", xml.left(xml.lastIndexOf("</plist>")), "truncated"},
        {"xml with a broken element", QByteArray(xml).replace("<true/>", "<true>"), "malformed"},
        {"binary cut in half", bin.left(bin.size() / 2), "binary"},
        {"binary header only", QByteArray("bplist00"), "binary"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = home.path() + "/broken.plist";
        ASSERT_TRUE(tqtest::writeFile(path, c.bytes));
        PropertyListFile file(path);
        QString error;
        EXPECT_FALSE(file.read(&error));
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.expect), Qt::CaseInsensitive)) << error.toStdString();
        QFile raw(path);
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        EXPECT_EQ(raw.readAll(), c.bytes) << "a failed read leaves the file as it was";
    }
}

// Every cut-short version of a valid list is refused without a crash.
TEST(Plist, EveryTruncationIsRefused)
{
    for (PlistFormat fmt : {PlistFormat::Xml, PlistFormat::Binary}) {
        const QByteArray data = PropertyList::toData(sample(), fmt);
        for (qsizetype n = 0; n < data.trimmed().size(); ++n) {
            QString error;
            EXPECT_FALSE(PropertyList::fromData(data.left(n), nullptr, &error))
                << (fmt == PlistFormat::Xml ? "xml" : "binary") << " prefix of " << n << " bytes";
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

TEST(Plist, UnsupportedValuesAreRefusedWhenWriting)
{
    QString error;
    EXPECT_TRUE(PropertyList::toData(QVariantMap{{"k", QVariant()}}, PlistFormat::Xml, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    tqtest::PrivateHome home;
    EXPECT_FALSE(PropertyList::writeFile(home.path() + "/x.plist",
                                         QVariantList{QVariant::fromValue<void *>(nullptr)},
                                         PlistFormat::Binary, &error));
    EXPECT_FALSE(QFile::exists(home.path() + "/x.plist"));
}

TEST(Plist, MissingFileIsAnError)
{
    QString error;
    EXPECT_FALSE(PropertyList::readFile("/nonexistent/dir/none.plist", nullptr, &error));
    EXPECT_TRUE(error.contains("none.plist"));
}
