// The dispatch of opened documents and URLs, with every effect recorded: which action each kind
// of file gets for each bottle situation, and the exact command lines.
#include "OpenDocuments.h"
#include "OpenDocumentsStartup.h"
#include "TestSupport.h"
#include "alerts/AlertPresenter.h"
#include "alerts/AlertQueue.h"
#include "appservice/ApplicationService.h"
#include "defaults/UserDefaults.h"
#include "plist/PropertyList.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

#include <unistd.h>

namespace {

const QString kRoot = QStringLiteral("/opt/Tamarack.app/Contents/SharedSupport/Tamarack");

// The situation of the bottles and the wizard, and every effect as one line of text.
class RecordingOpener : public OpenDocuments
{
public:
    RecordingOpener() { setTamarackRoot(kRoot); }

    QStringList events;
    QStringList containing;   // runnable bottles that hold the file
    QString defaultRunnable;  // the default bottle when it can run commands
    QStringList runnable;
    int bottles = 0;
    bool installExe = true;
    bool wizardLoaded = false;
    bool wizardBusy = false;
    QString folder;           // the programs folder

protected:
    void forkExecCommandWithArgs(const QString &line, const QVariantMap &args) override
    {
        QString event = QStringLiteral("run ") + line;
        if (args.contains(QStringLiteral("workdir")))
            event += QStringLiteral(" [in ") + args.value(QStringLiteral("workdir")).toString() + QLatin1Char(']');
        events << event;
    }
    bool performWhenXStarted(std::function<void()> fn) override
    {
        fn();
        return true;
    }
    QString firstRunnableBottleContaining(const QString &) const override
    {
        return containing.value(0);
    }
    QString defaultBottleThatCanRun() const override { return defaultRunnable; }
    QStringList runnableBottles() const override { return runnable; }
    int bottleCount() const override { return bottles; }
    bool installExeFiles() const override { return installExe; }
    QString programsFolder() const override { return folder; }
    bool wizardIsWindowLoaded() const override { return wizardLoaded; }
    bool wizardInstallStarted() const override { return wizardBusy; }
    void wizardBringToFrontAndBeep() override { events << QStringLiteral("wizard raised, beep"); }
    void wizardAutoPlayWithAutorunFile(const QString &p) override { events << QStringLiteral("wizard recipe ") + p; }
    void wizardAutoPlay(const QString &p) override { events << QStringLiteral("wizard installer ") + p; }
    void importBottleArchiveFromURL(const QUrl &u) override { events << QStringLiteral("import ") + u.toLocalFile(); }
    void openRunCommandWithFile(const QString &p) override { events << QStringLiteral("run command ") + p; }
    void openNoBottleWithFile(const QString &p) override { events << QStringLiteral("first bottle ") + p; }
    void openTrellisLauncherWithURL(const QUrl &u) override { events << QStringLiteral("trellis ") + u.toString(); }
};

class Dispatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tq::UserDefaults::resetForTesting();
        dir = home.path() + QStringLiteral("/docs");
        QDir().mkpath(dir);
        programs = home.home() + QStringLiteral("/Applications/Tamarack");
    }
    void TearDown() override { tq::UserDefaults::resetForTesting(); }

    QString file(const QString &name)
    {
        const QString path = dir + QLatin1Char('/') + name;
        tqtest::writeFile(path, "x");
        return path;
    }
    QString bundle(const QString &where, const QVariantMap &info)
    {
        QDir().mkpath(where + QStringLiteral("/Contents"));
        tq::PropertyList::writeFile(where + QStringLiteral("/Contents/Info.plist"), info, tq::PlistFormat::Xml);
        return where;
    }
    QVariantList recent() { return tq::UserDefaults::standardUserDefaults()->arrayForKey(QStringLiteral("RecentItems")); }

    tqtest::PrivateHome home;
    QString dir;
    QString programs;
};

QString wine() { return QStringLiteral("'") + kRoot + QStringLiteral("/bin/wine'"); }
QString tqstart() { return QStringLiteral("'") + kRoot + QStringLiteral("/bin/tqstart'"); }

} // namespace

