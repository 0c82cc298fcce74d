// File associations: the ranking of programs for a type, the keys that are accepted, and, over
// fixture menu and association lists, the types declared by launchers and by the bottle's
// helper with the MIME types of their desktop entries.
#include "LauncherFixture.h"

#include "AssociationRanking.h"
#include "BundleRegistration.h"
#include "FileAssociations.h"
#include "LauncherIdentifiers.h"
#include "bundles/ApplicationRegistry.h"
#include "bundles/DesktopEntry.h"
#include "plist/PropertyList.h"

#include <QDir>
#include <QFileInfo>

using namespace programs;

namespace {

QVariantMap prog(const QString &raw)
{
    return {{"RawPath", raw}};
}

TEST(Ranking, ScoresOfTheNamedCases)
{
    struct Case
    {
        QString appName;
        QVariantMap programs;
        int rank;
        QString menuPath;
    } cases[] = {
        {"Word", {{"Microsoft Word", prog("mw")}}, 95, "mw"},
        {"Paint", {{"Paint 2010", prog("p")}}, 97, "p"},
        {"Paint", {{"2010 Paint", prog("p")}}, 97, "p"},
        {"word", {{"Microsoft Word", prog("mw")}, {"WORD", prog("w")}}, 100, "w"},
        // Ties keep the first in the dictionary's order.
        {"Editor", {{"A Editor", prog("a")}, {"B Editor", prog("b")}}, 94 + 4, "a"},
        // Two shared words and no containment: the word count.
        {"Big Office Suite", {{"Office Big Thing", prog("o")}}, 2, "o"},
        {"Viewer", {{"Games/", QVariantMap{{"Children", QVariantMap{{"Viewer", prog("g")}}}}}}, 100, "g"},
        {"Nothing", {{"Else", prog("e")}}, 0, ""},
    };
    for (const Case &c : cases) {
        const ProgramRank r = findBestApplicationForDocType({{"TQAssocationAppName", c.appName}}, c.programs);
        EXPECT_EQ(r.rank, c.rank) << c.appName.toStdString();
        EXPECT_EQ(r.menuPath, c.menuPath) << c.appName.toStdString();
    }
    EXPECT_EQ(findBestApplicationForDocType({}, {{"Word", prog("w")}}).rank, 0);
    EXPECT_EQ(lengthRatioScore("Word", "Microsoft Word"), 1);
    EXPECT_EQ(lengthRatioScore("Paint", "Paint 2010"), 3);
}

TEST(Ranking, AcceptedKeysAndBadExtensions)
{
    const QVariantMap entry{{"Description", "Text"}, {"Application Name", "Notepad"}};
    const QVariantMap withDoc{{".doc", entry}, {".doc//open", entry}, {".doc/print", entry}};
    const QVariantMap withoutDoc{{".doc//open", entry}};
    EXPECT_TRUE(getAssociationDictionaryForKey(".doc", withDoc));
    EXPECT_FALSE(getAssociationDictionaryForKey(".doc/print", withDoc));
    EXPECT_FALSE(getAssociationDictionaryForKey(".doc//open", withDoc));
    const auto open = getAssociationDictionaryForKey(".doc//open", withoutDoc);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->value("CFBundleTypeExtensions").toList(), QVariantList{"doc"});
    EXPECT_EQ(open->value("TQAssocationAppName"), "Notepad");
    EXPECT_EQ(open->value("CFBundleTypeRole"), "Editor");
    for (const QString &bad : {QString(".a b"), QString(".a/b"), QString("../x"), QString(".x y z")})
        EXPECT_FALSE(getAssociationDictionaryForKey(bad, {{bad, entry}})) << bad.toStdString();
    EXPECT_FALSE(getAssociationDictionaryForKey(".bad", {{".bad", QVariantMap{{"Extension", "a/../b"}}}}));
    EXPECT_FALSE(getAssociationDictionaryForKey(".txt", {{".txt", QString("not a dictionary")}}));
}

