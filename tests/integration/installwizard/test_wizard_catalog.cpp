// The install wizard's first step over the real engine and a signed catalog written for the
// user (offscreen widgets): the catalog tree and which profiles it lists, searching (words in
// order, case and diacritics ignored, "*", "?" and "\" standing for themselves, 10,000
// characters, no result), the result panel's keyboard table, the language pop-up, untested
// applications hidden and shown, the outline's expansion around a search, the step buttons,
// and a catalog that cannot be loaded.
#include "InstallConfiguration.h"
#include "PackageTreeNode.h"
#include "Q9InstallWizardController.h"
#include "SelectApplicationViewController.h"
#include "TQSetupLib.h"
#include "defaults/UserDefaults.h"

#include "TestSupport.h"
#include "WizardCatalogFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using Command = SelectApplicationViewController::Command;

QStringList names(const QList<PackageTreeNode *> &nodes)
{
    QStringList out;
    for (PackageTreeNode *node : nodes)
        out.append(node->softwarePackage());
    return out;
}

class WizardCatalog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tq::UserDefaults::standardUserDefaults()->setBoolForKey(false, QStringLiteral("ShowUntestedApps"));
        wizard = Q9InstallWizardController::sharedWizard();
        ASSERT_TRUE(wizard);
        wizard->showWindow(nullptr);
        page = wizard->selectionApplicationViewController();
        ASSERT_TRUE(page);
        ASSERT_TRUE(QTest::qWaitFor([this] { return page->catalogLoaded(); }, 30000));
    }
    void TearDown() override
    {
        if (wizard) {
            wizard->window()->close();
            ASSERT_TRUE(QTest::qWaitFor([this] { return wizard.isNull(); }));
        }
    }

    // Types the text into the search field as a user does (replacing what is there).
    void type(const QString &text)
    {
        QLineEdit *field = page->searchField();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        if (text.size() > 100) { // pasted rather than typed
            field->setText(text);
            emit field->textEdited(text);
            return;
        }
        QTest::keyClicks(field, text);
    }
    QStringList results() const { return names(page->searchResults()); }
    void key(Qt::Key k) { QTest::keyClick(page->searchField(), k); }
    PackageTreeNode *chosen() const { return page->selectedPackage(); }

    QPointer<Q9InstallWizardController> wizard;
    SelectApplicationViewController *page = nullptr;
};

TEST_F(WizardCatalog, TheTreeListsApplicationsComponentsAndTheUnlistedApplication)
{
    QStringList listed = names(page->packages());
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"Beta Builder", "C:\\Tools Setup", "Café Crème", "Excel Word Tool",
                                   "Microsoft Excel", "Microsoft Word", "Question?Mark", "Service Pack One",
                                   "Star*Office", "Unlisted application", "Word Excel Pro"}));
    PackageTreeNode *root = page->packageTreeRoot();
    QStringList top;
    for (PackageTreeNode *child : root->unfilteredChildren())
        top.append(child->softwarePackage());
    top.sort();
    EXPECT_EQ(top, (QStringList{"Components", "Games", "Office", "Tools", "Unlisted application"}));
    PackageTreeNode *office = nullptr;
    for (PackageTreeNode *child : root->children())
        if (child->softwarePackage() == "Office")
            office = child;
    ASSERT_TRUE(office);
    // Two sub-categories and one application; untested applications are hidden.
    EXPECT_EQ(office->unfilteredChildren().size(), 3);
    EXPECT_EQ(office->totalChildren(), 5);
    EXPECT_EQ(office->countString(), "5 items");
    EXPECT_EQ(page->unknownPackage()->container(), root);
}