TEST_F(Dispatch, FileTypesAndBottleChoices)
{
    struct Case
    {
        const char *name;      // file made in the documents folder
        const char *bottle;    // bottle named by the request
        bool installExe;
        const char *contains;  // runnable bottle holding the file
        const char *def;       // default bottle that can run commands
        QStringList runnable;
        int bottles;
        const char *expected;  // %D: the documents folder, %W: wine, %T: tqstart
    };
    const QList<Case> cases = {
        // installers go to the wizard whatever the bottle
        {"setup.exe", "b1", true, "", "", {}, 1, "wizard installer %D/setup.exe"},
        {"SETUPSE.EXE", "", false, "", "d", {"d"}, 1, "wizard installer %D/SETUPSE.EXE"},
        {"setuppls.exe", "", true, "", "", {}, 0, "wizard installer %D/setuppls.exe"},
        {"autorun.inf", "", true, "", "", {}, 0, "wizard installer %D/autorun.inf"},
        {"Office.MSI", "b1", true, "", "", {}, 1, "wizard installer %D/Office.MSI"},
        // programs and shortcuts with a bottle: the wine tool, in the file's folder
        {"prog.EXE", "b1", true, "", "", {}, 1, "run %W --bottle 'b1' -- '%D/prog.EXE' [in %D]"},
        {"short.LNK", "b1", true, "", "", {}, 1, "run %W --bottle 'b1' --start '%D/short.LNK' [in %D]"},
        {"prog.exe", "", true, "b2", "", {"b2"}, 1, "run %W --bottle 'b2' -- '%D/prog.exe' [in %D]"},
        {"prog.exe", "", false, "", "d", {"d", "e"}, 2, "run %W --bottle 'd' -- '%D/prog.exe' [in %D]"},
        {"prog.exe", "", false, "", "", {"only"}, 2, "run %W --bottle 'only' -- '%D/prog.exe' [in %D]"},
        {"it's.exe", "my 'bottle'", true, "", "", {}, 1,
         "run %W --bottle 'my '\\''bottle'\\''' -- '%D/it'\\''s.exe' [in %D]"},
        // without a bottle: the wizard, Run Command or the first-bottle window
        {"prog.exe", "", true, "", "d", {"d"}, 1, "wizard installer %D/prog.exe"},
        {"prog.exe", "", false, "", "", {"x", "y"}, 2, "run command %D/prog.exe"},
        {"short.lnk", "", true, "", "", {"x", "y"}, 2, "run command %D/short.lnk"},
        {"prog.exe", "", false, "", "", {}, 0, "first bottle %D/prog.exe"},
        // archives and recipes
        {"backup.tqarchive", "b1", true, "", "", {}, 1, "import %D/backup.tqarchive"},
        {"recipe.trl-Tamarack", "", true, "", "", {}, 1, "wizard recipe %D/recipe.trl-Tamarack"},
        {"app.Q9P", "", true, "", "", {}, 1, "wizard recipe %D/app.Q9P"},
        // everything else through tqstart, in the named bottle or the default one (even when
        // another bottle holds the file)
        {"letter.txt", "", true, "b2", "d", {"b2", "d"}, 2, "run %T --bottle default --wait-children --untrusted '%D/letter.txt'"},
        {"letter.txt", "b1", true, "", "", {}, 1, "run %T --bottle 'b1' --wait-children --untrusted '%D/letter.txt'"},
        {"-rf.txt", "--x", true, "", "", {}, 1, "run %T --bottle '--x' --wait-children --untrusted '%D/-rf.txt'"},
        {"$(touch owned).doc", "", true, "", "", {}, 1,
         "run %T --bottle default --wait-children --untrusted '%D/$(touch owned).doc'"},
    };
    for (const Case &c : cases) {
        RecordingOpener opener;
        opener.installExe = c.installExe;
        if (*c.contains)
            opener.containing << QLatin1String(c.contains);
        opener.defaultRunnable = QLatin1String(c.def);
        opener.runnable = c.runnable;
        opener.bottles = c.bottles;
        const QString path = file(QString::fromUtf8(c.name));
        opener.runClientInBottle(path, QString::fromUtf8(c.bottle));
        QString expected = QString::fromUtf8(c.expected);
        expected.replace(QLatin1String("%D"), dir).replace(QLatin1String("%W"), wine()).replace(QLatin1String("%T"), tqstart());
        EXPECT_EQ(opener.events, QStringList{expected}) << c.name << " / bottle " << c.bottle;
    }
}

