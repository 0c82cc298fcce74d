#include "NSAttributedString+TamarackAdditions.h"
#include "NSWindow+TamarackAdditions.h"
#include "TQBundle.h"
#include "TQLog.h"
#include "TQObject.h"
#include "TQViewController.h"
#include "TQWindowController.h"
#include "TestSupport.h"
#include "defaults/UserDefaults.h"
#include "plist/PropertyList.h"
#include "thread/Assert.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString writeBundle(const QString &path, const QVariantMap &info)
{
    QDir().mkpath(path + "/Contents");
    EXPECT_TRUE(tq::PropertyList::writeFile(path + "/Contents/Info.plist", info, tq::PlistFormat::Xml));
    return path;
}

// Runs fn with standard error sent to a pipe; answers what was written.
QByteArray captureStderr(const std::function<void()> &fn)
{
    fflush(stderr);
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const int saved = ::dup(2);
    ::dup2(fds[1], 2);
    ::close(fds[1]);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    fn();
    fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    QByteArray out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, n);
    ::close(fds[0]);
    return out;
}

class Model : public TQObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
public:
    QString name() const { return m_name; }
    void setName(const QString &n) { m_name = n; }
    QString m_hidden = "secret";

private:
    QString m_name = "bottle";
};

} // namespace

TEST(TQBundle, ReadsInfoPlistFreshAndRefusesWhatIsNoBundle)
{
    tqtest::PrivateHome home;
    const QString app = writeBundle(home.path() + "/A.app", {{"CFBundleIdentifier", "com.example.a"},
                                                              {"CFBundleExecutable", "A"},
                                                              {"CFBundleVersion", "1.0.0"}});
    auto b = TQBundle::bundleWithPath(app);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->bundleIdentifier(), "com.example.a");
    EXPECT_EQ(b->executablePath(), app + "/Contents/MacOS/A");
    EXPECT_EQ(b->objectForInfoDictionaryKey("CFBundleVersion").toString(), "1.0.0");
    EXPECT_FALSE(b->objectForInfoDictionaryKey("Missing").isValid());

    // Rewritten on disk: a new object shows the new values at once.
    writeBundle(app, {{"CFBundleIdentifier", "com.example.renamed"}, {"CFBundleExecutable", "B"}});
    auto again = TQBundle::bundleWithPath(app);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bundleIdentifier(), "com.example.renamed");
    EXPECT_EQ(again->executablePath(), app + "/Contents/MacOS/B");

    struct Case
    {
        const char *name;
        QString path;
    };
    QDir().mkpath(home.path() + "/Empty.app/Contents");
    QDir().mkpath(home.path() + "/DirPlist.app/Contents/Info.plist");
    tqtest::writeFile(home.path() + "/Flat.app/Info.plist",
                      tq::PropertyList::toData(QVariantMap{{"CFBundleIdentifier", "x"}}, tq::PlistFormat::Xml));
    tqtest::writeFile(home.path() + "/Broken.app/Contents/Info.plist", "<?xml version=\"1.0\"?><plist><dict>");
    tqtest::writeFile(home.path() + "/Array.app/Contents/Info.plist",
                      tq::PropertyList::toData(QVariantList{"x"}, tq::PlistFormat::Binary));
    const Case cases[] = {
        {"no Info.plist", home.path() + "/Empty.app"},
        {"Info.plist is a folder", home.path() + "/DirPlist.app"},
        {"flat bundle without Contents", home.path() + "/Flat.app"},
        {"broken Info.plist", home.path() + "/Broken.app"},
        {"Info.plist is not a dictionary", home.path() + "/Array.app"},
        {"no folder at all", home.path() + "/Missing.app"},
        {"empty path", QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TQBundle::bundleWithPath(c.path), nullptr) << c.name;

    // No executable named, or a name that would leave the bundle.
    auto noExe = TQBundle::bundleWithPath(writeBundle(home.path() + "/N.app", {{"CFBundleIdentifier", "n"}}));
    ASSERT_TRUE(noExe);
    EXPECT_TRUE(noExe->executablePath().isNull());
    auto escape = TQBundle::bundleWithPath(
        writeBundle(home.path() + "/E.app", {{"CFBundleIdentifier", "e"}, {"CFBundleExecutable", "../../../bin/sh"}}));
    ASSERT_TRUE(escape);
    EXPECT_TRUE(escape->executablePath().isNull());
}