TEST_F(WizardCatalog, WhatANodeShows)
{
    PackageTreeNode *word = nullptr, *tools = nullptr, *cafe = nullptr, *question = nullptr;
    for (PackageTreeNode *node : page->packages()) {
        if (node->packageid() == "com.example.word") word = node;
        if (node->packageid() == "com.example.tools") tools = node;
        if (node->packageid() == "com.example.cafe") cafe = node;
        if (node->packageid() == "com.example.question") question = node;
    }
    ASSERT_TRUE(word && tools && cafe && question);
    // The catalog's HTML stays HTML, a web address becomes a "More info" link, the home page
    // sentence follows the download one.
    EXPECT_TRUE(word->description().startsWith("<p>Writes letters &amp; <b>books</b>.</p> <a href=\"https://example.invalid/word\">More info</a>"))
        << word->description().toStdString();
    EXPECT_TRUE(word->description().contains("Tamarack can download this software from the Internet. This software can be "
                                             "downloaded from its <a href=\"https://example.invalid/word/download\">home page</a>."));
    // Plain text is escaped; without a details address there is no link (the engine refuses a
    // catalog whose details address is not a web page).
    EXPECT_TRUE(tools->description().startsWith("Plain text &lt;with&gt; angle brackets<br><br>"))
        << tools->description().toStdString();
    EXPECT_FALSE(tools->description().contains("More info"));
    EXPECT_EQ(word->ratingDescription(), "Runs Well");
    EXPECT_EQ(question->ratingDescription(), "Untrusted");
    EXPECT_TRUE(question->ratingTooltip().startsWith("This installation recipe is from an unknown source."));
    EXPECT_TRUE(word->ratingTooltip().startsWith("This application installs and runs quite well"));
    EXPECT_FALSE(word->medaldatemessage().isEmpty());
    EXPECT_FALSE(cafe->medaldatemessage().isEmpty()); // with a numeric offset
    EXPECT_EQ(PackageTreeNode::medalDateMessageForText("2026-01-02"), QString());
    EXPECT_EQ(PackageTreeNode::medalDateMessageForText("not a date"), QString());
    EXPECT_TRUE(PackageTreeNode::medalDateMessageForText("2026-01-02T03:04:05").startsWith("Last Rated: "));
}

TEST_F(WizardCatalog, SearchWordsNarrowTheList)
{
    struct Case
    {
        QString text;
        QStringList expected; // before the unlisted application, which always comes last
    };
    const Case cases[] = {
        {"word exc", {"Word Excel Pro"}},
        {"WORD", {"Excel Word Tool", "Microsoft Word", "Word Excel Pro"}},
        {"cafe creme", {"Café Crème"}},
        {"star*", {"Star*Office"}},
        {"s*r", {}},
        {"?", {"Question?Mark"}},
        {"C:\\", {"C:\\Tools Setup"}},
        {"\\", {"C:\\Tools Setup"}},
        {"beta", {}}, // untested, hidden
        {"zzz", {}},
        {QString(10000, QLatin1Char('x')), {}},
        {"  word   excel  ", {"Word Excel Pro"}},
    };
    for (const Case &c : cases) {
        type(c.text);
        QStringList got = results();
        ASSERT_FALSE(got.isEmpty()) << c.text.left(40).toStdString();
        const QString last = got.takeLast();
        EXPECT_EQ(got, c.expected) << c.text.left(40).toStdString();
        EXPECT_TRUE(last.startsWith("Unlisted application")) << last.toStdString();
    }
    // The unlisted application takes the typed title, capitalised when it is all lower case.
    type("my tool");
    EXPECT_EQ(results().last(), "Unlisted application “My Tool”");
    type("myTool");
    EXPECT_EQ(results().last(), "Unlisted application “myTool”");
    // Typing shows the panel; clearing hides it.
    EXPECT_TRUE(page->searchResultsVisible());
    type("");
    EXPECT_FALSE(page->searchResultsVisible());
}

