// The "Open" panel's bottle chooser: the pop-up's order, the types it lets the panel show, and
// the panel's list following the chosen bottle (offscreen).
#include "SelectBottleController.h"
#include "TestSupport.h"
#include "plist/PropertyList.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>

#include <gtest/gtest.h>

namespace {

class Chooser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // b1's programs open "docx"; b2's nothing.
        const QString prefix = home.path() + QStringLiteral("/bottles/b1");
        const QString plist = prefix + QStringLiteral("/desktopdata/tqassoc/tqassoc_macosx.plist");
        QDir().mkpath(QFileInfo(plist).path());
        const QVariantMap top{{QStringLiteral("t1"),
                               QVariantMap{{QStringLiteral("Description"), QStringLiteral("b1")},
                                           {QStringLiteral("Extension Associations/"),
                                            QVariantMap{{QStringLiteral(".docx/Word"), QVariantMap{}}}}}}};
        tq::PropertyList::writeFile(plist, top, tq::PlistFormat::Xml);
        chooser.setChoices({{QStringLiteral("b2"), QStringLiteral("Zeta"), home.path() + QStringLiteral("/bottles/b2"), false, {}},
                            {QStringLiteral("b1"), QStringLiteral("alpha"), prefix, false, {}},
                            {QStringLiteral("d"), QStringLiteral("Work"), home.path() + QStringLiteral("/bottles/d"), true, {}}});
        docs = home.path() + QStringLiteral("/docs");
        for (const char *name : {"SETUP.EXE", "setup.exe", "backup.tqarchive", "letter.docx", "README", "x.inf", "s.LNK", "notes.txt"})
            tqtest::writeFile(docs + QLatin1Char('/') + QLatin1String(name), "x");
        QDir().mkpath(docs + QStringLiteral("/folder"));
    }

    QStringList shown(const QStringList &names)
    {
        QStringList out;
        for (const QString &n : names)
            if (chooser.panelShouldShowFilename(docs + QLatin1Char('/') + n))
                out << n;
        return out;
    }

    tqtest::PrivateHome home;
    SelectBottleController chooser{QList<SelectBottleController::Choice>{}};
    QString docs;
    const QStringList all{QStringLiteral("SETUP.EXE"), QStringLiteral("setup.exe"), QStringLiteral("backup.tqarchive"),
                          QStringLiteral("letter.docx"), QStringLiteral("README"), QStringLiteral("x.inf"),
                          QStringLiteral("s.LNK"), QStringLiteral("notes.txt"), QStringLiteral("folder")};
};

} // namespace

TEST_F(Chooser, DefaultBottleFirstThenByName)
{
    QStringList names;
    for (const auto &c : chooser.arrangedChoices())
        names << c.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("d"), QStringLiteral("b1"), QStringLiteral("b2")}));
    ASSERT_TRUE(chooser.selectedChoice());
    EXPECT_EQ(chooser.selectedChoice()->name, QStringLiteral("d"));
}

TEST_F(Chooser, FiltersByTheChosenBottlesTypes)
{
    const QStringList builtIn{QStringLiteral("SETUP.EXE"), QStringLiteral("setup.exe"), QStringLiteral("backup.tqarchive"),
                              QStringLiteral("x.inf"), QStringLiteral("s.LNK"), QStringLiteral("folder")};
    EXPECT_EQ(shown(all), builtIn);
    chooser.setSelectedBottleName(QStringLiteral("b1"));
    EXPECT_EQ(chooser.allowedFileTypes(), (QStringList{QStringLiteral("exe"), QStringLiteral("inf"),
                                                       QStringLiteral("tqarchive"), QStringLiteral("lnk"),
                                                       QStringLiteral("docx")}));
    QStringList withDocx = builtIn;
    withDocx.insert(3, QStringLiteral("letter.docx"));
    EXPECT_EQ(shown(all), withDocx);
    chooser.setSelectedBottleName(QString()); // no bottle: the built-in types only
    EXPECT_EQ(shown(all), builtIn);
}

TEST_F(Chooser, PanelListFollowsThePopUp)
{
    QFileDialog panel;
    chooser.attachToPanel(&panel);
    panel.setDirectory(docs);
    auto *proxy = qobject_cast<QSortFilterProxyModel *>(panel.proxyModel());
    ASSERT_TRUE(proxy);
    auto *popUp = panel.findChild<QComboBox *>(QStringLiteral("bottlePopUp"));
    ASSERT_TRUE(popUp);
    EXPECT_EQ(popUp->count(), 3);
    panel.show();
    auto listed = [&] {
        QStringList names;
        const QModelIndex root = proxy->mapFromSource(
            static_cast<QFileSystemModel *>(proxy->sourceModel())->index(docs));
        for (int i = 0; i < proxy->rowCount(root); ++i)
            names << proxy->index(i, 0, root).data().toString();
        names.sort();
        return names;
    };
    ASSERT_TRUE(tqtest::waitFor([&] { return listed().contains(QStringLiteral("setup.exe")); }));
    EXPECT_FALSE(listed().contains(QStringLiteral("letter.docx")));
    popUp->setCurrentIndex(1); // b1
    EXPECT_TRUE(tqtest::waitFor([&] { return listed().contains(QStringLiteral("letter.docx")); }));
    popUp->setCurrentIndex(2); // b2
    EXPECT_TRUE(tqtest::waitFor([&] { return !listed().contains(QStringLiteral("letter.docx")); }));
    EXPECT_FALSE(listed().contains(QStringLiteral("README")));
    EXPECT_FALSE(listed().contains(QStringLiteral("notes.txt")));
    panel.hide();
}
