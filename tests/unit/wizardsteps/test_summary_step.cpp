// The summary page and the step indicators (offscreen), over the test's own wizard and model:
// the rows follow the model and reuse their controllers, the caption names the application, the
// installer and bottle steps' images and tool tips, and the notes keep their place when their
// text is unchanged.
#include "FakeStepHost.h"
#include "InstallSummaryStep.h"
#include "InstallerSourcesStep.h"
#include "TQStackView.h"

#include <QDir>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace {

QStringList rowTexts(const InstallSummaryStep &step)
{
    QStringList out;
    for (const auto *row : step.summaryDetailViewControllers())
        out << row->text();
    return out;
}

} // namespace

TEST(SummaryStep, RowsFollowTheModelAndAreReused)
{
    QTemporaryDir dir;
    FakeStepHost host;
    InstallerSourcesStep sources(&host);
    InstallSummaryStep step(&host, &sources);
    step.page()->setParent(&host.window);

    host.package = true;
    host.locale = "de";
    host.source = dir.path();
    host.bottle = "Work";
    host.categories = {{"bottle:Work", 3}}; // incompatible
    host.analyzed = true;
    host.reasons = {{"app", QVariantList{1, QVariant()}}, {"zip", QVariantList{3, QVariant()}},
                    {"dx", QVariantList{4, "app"}}};
    host.installers = {{"app", 1}, {"zip", 1}};
    host.overrides = {{"dx", 10}, {"zip", 11}};
    step.updateSummaryDetails();
    const QStringList six = rowTexts(step);
    ASSERT_EQ(six.size(), 6);
    EXPECT_TRUE(six[0].startsWith("Tamarack will install the "));
    EXPECT_TRUE(six[1].startsWith("Tamarack will install from "));
    EXPECT_EQ(six[2], "Tamarack will install into the bottle “Work”");
    EXPECT_EQ(six[4], "Tamarack will also install the following manually added items: ZIP");
    EXPECT_EQ(six[5], "The following dependencies were manually excluded from the install: DX");
    EXPECT_EQ(step.summaryDetailContainer()->arrangedSubviews().size(), 6);
    const auto before = step.summaryDetailViewControllers();

    // Fewer rows: the first controllers are reused in place, the rest dropped.
    host.overrides.clear();
    host.reasons.remove("zip");
    host.installers.remove("zip");
    host.locale.clear();
    step.updateSummaryDetails();
    const auto after = step.summaryDetailViewControllers();
    ASSERT_EQ(after.size(), 2); // the source and the bottle
    for (int i = 0; i < after.size(); i++)
        EXPECT_EQ(after[i], before[i]);
    EXPECT_EQ(step.summaryDetailContainer()->arrangedSubviews().size(), 2);
    for (auto *row : after)
        EXPECT_TRUE(row->view()->isVisibleTo(step.page()));
    EXPECT_EQ(after[1]->text(), "Tamarack will install into the bottle “Work”");

    // A source that vanished is dropped and says nothing.
    const QString gone = dir.path() + "/gone";
    host.source = gone;
    step.updateSummaryDetails();
    EXPECT_TRUE(host.removedMedia.contains(gone));
    EXPECT_FALSE(rowTexts(step).join("\n").contains("install from"));

    if (const QString shots = qEnvironmentVariable("TQ_SCREENSHOT_DIR"); !shots.isEmpty()) {
        host.source = dir.path();
        host.notes = "<p>This application needs a CD in the drive to start.</p>";
        step.updateSummaryDetails();
        step.updateInstallationNotes();
        step.page()->setParent(nullptr);
        step.page()->resize(720, 420);
        step.page()->grab().save(shots + "/summary-page.png");
    }

    // The caption names the application on a line of its own.
    EXPECT_TRUE(step.readyToInstallAppNameCaption().contains("<br>Fixture App</span>"));
    host.softwareName = "<b>Tags</b> & more";
    EXPECT_TRUE(step.readyToInstallAppNameCaption().contains("&lt;b&gt;Tags&lt;/b&gt; &amp; more"));
}

TEST(SummaryStep, StepIndicatorsAndNotes)
{
    FakeStepHost host;
    InstallerSourcesStep sources(&host);
    InstallSummaryStep step(&host, &sources);
    step.updateSelectInstallerLabel();
    step.updateSelectInstallerDoneIndicator();
    step.updateSelectBottleDoneIndicator();
    EXPECT_TRUE(host.tabs->isTabEnabled(1));
    EXPECT_TRUE(host.tabs->tabIcon(1).isNull());
    EXPECT_TRUE(host.tabs->tabIcon(2).isNull());

    host.package = true;
    host.isVirtual = true;
    host.bottle = "Work";
    host.categories = {{"bottle:Work", 3}};
    step.updateSelectInstallerLabel();
    step.updateSelectInstallerDoneIndicator();
    step.updateSelectBottleDoneIndicator();
    EXPECT_FALSE(host.tabs->isTabEnabled(1));
    EXPECT_EQ(host.tabs->tabToolTip(1), "Tamarack will make configuration changes only");
    EXPECT_FALSE(host.tabs->tabIcon(1).isNull()); // a virtual profile needs no source
    EXPECT_FALSE(host.tabs->tabIcon(2).isNull()); // the caution image
    EXPECT_EQ(host.tabs->tabToolTip(2), "Tamarack will install into the bottle “Work”");

    QString notes;
    for (int i = 0; i < 80; i++)
        notes += QStringLiteral("<p>Note line %1</p>").arg(i);
    host.notes = notes;
    step.page()->resize(600, 400);
    step.updateInstallationNotes();
    EXPECT_TRUE(step.installationNotes().startsWith("Note line 0"));
    QScrollBar *bar = step.installationNotesTextView()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    step.updateInstallationNotes(); // unchanged: left where the user is
    EXPECT_EQ(bar->value(), scrolled);
    host.notes = "<p>Other notes</p>";
    step.updateInstallationNotes();
    EXPECT_EQ(step.installationNotes(), "Other notes");
}
