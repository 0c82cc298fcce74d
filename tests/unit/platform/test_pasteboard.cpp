#include "pasteboard/Pasteboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::string copied()
{
    char *text = TQPasteboardCopyString();
    std::string s = text ? text : "(none)";
    free(text);
    return s;
}

// Another thread's write is in the mirror at once and reaches the clipboard only on the main
// thread; the writer never waits for it.
TEST(Pasteboard, AWriteFromAnotherThreadReachesTheClipboardOnTheMainThread)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    tq::pasteboard::refresh();
    std::string seenByWriter;
    std::thread writer([&] {
        TQPasteboardSetString("from the server \xe2\x9c\x93");
        seenByWriter = copied();
    });
    writer.join();
    EXPECT_EQ(seenByWriter, "from the server \xe2\x9c\x93");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    QCoreApplication::processEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("from the server \xe2\x9c\x93"));
    TQPasteboardSetString(nullptr);         // nothing to write: nothing changes
    QCoreApplication::processEvents();
    EXPECT_EQ(copied(), "from the server \xe2\x9c\x93");
}

// What other programs put on the clipboard reaches the mirror when the main thread refreshes
// it; a clipboard without text leaves no text in the mirror, and other threads cannot refresh.
TEST(Pasteboard, RefreshTakesTheClipboardsTextOrNone)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("copied elsewhere"));
    tq::pasteboard::refresh();
    EXPECT_EQ(copied(), "copied elsewhere");

    QGuiApplication::clipboard()->clear();
    std::thread other([] { tq::pasteboard::refresh(); });
    other.join();
    EXPECT_EQ(copied(), "copied elsewhere");
    tq::pasteboard::refresh();
    EXPECT_EQ(copied(), "(none)");
}

} // namespace
