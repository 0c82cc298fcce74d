// The recent items: bookmarks that follow moved files, pruning of files that are gone, the
// count, the order, the titles and "Clear".
#include "RecentItems.h"
#include "TestSupport.h"
#include "defaults/UserDefaults.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

class Recent : public ::testing::Test
{
protected:
    void SetUp() override { tq::UserDefaults::resetForTesting(); }
    void TearDown() override { tq::UserDefaults::resetForTesting(); }

    tq::UserDefaults *defaults() { return tq::UserDefaults::standardUserDefaults(); }
    QString file(const QString &name)
    {
        const QString path = home.path() + QStringLiteral("/docs/") + name;
        tqtest::writeFile(path, name.toUtf8());
        return path;
    }
    // The titles of the submenu's items, without the separator.
    QStringList titles()
    {
        QStringList out;
        for (QAction *a : items.openRecent()->actions())
            if (!a->isSeparator())
                out << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
        return out;
    }
    int stored() { return int(defaults()->arrayForKey(QStringLiteral("RecentItems")).size()); }

    tqtest::PrivateHome home;
    RecentItems items;
};

} // namespace

TEST_F(Recent, NewestFirstOnePerFileAndBottle)
{
    const QString a = file(QStringLiteral("a.txt")), b = file(QStringLiteral("b.doc"));
    items.addToRecentItemsBottle(a, QString());
    items.addToRecentItemsBottle(b, QStringLiteral("b1"));
    items.addToRecentItemsBottle(a, QString()); // the same file again moves to the front
    items.addToRecentItemsBottle(a, QStringLiteral("b1")); // for another bottle: a second entry
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("a.txt (b1)"), QStringLiteral("a.txt"),
                                     QStringLiteral("b.doc (b1)"), QStringLiteral("Clear")}));
    EXPECT_EQ(stored(), 3);

    // Folders and missing files are never added.
    items.addToRecentItemsBottle(home.path(), QString());
    items.addToRecentItemsBottle(home.path() + QStringLiteral("/missing.txt"), QString());
    EXPECT_EQ(stored(), 3);
}

TEST_F(Recent, CountBoundsTheListAndTheMenu)
{
    defaults()->setIntegerForKey(2, QStringLiteral("RecentItemsCount"));
    for (const char *name : {"1.txt", "2.txt", "3.txt"})
        items.addToRecentItemsBottle(file(QLatin1String(name)), QString());
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("3.txt"), QStringLiteral("2.txt"), QStringLiteral("Clear")}));
    EXPECT_EQ(stored(), 2);
}

TEST_F(Recent, MovedFilesAreFoundAndGoneOnesPruned)
{
    const QString a = file(QStringLiteral("A.txt")), b = file(QStringLiteral("B.txt")), c = file(QStringLiteral("C.txt"));
    for (const QString &p : {c, b, a})
        items.addToRecentItemsBottle(p, QString());
    ASSERT_EQ(stored(), 3);

    // A moves, B is deleted; with a count of 2 the menu shows A (at its new place) and C, and
    // the stored list becomes A, C.
    QDir().mkpath(home.path() + QStringLiteral("/docs/moved"));
    const QString movedA = home.path() + QStringLiteral("/docs/moved/A renamed.txt");
    ASSERT_TRUE(QFile::rename(a, movedA));
    ASSERT_TRUE(QFile::remove(b));
    defaults()->setIntegerForKey(2, QStringLiteral("RecentItemsCount"));
    items.updateRecentItemsMenu();
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("A renamed.txt"), QStringLiteral("C.txt"), QStringLiteral("Clear")}));
    EXPECT_EQ(stored(), 2);

    // Opening an entry hands its current path over; an entry whose file went beeps and rebuilds.
    QStringList opened;
    items.setOpenHandler([&](const QString &path, const QString &bottle) { opened << path + QLatin1Char('|') + bottle; });
    items.openRecent()->actions().first()->trigger();
    EXPECT_EQ(opened, QStringList{movedA + QLatin1Char('|')});
    ASSERT_TRUE(QFile::remove(c));
    items.openRecent()->actions().at(1)->trigger();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("A renamed.txt"), QStringLiteral("Clear")}));

    // The refreshed bookmark survives a restart.
    tq::UserDefaults::resetForTesting();
    RecentItems again;
    again.updateRecentItemsMenu();
    ASSERT_FALSE(again.openRecent()->actions().isEmpty());
    EXPECT_EQ(again.openRecent()->actions().first()->text(), QStringLiteral("A renamed.txt"));
}

TEST_F(Recent, ClearEmptiesTheList)
{
    items.updateRecentItemsMenu();
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Clear (disabled)")});
    items.addToRecentItemsBottle(file(QStringLiteral("x.txt")), QStringLiteral("b1"));
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("x.txt (b1)"), QStringLiteral("Clear")}));
    items.openRecent()->actions().last()->trigger();
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Clear (disabled)")});
    EXPECT_EQ(stored(), 0);
}

TEST(RecentTitles, NameAndBottle)
{
    EXPECT_EQ(RecentItems::makeBottleTaggedNameWithBottleName(QStringLiteral("a.txt"), QString()), QStringLiteral("a.txt"));
    EXPECT_EQ(RecentItems::makeBottleTaggedNameWithBottleName(QStringLiteral("%2.txt"), QStringLiteral("b%1")),
              QStringLiteral("%2.txt (b%1)"));
}
