// What the install wizard's steps compute from the install model's answers, without windows:
// the options sheet's dependency rows and their order, the channel filter and preset merge, the
// summary sentences and rows, and the bottle list's groups.
#include "BottleOutline.h"
#include "DebugChannelFormatter.h"
#include "InstallDependency.h"
#include "InstallSummaryText.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The engine's numbers, as the engine might choose them.
const InstallDependency::Constants kConstants{1, 2, 3, 4, 10, 11};
enum { MAIN = 1, STEAM = 2, OVERRIDE = 3, DEPENDENCY = 4, EXCLUDE = 10, INCLUDE = 11 };

QVariantList reason(int r, const char *parent = nullptr)
{
    return {r, parent ? QVariant(QString::fromLatin1(parent)) : QVariant()};
}

QString nameOf(const QString &id)
{
    return id.toUpper();
}

struct Listed
{
    QString id, parent, reasonString;
    unsigned undo;
    bool canRemove, canReAdd;
    bool operator==(const Listed &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Listed &l)
{
    return out << l.id.toStdString() << "<" << l.parent.toStdString() << "> " << l.reasonString.toStdString()
               << " undo " << l.undo;
}

QList<Listed> listed(const DependencyListInput &input)
{
    InstallDependencyList rows = fillDependencyList(input);
    sortInstallDependencies(rows);
    QList<Listed> out;
    for (const auto &row : rows)
        out << Listed{row->appID, row->parent ? row->parent->appID : QString(), row->reasonString, row->undo,
                      row->canRemove(), row->canReAdd()};
    return out;
}

} // namespace

TEST(InstallDependency, RowsFromReasonsInstallersAndOverrides)
{
    DependencyListInput in;
    in.analyzed = true;
    in.constants = kConstants;
    in.nameForAppID = nameOf;
    // app needs dx (needs vc) and net; steam is excluded; extra was added; gone was excluded as a
    // dependency of app and so is listed without its own dependency "deep".
    in.reasons = {{"app", reason(MAIN)},           {"steam", reason(STEAM)},   {"extra", reason(OVERRIDE)},
                  {"dx", reason(DEPENDENCY, "app")}, {"vc", reason(DEPENDENCY, "dx")}, {"net", reason(DEPENDENCY, "app")},
                  {"gone", reason(DEPENDENCY, "app")}, {"deep", reason(DEPENDENCY, "gone")},
                  {"skipped", reason(DEPENDENCY, "app")}};
    in.installers = {{"app", 1}, {"extra", 1}, {"dx", 1}, {"vc", 1}, {"net", 1}, {"deep", 1}};
    in.overrides = {{"steam", EXCLUDE}, {"gone", EXCLUDE}, {"extra", INCLUDE}};
    const QList<Listed> expected = {
        {"app", "", "Selected for install", 0, false, false},
        {"steam", "", "Installing via Steam, Manually Removed", 1, false, true},
        {"extra", "", "Manually added", 2, true, false},
        {"dx", "app", "Required by APP", 0, true, false},
        {"gone", "app", "Required by APP, Manually Removed", 1, false, true},
        {"net", "app", "Required by APP", 0, true, false},
        {"vc", "dx", "Required by DX", 0, true, false},
    };
    EXPECT_EQ(listed(in), expected);

    // An excluded main application is not listed; an unanalysed bottle lists nothing.
    in.installers.remove("app");
    in.overrides.insert("app", EXCLUDE);
    EXPECT_EQ(listed(in).size(), 2); // steam and extra
    in.analyzed = false;
    EXPECT_TRUE(listed(in).isEmpty());
}