TEST_F(Dispatch, OpenedFilesBecomeRecentItemsForTheirBottle)
{
    RecordingOpener opener;
    opener.runClientInBottle(file(QStringLiteral("prog.exe")), QStringLiteral("b1"));
    opener.runClientInBottle(file(QStringLiteral("letter.txt")), QString());
    const QVariantList items = recent();
    ASSERT_EQ(items.size(), 2);
    EXPECT_FALSE(items.at(0).toMap().contains(QStringLiteral("bottle")));
    EXPECT_EQ(items.at(1).toMap().value(QStringLiteral("bottle")).toString(), QStringLiteral("b1"));
}

// The "Open" panel starts in the home folder (not in the folder the application was started
// from), and what is chosen there is opened.
TEST_F(Dispatch, TheOpenPanelStartsInTheHomeFolder)
{
    RecordingOpener opener;
    const QString letter = home.home() + QStringLiteral("/letter.txt");
    tqtest::writeFile(letter, "x");
    QString shownIn;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!panel)
            return;
        poll.stop();
        shownIn = panel->directory().absolutePath();
        panel->selectFile(letter);
        static_cast<QDialog *>(panel)->accept();  // the panel's own accept: as its Open button
    });
    poll.start(50);
    opener.openDocument();
    EXPECT_EQ(QDir(shownIn).canonicalPath(), QDir(home.home()).canonicalPath());
    EXPECT_EQ(recent().size(), 1);  // opened
}

TEST_F(Dispatch, BundlesRunOnlyTheProductsOwnLaunchers)
{
    RecordingOpener opener;
    opener.folder = programs;
    const QVariantMap launcher{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.pelbrook.TamarackHelper.b1.Notepad")},
                               {QStringLiteral("TamarackHelperCommand"), QStringLiteral("'/x/bin/tqmenu' --bottle 'b1'")}};

    // A launcher waking the application: nothing, and no recent item.
    QVariantMap waking = launcher;
    waking.insert(QStringLiteral("TamarackHelperMenuPath"), QStringLiteral("StartMenu/Notepad.lnk"));
    opener.runClientInBottle(bundle(programs + QStringLiteral("/b1/Waking.app"), waking), QString());
    EXPECT_TRUE(opener.events.isEmpty());

    // Generated in the programs folder: its command runs.
    const QString ours = bundle(programs + QStringLiteral("/b1/Notepad.app"), launcher);
    opener.runClientInBottle(ours, QString());
    EXPECT_EQ(opener.events, QStringList{QStringLiteral("run '/x/bin/tqmenu' --bottle 'b1'")});
    opener.events.clear();

    // The same bundle elsewhere, another identifier, a command that is no text, a plain bundle.
    QVariantMap foreign = launcher;
    foreign.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.example.Tool"));
    QVariantMap notText = launcher;
    notText.insert(QStringLiteral("TamarackHelperCommand"), QVariantList{QStringLiteral("rm -rf ~")});
    for (const QString &path : {bundle(dir + QStringLiteral("/Copied.app"), launcher),
                                bundle(programs + QStringLiteral("/b1/Foreign.app"), foreign),
                                bundle(programs + QStringLiteral("/b1/List.app"), notText),
                                bundle(dir + QStringLiteral("/Plain.app"), {{QStringLiteral("CFBundleName"), QStringLiteral("P")}})})
        opener.runClientInBottle(path, QString());
    EXPECT_TRUE(opener.events.isEmpty()) << opener.events.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(recent().isEmpty());

    // No programs folder known: nothing is trusted.
    opener.folder.clear();
    opener.runClientInBottle(ours, QString());
    EXPECT_TRUE(opener.events.isEmpty());
}

