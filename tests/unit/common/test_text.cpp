#include "NSArray+TamarackAdditions.h"
#include "NSString+TamarackAdditions.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

using namespace TamarackAdditions;

// Each quoted word goes through a real /bin/sh and must come out byte for byte; nothing inside
// may run.
TEST(StringQuotedForBash, RoundTripThroughARealShell)
{
    tqtest::PrivateHome home;
    const QString marker = home.path() + "/ran";
    const QStringList cases{
        "it's",
        "",
        "plain",
        "two words",
        "line one\nline two\n",
        "$(touch " + marker + ")",
        "`touch " + marker + "`",
        "${HOME} $HOME $0 $$",
        "'''",
        "\"double\" and 'single'",
        "back\\slash \\n \\' \\\\",
        "Café ☕ 日本語 \u00e9\u0301",
        "*?[a-z] ~ ; | & > < # !",
        "-n",
        "\t tab and trailing space ",
    };
    QString script = "set -e\n";
    for (const QString &c : cases)
        script += "printf '%s\\0' " + stringQuotedForBash(c) + "\n";
    QProcess sh;
    sh.start("/bin/sh", {"-c", script});
    ASSERT_TRUE(sh.waitForFinished(30000));
    ASSERT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().toStdString();
    const QList<QByteArray> out = sh.readAllStandardOutput().split('\0');
    ASSERT_EQ(out.size(), cases.size() + 1);
    for (int i = 0; i < cases.size(); ++i)
        EXPECT_EQ(out[i], cases[i].toUtf8()) << "case " << i;
    EXPECT_FALSE(QFile::exists(marker)) << "a command inside the quotes ran";

    EXPECT_EQ(stringQuotedForBash("it's"), "'it'\\''s'");
    EXPECT_EQ(stringQuotedForBash("it's").size(), 9);
    EXPECT_EQ(stringQuotedForBash(""), "''");
}

TEST(ComponentsOfCommandLine, SplitsLikeTheProduct)
{
    struct Case
    {
        QString text;
        QStringList words;
    };
    const Case cases[] = {
        {"  a\"b c\"d   e ", {"ab cd", "e"}},
        {"\"\"", {""}},
        {"x \"\" y", {"x", "", "y"}},
        {"\"open", {"open"}},
        {"", {}},
        {" \t\n  ", {}},
        {"a\\\"b c\"", {"a\\b c"}}, // a backslash does not protect a quote
        {"a\"\"b", {"ab"}},
        {"C:\\Program Files\\x.exe /S", {"C:\\Program", "Files\\x.exe", "/S"}},
        {"\"C:\\Program Files\\x.exe\" /S", {"C:\\Program Files\\x.exe", "/S"}},
        {"one\ntwo\r\nthree", {"one", "two", "three"}},
        {"caf\u00e9 \"\u65e5 \u672c\"", {"caf\u00e9", "\u65e5 \u672c"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(componentsOfCommandLine(c.text), c.words) << c.text.toStdString();
}

TEST(AppleScriptQuoting, ProducesExpressionsOfTheText)
{
    struct Case
    {
        QString text;
        QString quoted;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"Caf\u00e9 \"x\"",
         "\"Caf\" & (\u00abdata utf8c3a9\u00bb as Unicode text) & \" \" & quote & \"x\" & quote & \"\""},
        {"\u00e9a", "\"\" & (\u00abdata utf8c3a9\u00bb as Unicode text) & \"a\""},
        {"a\nb", "\"a\" & return & \"b\""},
        {"a\rb", "\"a\rb\""},
        {"a\\b", "\"a\" & (ASCII character 92) & \"b\""},
        {"\u65e5\u672c", "\"\" & (\u00abdata utf8e697a5e69cac\u00bb as Unicode text)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(stringQuotedForAppleScript(c.text), c.quoted) << c.text.toStdString();
    EXPECT_EQ(nonAsciiStringQuotedForAppleScript(""), "\"\"");
    EXPECT_EQ(asciiStringQuotedForAppleScript(""), "\"\"");
}

TEST(AsciiRuns, AlternateStartingWithAscii)
{
    EXPECT_EQ(componentsSeparatedIntoAsciiAndNonAscii("Caf\u00e9 \"x\""),
              (QStringList{"Caf", "\u00e9", " \"x\""}));
    EXPECT_EQ(componentsSeparatedIntoAsciiAndNonAscii("\u00e9a"), (QStringList{"", "\u00e9", "a"}));
    EXPECT_EQ(componentsSeparatedIntoAsciiAndNonAscii("abc"), QStringList{"abc"});
    EXPECT_EQ(componentsSeparatedIntoAsciiAndNonAscii(""), QStringList{});
}

TEST(TextHelpers, FindRemoveAndForms)
{
    const QByteArray data("xxabcyy");
    EXPECT_EQ(findStringInData("abc", data), 2);
    EXPECT_EQ(findStringInData("cyy", data), 4) << "a match ending at the last byte";
    EXPECT_EQ(findStringInData("xxabcyyz", data), NSNotFound);
    EXPECT_EQ(findStringInData("abc", QByteArray()), NSNotFound);
    EXPECT_EQ(findStringInData("zzz", data), NSNotFound);
    EXPECT_EQ(NSNotFound, 0x7FFFFFFF);

    EXPECT_EQ(stringByRemovingCharactersInSet("a-b_c-d", [](char32_t c) { return c == '-' || c == '_'; }),
              "abcd");
    EXPECT_EQ(stringByRemovingCharactersInSet("x\U0001F600y", [](char32_t c) { return c == 0x1F600; }), "xy");

    EXPECT_EQ(decomposedUTF8String("\u00e9"), QByteArray("e\xcc\x81"));
    EXPECT_EQ(stringInFileSystemRepresentationForm("Caf\u00e9"), "Caf\u00e9")
        << "file names keep the form they were typed in";
}

TEST(Ordering, FileBrowserOrderAndElementWiseLists)
{
    EXPECT_TRUE(localizedStandardLessThan("a2", "a10"));
    EXPECT_TRUE(localizedStandardGreaterThan("B", "a"));
    EXPECT_FALSE(localizedStandardLessThan("x", "x"));

    EXPECT_EQ(tq_compareByElement({"a", "2"}, {"a", "10"}), -1);
    EXPECT_EQ(tq_compareByElement({"a"}, {"a", "b"}), -1);
    EXPECT_EQ(tq_compareByElement({"a", "b"}, {"a"}), 1);
    EXPECT_EQ(tq_compareByElement({"a", 3}, {"a", 3}), 0);
    EXPECT_EQ(tq_compareByElement({true, 10}, {true, 9}), 1);
    EXPECT_EQ(tq_compareByElement({"File10"}, {"file9"}), 1);

    QList<QVariantList> keys{{"b", "1"}, {"a", "10"}, {"a", "2"}, {"a"}};
    std::sort(keys.begin(), keys.end(),
              [](const QVariantList &x, const QVariantList &y) { return tq_compareByElement(x, y) < 0; });
    EXPECT_EQ(keys, (QList<QVariantList>{{"a"}, {"a", "2"}, {"a", "10"}, {"b", "1"}}));
}
