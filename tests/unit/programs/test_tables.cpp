// Identifiers of generated bundles and the program tables made from menu lists.
#include "LauncherIdentifiers.h"
#include "MenuLists.h"

#include <gtest/gtest.h>

using namespace programs;

namespace {

TEST(Identifiers, MD5IsUpperCaseHexOfUTF8)
{
    EXPECT_EQ(MD5(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(MD5("Office"), MD5(QString::fromUtf8("Office")));
    EXPECT_EQ(MD5(QString::fromUtf8("é")), "66DDCD97CFDEABB2F6FB8A999B4BC76F"); // C3 A9
}

TEST(Identifiers, ShortenedBundleID)
{
    // The launcher of Chess in the folder Games of the bottle Office.
    const QString base = launcherBaseIdentifier("Office", {"Games/", "Chess"});
    EXPECT_EQ(base, "com.pelbrook.TamarackHelper.Office.Games/.Chess");
    EXPECT_EQ(shortenedBundleID(base),
              "com.pelbrook.TamarackHelper." + MD5("Office") + "." + MD5("Games/.Chess"));
    // Four components of 120 characters: 56, "-", 55.
    const QString four = "com.pelbrook.TamarackHelper." + QString(120 - 28, QLatin1Char('x'));
    ASSERT_EQ(four.size(), 120);
    const QString cut = shortenedBundleID(four);
    EXPECT_EQ(cut.size(), 112);
    EXPECT_EQ(cut, four.left(56) + "-" + four.right(55));
    // Short identifiers stay as they are; 112 characters is not yet too long.
    for (const QString &id : {QString("com.pelbrook.TamarackHelper.b1"), QString("a.b"),
                              QString("com.pelbrook.") + QString(99, QLatin1Char('y'))})
        EXPECT_EQ(shortenedBundleID(id), id) << id.toStdString();
    EXPECT_EQ(shortenedBundleID("com.pelbrook." + QString(100, QLatin1Char('y'))).size(), 112);
}

QVariantMap program(const QString &raw)
{
    return {{"RawPath", raw}, {"Command", "run " + raw}};
}

QVariantMap folder(const QVariantMap &children)
{
    return {{"Children", children}};
}

TEST(ProgramTables, FourGroupsWithoutStartUp)
{
    const QVariantMap menu{
        {"Programs/", folder({{"Games/", folder({{"Chess", program("P/Games/Chess")}})},
                              {"Editor", program("P/Editor")},
                              {"StartUp/", folder({{"Daemon", program("P/StartUp/Daemon")}})}})},
        {"Windows Applications/",
         folder({{"Programs/", folder({{"Editor", program("WA/P/Editor")},
                                       {"StartUp/", folder({{"Agent", program("WA/P/StartUp/Agent")}})}})},
                 {"Viewer", program("WA/Viewer")},
                 {"StartUp/", folder({{"Tray", program("WA/StartUp/Tray")}})}})},
        {"Top", program("Top")},
    };
    ProgramTable table;
    addBottleMenu(menu, "b1", table);
    // A later group replaces an earlier one's program of the same path.
    EXPECT_EQ(table.value({"Editor"}).value("b1").entry.value("RawPath"), "WA/P/Editor");
    EXPECT_EQ(table.value({"Editor"}).value("b1").menuKeys,
              (QStringList{"Windows Applications/", "Children", "Programs/", "Children", "Editor"}));
    EXPECT_EQ(table.value({"Games/", "Chess"}).value("b1").entry.value("RawPath"), "P/Games/Chess");
    EXPECT_EQ(table.value({"Games/", "Chess"}).value("b1").menuKeys,
              (QStringList{"Programs/", "Children", "Games/", "Children", "Chess"}));
    EXPECT_TRUE(table.contains({"Viewer"}));
    EXPECT_TRUE(table.contains({"Top"}));
    EXPECT_EQ(table.size(), 4);
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        EXPECT_FALSE(it.key().contains("StartUp/"));
}

TEST(ProgramTables, SeveralBottlesShareAPath)
{
    ProgramTable table;
    addBottleMenu({{"Programs/", folder({{"Chess", program("a")}})}}, "b1", table);
    addBottleMenu({{"Programs/", folder({{"Chess", program("b")}})}}, "b2", table);
    EXPECT_EQ(table.value({"Chess"}).keys(), (QStringList{"b1", "b2"}));
}

TEST(ProgramTables, UnusableEntriesAreSkipped)
{
    const QVariantMap programs{
        {"a/b", program("x")},         {"..", program("x")},      {".hidden", program("x")},
        {"../", folder({{"Evil", program("x")}})},                {"", program("x")},
        {"Tab\there", program("x")},   {"No keys", QVariantMap{{"Icon", "/x.png"}}},
        {"Not a dict", QString("x")},  {"Good", program("ok")},   {"Only command", QVariantMap{{"Command", "c"}}},
    };
    ProgramTable table;
    addBottleMenu({{"Programs/", folder(programs)}}, "b1", table);
    EXPECT_EQ(table.keys(), (QList<QStringList>{{"Good"}, {"Only command"}}));
}

} // namespace