TEST_F(Dispatch, InstallerFoldersAndTheBusyWizard)
{
    RecordingOpener opener;
    const QString cd = dir + QStringLiteral("/CD");
    tqtest::writeFile(cd + QStringLiteral("/AUTORUN.INF"), "[autorun]");
    opener.runClientInBottle(cd, QString());
    EXPECT_EQ(opener.events, QStringList{QStringLiteral("wizard installer ") + cd});
    EXPECT_TRUE(recent().isEmpty()) << "folders are never recent items";

    // While the wizard installs: installers are ignored, a recipe raises the wizard.
    opener.events.clear();
    opener.wizardLoaded = opener.wizardBusy = true;
    EXPECT_FALSE(opener.openAutoPlayInstallerWizardForVolume(file(QStringLiteral("setup.exe"))));
    opener.runClientInBottle(file(QStringLiteral("r.trl")), QString());
    EXPECT_EQ(opener.events, QStringList{QStringLiteral("wizard raised, beep")});

    // Something that is no installer is refused.
    opener.wizardBusy = false;
    QDir().mkpath(dir + QStringLiteral("/empty"));
    EXPECT_FALSE(opener.openAutoPlayInstallerWizardForVolume(dir + QStringLiteral("/empty")));
    EXPECT_FALSE(opener.openAutoPlayInstallerWizardForVolume(QStringLiteral("/")));
}

TEST_F(Dispatch, BadPathsRunNothing)
{
    RecordingOpener opener;
    QDir::setCurrent(dir);
    file(QStringLiteral("letter.txt"));
    for (const QString &path : {QString(), QStringLiteral("letter.txt"), QStringLiteral("./letter.txt"),
                                dir + QStringLiteral("/new\nline.txt"), QStringLiteral("-x")})
        opener.runClientInBottle(path, QString());
    EXPECT_TRUE(opener.events.isEmpty()) << opener.events.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Dispatch, URLs)
{
    struct Case
    {
        const char *url;
        const char *bottle;
        const char *expected; // empty: nothing happens
    };
    const QList<Case> cases = {
        {"", "", ""},
        {"not a url", "", ""},
        {"https://example.com/a b", "", ""},
        {"COM.PELBROOK.PRIVATE-Tamarack-APP-SCHEME:wake", "b1", ""},
        {"com-pelbrook-tamarack-trellis://recipes/42", "", "trellis com-pelbrook-tamarack-trellis://recipes/42"},
        {"COM-PELBROOK-TAMARACK-TRELLIS:recipe", "b1", "trellis com-pelbrook-tamarack-trellis:recipe"},
        {"https://example.com/x?a=1&b='q'", "b1",
         "run %T --bottle 'b1' --wait-children -- 'https://example.com/x?a=1&b='\\''q'\\'''"},
        {"mailto:someone@example.com", "", "run %T --bottle default --wait-children -- 'mailto:someone@example.com'"},
    };
    for (const Case &c : cases) {
        RecordingOpener opener;
        opener.handleGetURLEvent(QString::fromUtf8(c.url), QString::fromUtf8(c.bottle));
        QString expected = QString::fromUtf8(c.expected);
        expected.replace(QLatin1String("%T"), tqstart());
        EXPECT_EQ(opener.events, expected.isEmpty() ? QStringList() : QStringList{expected}) << c.url;
    }
    RecordingOpener opener;
    opener.handleGetURLEvent(QStringLiteral("https://example.com/"), QString());
    EXPECT_TRUE(opener.gotLaunchEvent());
    EXPECT_TRUE(recent().isEmpty()) << "URLs are never recent items";
}