TEST(TQLog, WritesOnlyWithItsSwitches)
{
    for (const char *v : {"TQ_LOG", "TQ_DEBUGMSG", "DEBUG"})
        qunsetenv(v);
    EXPECT_TRUE(captureStderr([] { TQLog("silent %d", 1); }).isEmpty());
    qputenv("DEBUG", "");
    EXPECT_TRUE(captureStderr([] { TQLog("loud %d", 2); }).contains("loud 2")) << "an empty DEBUG still counts";
    qunsetenv("DEBUG");
    qputenv("TQ_DEBUGMSG", "1");
    EXPECT_TRUE(captureStderr([] { TQLog("debugmsg %s", "on"); }).contains("debugmsg on"));
    qunsetenv("TQ_DEBUGMSG");
    qputenv("TQ_LOG", "0");
    EXPECT_TRUE(captureStderr([] { TQLog("log"); }).contains("log"));
    qunsetenv("TQ_LOG");
    EXPECT_TRUE(captureStderr([] { TQLog("off again"); }).isEmpty()) << "the environment is read on every call";
}

TEST(KeyValueCoding, OnlyDeclaredPropertiesAreReachable)
{
    Model m;
    EXPECT_FALSE(TQObject::accessInstanceVariablesDirectly());
    EXPECT_EQ(m.valueForKey("name").toString(), "bottle");
    m.setValueForKey("office", "name");
    EXPECT_EQ(m.name(), "office");
    EXPECT_THROW(m.valueForKey("m_hidden"), TQUndefinedKeyException);
    EXPECT_THROW(m.setValueForKey("x", "hidden"), TQUndefinedKeyException);
    EXPECT_FALSE(m.property("hidden").isValid()) << "no dynamic property was made";
    TQViewController vc;
    vc.setValueForKey(QVariant(QStringLiteral("launcher")), "representedObject");
    EXPECT_EQ(vc.representedObject().toString(), "launcher");
    EXPECT_THROW(vc.valueForKey("view"), TQUndefinedKeyException);
}

namespace {

class ForeignDelegateController : public TQWindowController
{
protected:
    QWidget *loadWindow() override
    {
        QWidget *w = TQWindowController::loadWindow();
        setWindowDelegate(w, &other);
        return w;
    }
    QObject other;
};

class SelfDelegateController : public TQWindowController
{
protected:
    QWidget *loadWindow() override
    {
        QWidget *w = TQWindowController::loadWindow();
        setWindowDelegate(w, this); // as a form that already names this controller
        return w;
    }
};

} // namespace