class AssociationTest : public LauncherTest
{
protected:
    void refresh(bool force = false)
    {
        m_launchers->updateApplicationFolder(force);
        FileAssociations(environment(), *m_launchers).refreshAssociations(force);
    }
    QString helper(const QString &bottle) { return m_home->data() + "/Tamarack/Helpers/Tamarack Helper (" + bottle + ").app"; }
    static QStringList extensions(const QVariantMap &info)
    {
        QStringList out;
        for (const QVariant &t : info.value("CFBundleDocumentTypes").toList())
            out << t.toMap().value("CFBundleTypeExtensions").toStringList();
        return out;
    }
};

TEST_F(AssociationTest, LaunchersDeclareTheirTypesAndTheHelperTheRest)
{
    addBottle("b1");
    writeMenu("b1", {"Programs/Notepad", "Programs/Games/Chess"});
    writeAssociations("b1", {{".txt", QVariantMap{{"Application Name", "Notepad"}, {"Description", "Text"}}},
                             {".xyz", QVariantMap{{"Application Name", "Nobody Here"}, {"Description", "XYZ"}}},
                             {".a b", QVariantMap{{"Application Name", "Notepad"}}}});
    refresh();

    const QVariantMap notepad = info("Notepad.app");
    EXPECT_EQ(extensions(notepad), QStringList{"txt"});
    EXPECT_TRUE(QFileInfo(programs() + "/Notepad.app/Contents/Resources/txt.icns").isFile());
    EXPECT_TRUE(tq::DesktopEntry::splitList(desktopEntry("Notepad.app").value("MimeType")).contains(mimeTypeForExtension("txt")));
    EXPECT_TRUE(extensions(info("Games/Chess.app")).isEmpty());

    const QVariantMap h = tq::ApplicationRegistry::infoDictionary(helper("b1"));
    EXPECT_EQ(extensions(h), QStringList{"xyz"});
    EXPECT_EQ(h.value("TQHelperAppBottleName"), "b1");
    EXPECT_EQ(h.value("CFBundleIdentifier"), shortenedBundleID("com.pelbrook.TamarackHelper.tag-b1"));
    EXPECT_EQ(h.value("CFBundleURLTypes").toList().value(0).toMap().value("CFBundleURLSchemes").toStringList(),
              QStringList{"mailto"});
    const QStringList mimes = tq::DesktopEntry::splitList(
        desktopEntryAt(helper("b1")).value("MimeType"));
    EXPECT_TRUE(mimes.contains("application/x-tamarack-ext-xyz"));
    EXPECT_TRUE(mimes.contains("x-scheme-handler/mailto"));
    EXPECT_TRUE(mimes.contains("application/x-tamarack-appdummy"));
    EXPECT_EQ(desktopEntryAt(helper("b1")).value("NoDisplay"), "true");
    EXPECT_TRUE(QFileInfo(m_home->data() + "/mime/packages/tamarack-extensions.xml").isFile());

    // The program of a type moves: the first launcher loses it, the second gains it.
    writeMenu("b1", {"Programs/Notepad", "Programs/Games/Chess", "Programs/Nobody Here"});
    refresh();
    EXPECT_EQ(extensions(info("Nobody Here.app")), QStringList{"xyz"});
    EXPECT_TRUE(QFileInfo(programs() + "/Nobody Here.app/Contents/Resources/xyz.icns").isFile());
    refresh(true); // helpers are rewritten when the lists change or a refresh is forced
    EXPECT_EQ(extensions(tq::ApplicationRegistry::infoDictionary(helper("b1"))), QStringList{});

    // The bottle goes: its helper is deleted on the next pass that writes helpers.
    m_bottles.clear();
    refresh(true);
    EXPECT_FALSE(QFileInfo::exists(helper("b1")));
    EXPECT_TRUE(desktopEntryAt(helper("b1")).isEmpty());
}

} // namespace