TEST(DebugChannelFormatter, SanitizedString)
{
    const std::pair<const char *, const char *> cases[] = {
        {"+tid +seh", "+tid,+seh"},   {"+tid,,,+seh", "+tid,+seh"}, {"+tid\n\t +seh", "+tid,+seh"},
        {"+t!d;+s/e h", "+td+se,h"}, {"", ""},                       {"+relay,-seh", "+relay,-seh"},
        {"+ü", "+"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(DebugChannelFormatter::sanitizedString(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(DebugChannelFormatter, EditsAreRewritten)
{
    using R = DebugChannelFormatter::Range;
    struct Case
    {
        const char *original;
        R originalSelection;
        const char *proposed;
        R proposedSelection;
        bool valid;
        const char *text;
        R selection;
    } cases[] = {
        {"+tid", {4, 0}, "+tid,", {5, 0}, true, "+tid,", {5, 0}},          // a comma typed
        {"+tid", {4, 0}, "+tid ", {5, 0}, false, "+tid,", {5, 0}},         // a space becomes a comma
        {"+tid,", {5, 0}, "+tid,,", {6, 0}, false, "+tid,", {5, 0}},       // a second comma is refused
        {"+tid", {4, 0}, "+tid!", {5, 0}, false, "+tid", {4, 0}},          // an invalid character is dropped
        {"+tid", {4, 0}, "+tid,+a b", {9, 0}, false, "+tid,+a,b", {9, 0}}, // pasted words
        {"+tid,+seh", {5, 4}, "+tid,!", {6, 0}, false, "+tid,+seh", {5, 4}}, // nothing valid replaces a selection
        {"+tid,+seh", {4, 1}, "+tid+seh", {4, 0}, true, "+tid+seh", {4, 0}}, // a deletion
        {"+a,+b", {2, 0}, "+a, ,+b", {4, 0}, false, "+a,+b", {2, 0}},        // ", " between commas
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.proposed);
        const auto edit = DebugChannelFormatter::isPartialStringValid(QString::fromUtf8(c.proposed), c.proposedSelection,
                                                                      QString::fromUtf8(c.original), c.originalSelection);
        EXPECT_EQ(edit.valid, c.valid);
        EXPECT_EQ(edit.text, QString::fromUtf8(c.text));
        EXPECT_EQ(edit.selection.location, c.selection.location);
        EXPECT_EQ(edit.selection.length, c.selection.length);
    }
}

TEST(DebugChannelFormatter, TypingIntoAFieldIsFiltered)
{
    QLineEdit field;
    DebugChannelFormatter formatter;
    formatter.attachToField(&field);
    field.setText(QStringLiteral("+tid"));
    field.setCursorPosition(4);
    QTest::keyClicks(&field, QStringLiteral(" +seh;,"));
    EXPECT_EQ(field.text(), QStringLiteral("+tid,+seh,"));
    QTest::keyClick(&field, Qt::Key_Comma);
    EXPECT_EQ(field.text(), QStringLiteral("+tid,+seh,"));
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.text(), QStringLiteral("+tid,+seh"));
    EXPECT_EQ(field.cursorPosition(), 9);
}

TEST(LoggingPresets, ChannelsAreMergedOnce)
{
    const QStringList fonts = {"+font", "+tid"};
    EXPECT_EQ(channelsByAddingPreset("+seh", fonts), "+seh,+font,+tid");
    EXPECT_EQ(channelsByAddingPreset("", fonts), "+font,+tid");
    EXPECT_EQ(channelsByAddingPreset("+seh,", fonts), "+seh,+font,+tid");
    EXPECT_EQ(channelsByAddingPreset(" +tid ,\n+font", fonts), " +tid ,\n+font"); // all present: unchanged
    EXPECT_EQ(channelsByAddingPreset("+tid", fonts), "+tid,+font");
}

TEST(InstallSummaryText, InstallerSourceSentences)
{
    using namespace InstallSummaryText;
    SourceFacts v;
    v.isVirtual = true;
    EXPECT_EQ(installerSourceSummary(v), "Tamarack will make configuration changes only");
    v.analyzed = true;
    v.installerCount = 1;
    EXPECT_EQ(installerSourceSummary(v), "Tamarack will make configuration changes only");
    v.installerCount = 2;
    EXPECT_EQ(installerSourceSummary(v), "Tamarack will install dependencies only");

    SourceFacts s;
    s.installWithSteam = true;
    s.installerSource = "/media/cd";
    s.installerSourceDisplayString = "media ▹ cd";
    EXPECT_EQ(installerSourceSummary(s), "Tamarack will install via Steam"); // Steam wins
    s.installWithSteam = false;
    EXPECT_EQ(installerSourceSummary(s), "Tamarack will install from media ▹ cd");
    bool vanished = false;
    s.installerSourceDisplayString.clear();
    EXPECT_EQ(installerSourceSummary(s, &vanished), "");
    EXPECT_TRUE(vanished);
    s.installerSource.clear();
    s.installerDownloadSource = "http://127.0.0.1/setup.exe";
    EXPECT_EQ(installerSourceSummary(s), "Tamarack will download the installer from http://127.0.0.1/setup.exe");
}

TEST(InstallSummaryText, BottleSentencesAndRows)
{
    using namespace InstallSummaryText;
    BottleFacts b{"Work", false, true, "Windows 10", true};
    EXPECT_EQ(bottleSummaryText(b), "Tamarack will install into a new Windows 10 bottle named “Work”");
    b.collides = true;
    EXPECT_EQ(bottleSummaryText(b), "Tamarack can’t create a new bottle named “Work”");
    EXPECT_EQ(bottleSummaryImage(b), BottleImage::Stop);
    b = {"Work", false, false, "", false};
    EXPECT_EQ(bottleSummaryText(b), "Tamarack will install into the bottle “Work”");
    EXPECT_EQ(bottleSummaryImage(b), BottleImage::Caution);
    EXPECT_EQ(bottleSummaryText({}), "");

    EXPECT_EQ(dependenciesSummary(false, true, true), "Tamarack will also install additional dependencies");
    EXPECT_EQ(dependenciesSummary(true, true, true), "");
    EXPECT_EQ(dependenciesSummary(false, false, true), "");

    const QVariantMap reasons = {{"app", reason(MAIN)}, {"zip", reason(OVERRIDE)}, {"arc", reason(OVERRIDE)},
                                 {"dx", reason(DEPENDENCY, "app")}};
    const QVariantMap installers = {{"app", 1}, {"zip", 1}, {"arc", 1}};
    EXPECT_EQ(manuallyAddedItems(reasons, installers, kConstants, nameOf), "ARC, ZIP");
    // An exclusion the reasons do not name adds nothing.
    EXPECT_EQ(manuallyExcludedItems({{"dx", EXCLUDE}, {"other", EXCLUDE}, {"zip", INCLUDE}}, reasons, kConstants, nameOf),
              "DX");

    RowFacts facts;
    facts.hasProfile = true;
    facts.installerLocaleName = "German";
    facts.sourceSentence = "S";
    facts.bottleSentence = "B";
    facts.bottleImage = BottleImage::Caution;
    facts.addedItems = "ARC";
    facts.excludedItems = "DX";
    const QList<Row> rows = summaryRows(facts);
    ASSERT_EQ(rows.size(), 4); // not analysed: no row of added items
    EXPECT_EQ(rows[0].text, "Tamarack will install the German version");
    EXPECT_EQ(rows[2], (Row{BottleImage::Caution, "B"}));
    EXPECT_EQ(rows[3], (Row{BottleImage::Caution, "The following dependencies were manually excluded from the install: DX"}));
    facts.analyzed = true;
    EXPECT_EQ(summaryRows(facts)[3].text, "Tamarack will also install the following manually added items: ARC");
}

TEST(BottleOutline, GroupsByCategoryTemplatesFirstNamesInOrder)
{
    using namespace BottleOutline;
    const Categories categories{0, 1, 2, 3};
    int t[6];
    const QList<TemplateEntry> templates = {{"win10", "Windows 10", {2}, {}, &t[0], 1},
                                            {"winxp", "Windows XP", {1}, {}, &t[1], 3},
                                            {"win7", "Windows 7", {1, "b"}, {}, &t[2], 1}};
    const QList<BottleEntry> bottles = {{"work", {}, &t[3], 2}, {"Games", {}, &t[4], 2}, {"Work", {}, &t[5], 2}};
    const Outline outline = build(templates, bottles, categories, &t[5]);
    ASSERT_EQ(outline.groups.size(), 3);
    EXPECT_EQ(outline.groups[0].displayName, "Recommended Bottles");
    EXPECT_EQ(outline.groups[0].rows[0].displayName, "New Windows 7 Bottle…");
    EXPECT_EQ(outline.groups[0].rows[1].displayName, "New Windows 10 Bottle…");
    EXPECT_EQ(outline.groups[1].displayName, "Compatible Bottles");
    QStringList names;
    for (const Row &row : outline.groups[1].rows)
        names << row.bottleName;
    EXPECT_EQ(names, QStringList({"Games", "Work", "work"})); // both names differing in case listed
    EXPECT_EQ(outline.groups[2].displayName, "Incompatible Bottles");
    EXPECT_EQ(outline.selectedGroup, 1);
    EXPECT_EQ(outline.groups[1].rows[outline.selectedRow].bottleName, "Work");

    // Before a profile: one group, "Bottles"; an unknown category is refused.
    const Outline none = build({}, {{"a", {}, &t[0], 0}}, categories, nullptr);
    ASSERT_EQ(none.groups.size(), 1);
    EXPECT_EQ(none.groups[0].displayName, "Bottles");
    EXPECT_EQ(none.selectedGroup, -1);
    EXPECT_THROW(build({}, {{"a", {}, &t[0], 7}}, categories, nullptr), std::invalid_argument);
}