TEST(TQWindowController, OwnsSelfUntilItsWindowCloses)
{
    tqtest::PrivateHome home;
    QPointer<TQWindowController> c = new TQWindowController;
    c->showWindow();
    c->setOwnsSelf(true);
    c->setOwnsSelf(true); // one self-ownership only
    EXPECT_TRUE(c->ownsSelf());
    EXPECT_EQ(TQWindowController::windowDelegate(c->window()), c.data());
    // The creator lets go; closing the window gives the controller up once.
    c->release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(c.isNull());
    c->window()->close();
    EXPECT_FALSE(c->ownsSelf());
    c->setOwnsSelf(false); // already given up: nothing further
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(c.isNull());

    // Giving up ownsSelf while the creator still holds it leaves the controller to the creator.
    {
        TQWindowController *held = new TQWindowController;
        QPointer<TQWindowController> watch(held);
        held->showWindow();
        held->setOwnsSelf(true);
        held->setOwnsSelf(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(watch.isNull());
        EXPECT_TRUE(held->isWindowLoaded());
        held->release(); // the creator's hold was the last
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(watch.isNull());
    }

    // Without ownsSelf the creator keeps it; closing changes nothing.
    TQWindowController kept;
    kept.showWindow();
    kept.window()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(kept.isWindowLoaded());
}

TEST(TQWindowController, MustBeItsWindowsOnlyDelegate)
{
    ForeignDelegateController foreign;
    try {
        foreign.window();
        ADD_FAILURE() << "no assertion";
    } catch (const tq::AssertionFailure &e) {
        EXPECT_TRUE(QRegularExpression("^Window 0x[0-9a-f]+ should not have a delegate; TQWindowController "
                                       "0x[0-9a-f]+ needs to be the delgate.\n$")
                        .match(e.message())
                        .hasMatch())
            << e.message().toStdString();
    }
    SelfDelegateController self;
    EXPECT_NO_THROW(self.window());
    EXPECT_EQ(TQWindowController::windowDelegate(self.window()), &self);
}

TEST(TQWindowController, CentresOnlyWithoutAStoredFrame)
{
    tqtest::PrivateHome home;
    tq::UserDefaults::setStandardDomain("test.windows");
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    auto centred = [&](QWidget *w) {
        return (w->frameGeometry().center() - avail.center()).manhattanLength() <= 4;
    };
    {
        TQWindowController c;
        c.window()->resize(300, 200);
        c.window()->move(avail.topLeft() + QPoint(5, 5));
        c.setWindowFrameAutosaveName("Main");
        c.showWindow();
        EXPECT_TRUE(centred(c.window())) << "no frame stored under \"NSWindow Frame Main\"";
        c.window()->move(avail.topLeft() + QPoint(20, 30));
        c.window()->close(); // stores the frame
    }
    EXPECT_TRUE(tq::UserDefaults::standardUserDefaults()->objectForKey("NSWindow Frame Main").isValid());
    {
        TQWindowController c;
        c.window()->resize(300, 200);
        c.setWindowFrameAutosaveName("Main");
        c.showWindow();
        EXPECT_FALSE(centred(c.window())) << "a stored frame is kept";
    }
    {
        TQWindowController c; // no autosave name: never centred
        c.window()->resize(300, 200);
        c.window()->move(avail.topLeft() + QPoint(7, 9));
        c.showWindow();
        EXPECT_FALSE(centred(c.window()));
    }
    {
        TQWindowController c; // an empty name is centred each time
        c.window()->resize(300, 200);
        c.window()->move(avail.topLeft() + QPoint(7, 9));
        c.setWindowFrameAutosaveName("");
        c.showWindow();
        EXPECT_TRUE(centred(c.window()));
    }
    tq::UserDefaults::resetForTesting();
}

TEST(Sheets, ThreeSheetsQueuedOnOneWindowWithTheirOwnReturnCodes)
{
    QWidget window;
    window.show();
    QDialog first, second, third;
    QList<QPair<int, int>> ended; // sheet number, return code
    TamarackAdditions::tq_beginSheetCompletionHandler(&window, &first, [&](int c) { ended.append({1, c}); });
    TamarackAdditions::tq_beginSheetCompletionHandler(&window, &second, [&](int c) { ended.append({2, c}); });
    TamarackAdditions::tq_beginSheetCompletionHandler(&window, &third, nullptr);
    EXPECT_TRUE(first.isVisible());
    EXPECT_FALSE(second.isVisible());
    first.done(1);
    ASSERT_TRUE(second.isVisible());
    EXPECT_FALSE(third.isVisible());
    second.done(0);
    ASSERT_TRUE(third.isVisible());
    TamarackAdditions::tq_endSheet(&third);
    EXPECT_FALSE(third.isVisible());
    EXPECT_EQ(ended, (QList<QPair<int, int>>{{1, 1}, {2, 0}}));

    // Alert sheets go through the presenter (scripted here), as sheets of the window.
    tq::ScriptedAlertPresenter script;
    QDialog busy;
    TamarackAdditions::tq_beginSheetCompletionHandler(&window, &busy, nullptr);
    tq::Alert alert;
    alert.messageText = "Bottle could not be deleted.";
    int code = 0;
    TamarackAdditions::tq_beginSheetModalForWindowCompletionHandler(alert, &window,
                                                                     [&](const tq::AlertResponse &r) { code = r.code; });
    ASSERT_TRUE(tqtest::waitFor([&] { return code != 0; }));
    EXPECT_EQ(code, tq::AlertFirstButtonReturn);
    ASSERT_EQ(script.shown().size(), 1);
    EXPECT_TRUE(script.shown()[0].asSheet);
    busy.done(0);
}

TEST(HTMLText, FontRuleAndText)
{
    using TamarackAdditions::fontFamilyForHTML;
    const QString installed = QFontDatabase::families().value(0);
    if (!installed.isEmpty())
        EXPECT_EQ(fontFamilyForHTML(QFont(installed)), installed);
    EXPECT_EQ(fontFamilyForHTML(QFont(".Lucida Grande UI")), "Lucida Grande");
    EXPECT_EQ(fontFamilyForHTML(QFont(".Helvetica Neue DeskInterface")), "Helvetica Neue");
    EXPECT_EQ(fontFamilyForHTML(QFont("No Such Family Anywhere")), "Helvetica Neue");

    QFont font(".Lucida Grande UI");
    font.setPointSizeF(13.7);
    auto doc = TamarackAdditions::initWithHTMLStringFont(
        QString::fromUtf8("<p>Install <b>Caf\xc3\xa9</b> first.</p><pre>C:\\setup.exe</pre>"), &font);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->defaultFont().pointSize(), 13);
    EXPECT_EQ(doc->defaultFont().family(), "Lucida Grande");
    EXPECT_TRUE(doc->toPlainText().contains(QString::fromUtf8("Install Caf\xc3\xa9 first.")));
    EXPECT_TRUE(doc->toPlainText().contains("C:\\setup.exe"));
    EXPECT_TRUE(TamarackAdditions::initWithHTMLString("plain")->toPlainText() == "plain");
}

#include "test_base.moc"