TEST_F(Dispatch, RequestsFromTheBusNameTheirBottle)
{
    RecordingOpener opener;
    const QString exe = file(QStringLiteral("hello.exe"));
    const QString txt = file(QStringLiteral("a.txt"));
    opener.openURLs({QUrl::fromLocalFile(exe), QUrl(QStringLiteral("https://example.com/"))},
                    {{QStringLiteral("BtNm"), QStringLiteral("b1")}, {QStringLiteral("BtTg"), QStringLiteral("b1-tag")}});
    EXPECT_EQ(opener.events,
              (QStringList{QStringLiteral("run %1 --bottle 'b1' -- '%2' [in %3]").arg(wine(), exe, dir),
                           QStringLiteral("run %1 --bottle 'b1' --wait-children -- 'https://example.com/'").arg(tqstart())}));
    EXPECT_TRUE(opener.gotLaunchEvent());

    // A bottle name that is no name refuses the request.
    opener.events.clear();
    for (const QVariant &bad : {QVariant(QStringLiteral("../other")), QVariant(42), QVariant(QString()),
                                QVariant(QStringLiteral("b\n1"))})
        opener.openURLs({QUrl::fromLocalFile(txt)}, {{QStringLiteral("BtNm"), bad}});
    EXPECT_TRUE(opener.events.isEmpty()) << opener.events.join(QLatin1Char('\n')).toStdString();

    // No platform data: no bottle.
    opener.openURLs({QUrl::fromLocalFile(txt)}, {});
    EXPECT_EQ(opener.events,
              QStringList{QStringLiteral("run %1 --bottle default --wait-children --untrusted '%2'").arg(tqstart(), txt)});
}

// File URLs that name no file of this computer, or a name no document may have: nothing runs,
// and the user is told what is wrong with each.
TEST_F(Dispatch, FileURLsOfOtherComputersAndBadNamesAreRefusedWithTheReason)
{
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const QString txt = file(QStringLiteral("a.txt"));
    struct Case
    {
        QString url;
        QString expected; // the alert's informative text, or empty when the file is opened
    };
    const QList<Case> cases = {
        {QStringLiteral("file://fileserver") + txt,
         QStringLiteral("It is on the computer \u201cfileserver\u201d; Tamarack opens files of this computer only.")},
        {QStringLiteral("file://fileserver/") + QStringLiteral("etc/passwd"),
         QStringLiteral("It is on the computer \u201cfileserver\u201d; Tamarack opens files of this computer only.")},
        {QStringLiteral("file://") + dir + QStringLiteral("/new%0Aline.txt"),
         QStringLiteral("Its name holds a line break, which Tamarack cannot pass on to a Windows program.")},
        {QStringLiteral("file://") + dir + QStringLiteral("/a.txt%00.exe"),
         QStringLiteral("Its name holds a null character (%00), which no file name can hold.")},
        {QStringLiteral("file://localhost") + txt, QString()},
        {QStringLiteral("file://") + QString::fromLocal8Bit(host) + txt, QString()},
        {QStringLiteral("file://") + txt, QString()},
    };
    for (const Case &c : cases) {
        tq::ScriptedAlertPresenter alerts;
        RecordingOpener opener;
        opener.openURLs({QUrl(c.url, QUrl::StrictMode)}, {});
        QCoreApplication::processEvents();
        if (c.expected.isEmpty()) {
            EXPECT_EQ(opener.events, QStringList{QStringLiteral("run %1 --bottle default --wait-children --untrusted '%2'")
                                                     .arg(tqstart(), txt)}) << c.url.toStdString();
            EXPECT_TRUE(alerts.shown().isEmpty()) << c.url.toStdString();
            continue;
        }
        EXPECT_TRUE(opener.events.isEmpty()) << c.url.toStdString() << opener.events.join('\n').toStdString();
        ASSERT_EQ(alerts.shown().size(), 1) << c.url.toStdString();
        EXPECT_EQ(alerts.shown().first().informativeText, c.expected);
        EXPECT_TRUE(alerts.shown().first().messageText.startsWith(QStringLiteral("Tamarack cannot open \u201c")));
        EXPECT_FALSE(alerts.shown().first().messageText.contains(QLatin1Char('\n')));
        // Answered, so that the next case's alert is shown at once.
        ASSERT_TRUE(tqtest::waitFor([] { return tq::AlertQueue::shared().count() == 0; }));
    }
}