TEST_F(WizardCatalog, TheResultPanelFollowsTheKeyboardTable)
{
    type("o"); // many results
    ASSERT_TRUE(page->searchResultsVisible());
    const int n = page->searchResults().size();
    ASSERT_GT(n, 4);
    EXPECT_EQ(page->selectedSearchResultRow(), -1);
    key(Qt::Key_Up);
    EXPECT_EQ(page->selectedSearchResultRow(), n - 1); // up with none selected: the last
    key(Qt::Key_Down);
    EXPECT_EQ(page->selectedSearchResultRow(), 0); // down on the last wraps
    key(Qt::Key_Up);
    EXPECT_EQ(page->selectedSearchResultRow(), n - 1); // up on the first wraps
    key(Qt::Key_PageDown);
    EXPECT_EQ(page->selectedSearchResultRow(), 0); // page down on the last: the first
    key(Qt::Key_PageUp);
    EXPECT_EQ(page->selectedSearchResultRow(), n - 1); // page up on the first: the last
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(page->selectedSearchResultRow(), 1);
    // The description follows the highlighted row without choosing it.
    PackageTreeNode *highlighted = page->searchResults().at(1);
    EXPECT_EQ(page->displayedPackage(), highlighted);
    EXPECT_EQ(chosen(), nullptr);

    // Return chooses it and closes the panel; the profile follows.
    key(Qt::Key_Return);
    EXPECT_FALSE(page->searchResultsVisible());
    EXPECT_EQ(chosen(), highlighted);
    EXPECT_FALSE(wizard->installConfiguration()->profile().isNull());
    EXPECT_TRUE(wizard->hasPackage());

    // Showing the panel again selects the chosen application; typing drops the choice.
    key(Qt::Key_Down); // the caret is at the end
    ASSERT_TRUE(page->searchResultsVisible());
    QTest::keyClicks(page->searchField(), "x");
    EXPECT_EQ(chosen(), nullptr);
    EXPECT_FALSE(wizard->hasPackage());

    // Escape closes the panel only; a second Escape clears the field.
    type("word");
    ASSERT_TRUE(page->searchResultsVisible());
    key(Qt::Key_Escape);
    EXPECT_FALSE(page->searchResultsVisible());
    EXPECT_EQ(page->searchField()->text(), "word");
    key(Qt::Key_Escape);
    EXPECT_EQ(page->searchField()->text(), "");

    // No result besides the unlisted application: the arrows stay on it.
    type("zzz");
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(page->selectedSearchResultRow(), 0);
    key(Qt::Key_PageUp);
    EXPECT_EQ(page->selectedSearchResultRow(), 0);
}

TEST_F(WizardCatalog, TheLanguagePopUpListsTheProgramsLanguages)
{
    type("microsoft word");
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    ASSERT_TRUE(chosen());
    ASSERT_EQ(chosen()->packageid(), "com.example.word");
    QComboBox *popUp = page->languagePopUp();
    QStringList items;
    for (int i = 0; i < popUp->count(); ++i)
        items.append(popUp->itemData(i, Qt::AccessibleDescriptionRole).toString() == "separator"
                         ? QStringLiteral("-")
                         : popUp->itemText(i));
    // The user's languages (English, then German) first, then the others, then any language.
    EXPECT_EQ(items, (QStringList{"English", "German", "-", "French", "-", "Other Language"}));
    popUp->setCurrentIndex(popUp->findData("de"));
    emit popUp->activated(popUp->findData("de"));
    EXPECT_EQ(wizard->installConfiguration()->installerLocale(), "de");
}

TEST_F(WizardCatalog, UntestedApplicationsFollowTheSetting)
{
    type("beta");
    EXPECT_EQ(results().size(), 1);
    tq::UserDefaults::standardUserDefaults()->setBoolForKey(true, QStringLiteral("ShowUntestedApps"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return results().size() == 2; }, 5000)) << results().join(", ").toStdString();
    EXPECT_EQ(results().first(), "Beta Builder");
    tq::UserDefaults::standardUserDefaults()->setBoolForKey(false, QStringLiteral("ShowUntestedApps"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return results().size() == 1; }, 5000));
}