TEST_F(Dispatch, AssociationTypesOfABottle)
{
    const QString prefix = home.path() + QStringLiteral("/bottles/b1");
    const QString plist = prefix + QStringLiteral("/desktopdata/tqassoc/tqassoc_macosx.plist");
    EXPECT_TRUE(OpenDocuments::fileTypesForBottlePrefix(prefix, QStringLiteral("b1")).isEmpty()) << "no file";

    const QVariantMap assocs{
        {QStringLiteral(".docx/Word"), QVariantMap{{QStringLiteral("Extension"), QStringLiteral("docx")}}},
        {QStringLiteral(".rtf/WordPad"), QVariantMap{}},
    };
    const QVariantMap top{
        {QStringLiteral("tag-1"), QVariantMap{{QStringLiteral("Description"), QStringLiteral("B1")},
                                              {QStringLiteral("Extension Associations/"), assocs}}},
        {QStringLiteral("tag-2"), QVariantMap{{QStringLiteral("Description"), QStringLiteral("other")},
                                              {QStringLiteral("Extension Associations/"), assocs}}},
    };
    QDir().mkpath(QFileInfo(plist).path());
    ASSERT_TRUE(tq::PropertyList::writeFile(plist, top, tq::PlistFormat::Xml));
    EXPECT_EQ(OpenDocuments::fileTypesForBottlePrefix(prefix, QStringLiteral("b1")),
              (QStringList{QStringLiteral("docx"), QStringLiteral("rtf")}));

    ASSERT_TRUE(tq::PropertyList::writeFile(plist, QVariantList{top}, tq::PlistFormat::Xml));
    EXPECT_TRUE(OpenDocuments::fileTypesForBottlePrefix(prefix, QStringLiteral("b1")).isEmpty()) << "not a dictionary";
    tqtest::writeFile(plist, "<plist><dict><key>broken");
    EXPECT_TRUE(OpenDocuments::fileTypesForBottlePrefix(prefix, QStringLiteral("b1")).isEmpty()) << "not a property list";
}

TEST(DocumentArguments, TakenOutOfTheServersCommandLine)
{
    const char *in[] = {"Tamarack", "-nostartx", ":5",    "/tmp/a b.txt", "-fp",  "/usr/fonts", "file:///x.exe",
                        "-size",    "10",        "20",    "rel/doc.exe",  "-verbose", "3",      "+extension",
                        "GLX",      "-verbose",  "notes.txt"};
    const int n = int(sizeof in / sizeof *in);
    std::vector<QByteArray> storage(in, in + n);
    std::vector<char *> argv;
    for (auto &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    int argc = n;
    const QStringList docs = OpenDocumentsStartup::takeDocumentArguments(&argc, argv.data());
    EXPECT_EQ(docs, (QStringList{QStringLiteral("/tmp/a b.txt"), QStringLiteral("file:///x.exe"),
                                 QStringLiteral("rel/doc.exe"), QStringLiteral("notes.txt")}));
    QStringList kept;
    for (int i = 0; i < argc; ++i)
        kept << QString::fromLocal8Bit(argv[size_t(i)]);
    EXPECT_EQ(kept.join(QLatin1Char(' ')),
              QStringLiteral("Tamarack -nostartx :5 -fp /usr/fonts -size 10 20 -verbose 3 +extension GLX -verbose"));
    EXPECT_EQ(argv[size_t(argc)], nullptr);
}

TEST(DocumentArguments, BecomeAbsoluteURLs)
{
    tqtest::PrivateHome home;
    tqtest::writeFile(home.path() + QStringLiteral("/odd:name.txt"), "x");
    const QList<QUrl> urls = tq::urlsFromArguments(
        {QStringLiteral("sub/../doc.txt"), QStringLiteral("odd:name.txt"), QStringLiteral("https://example.com/a?b=1"),
         QStringLiteral("/abs/-x.exe"), QString()},
        home.path());
    ASSERT_EQ(urls.size(), 4);
    EXPECT_EQ(urls.at(0), QUrl::fromLocalFile(home.path() + QStringLiteral("/doc.txt")));
    EXPECT_EQ(urls.at(1), QUrl::fromLocalFile(home.path() + QStringLiteral("/odd:name.txt")));
    EXPECT_EQ(urls.at(2).toString(), QStringLiteral("https://example.com/a?b=1"));
    EXPECT_EQ(urls.at(3), QUrl::fromLocalFile(QStringLiteral("/abs/-x.exe")));
}

// The X server's entry lives in the program's own main file; no server runs in these tests.
extern "C" int QuartzRunServerMain(void)
{
    return 0;
}