TEST_F(WizardCatalog, ASearchInTheOutlineExpandsAllAndClearingRestores)
{
    page->switchToComplexMode();
    QTreeView *outline = page->outlineView();
    QAbstractItemModel *model = outline->model();
    auto row = [&](const QString &name, const QModelIndex &parent = QModelIndex()) {
        return model->match(model->index(0, 0, parent), Qt::DisplayRole, name, 1, Qt::MatchExactly).value(0);
    };
    const QModelIndex office = row("Office");
    ASSERT_TRUE(office.isValid());
    outline->expand(office);
    type("word");
    EXPECT_TRUE(outline->isExpanded(row("Office")));
    EXPECT_TRUE(outline->isExpanded(row("Words", row("Office"))));
    EXPECT_FALSE(row("Games").isValid()); // emptied by the search
    type("");
    EXPECT_TRUE(outline->isExpanded(row("Office")));
    EXPECT_FALSE(outline->isExpanded(row("Words", row("Office"))));
    EXPECT_TRUE(row("Games").isValid());

    // Choosing in the outline sets the profile; a category chooses nothing.
    outline->setCurrentIndex(row("Star*Office", row("Office")));
    ASSERT_TRUE(chosen());
    EXPECT_EQ(chosen()->packageid(), "com.example.star");
    outline->setCurrentIndex(row("Office"));
    EXPECT_EQ(chosen(), nullptr);
}

TEST_F(WizardCatalog, StepsAndButtons)
{
    auto *cont = wizard->window()->findChild<QPushButton *>("continueButton");
    auto *install = wizard->window()->findChild<QPushButton *>("installButton");
    ASSERT_TRUE(cont && install);
    EXPECT_EQ(wizard->currentInstallStep(), wizard->selectApplicationInstallStep());
    EXPECT_FALSE(cont->isEnabled());
    EXPECT_TRUE(wizard->showToggleApplicationsButton());
    type("microsoft excel");
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    ASSERT_TRUE(wizard->hasPackage());
    // The model's change reaches the buttons on the main thread's next turn.
    EXPECT_TRUE(QTest::qWaitFor([cont] { return cont->isEnabled(); }));
    // Continue goes to the first step still to do: the installer.
    wizard->proceed();
    EXPECT_EQ(wizard->currentInstallStep(), wizard->selectInstallerInstallStep());
    EXPECT_FALSE(cont->isEnabled());
    // Losing the application from another step goes back to the first.
    wizard->installConfiguration()->setProfileForUser(tq::EngineRef(), true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !wizard->hasPackage(); }));
    wizard->proceed();
    EXPECT_EQ(wizard->currentInstallStep(), wizard->selectApplicationInstallStep());
    EXPECT_FALSE(install->isEnabled());
}

// Kept last: the catalog is made to fail.
TEST_F(WizardCatalog, ZCatalogThatFailsLeavesTheWizardUsable)
{
    wizard->window()->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return wizard.isNull(); }));
    const tq::EngineRef profiles = TQSetupLib::q9ProfilesClass();
    const QVariant original = profiles.valueForKey("profilesSet");
    profiles.setValueForKey(QVariant(), "profilesSet"); // calling it now raises
    wizard = Q9InstallWizardController::sharedWizard();
    wizard->window();
    page = wizard->selectionApplicationViewController();
    ASSERT_TRUE(QTest::qWaitFor([this] { return page->catalogLoaded(); }, 30000));
    EXPECT_FALSE(page->catalogError().isEmpty());
    EXPECT_TRUE(page->packages().isEmpty());
    type("word");
    EXPECT_TRUE(results().isEmpty());
    auto *cancel = wizard->window()->findChild<QPushButton *>("cancelButton");
    cancel->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return wizard.isNull(); }));
    profiles.setValueForKey(original, "profilesSet");
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LANGUAGE", "en:de");
    qputenv("LANG", "en_US.UTF-8");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!tqtest::startEngineWithWizardCatalog(dir.path(), {"small"}))
        return 1;
    return RUN_ALL_TESTS();
}
