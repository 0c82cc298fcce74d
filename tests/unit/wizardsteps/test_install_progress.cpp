// The install run's progress list: one row per labelled step, failed rows first, then running
// ones, newest first otherwise, following each step's changes; the overall bar counts the steps
// done, and rows of steps no longer shown go.
#include "InstallRunViews.h"
#include "TaskStatus.h"

#include <QProgressBar>

#include <gtest/gtest.h>

namespace {

TaskStatusRef step(const QString &label, const QString &status)
{
    TaskStatusRef s = TaskStatus::initWithTaskDescription(label);
    s->setStatus(status);
    return s;
}

} // namespace

TEST(InstallProgressView, FailedFirstThenRunningNewestFirst)
{
    InstallProgressView view;
    TaskStatusRef create = step("Creating the bottle", "In Process…");
    TaskStatusRef download = step("Downloading A", "In Process…");
    TaskStatusRef install = step("Installing A", "In Process…");
    // The run inserts each new row at the top.
    view.setDisplayedInstallTasks({download, create});
    EXPECT_EQ(view.rowTexts(), (QStringList{"Downloading A: In Process…", "Creating the bottle: In Process…"}));

    create->setFinished(true);
    create->setStatus("Finished.");
    EXPECT_EQ(view.rowTexts(), (QStringList{"Downloading A: In Process…", "Creating the bottle: Finished."}));

    view.setDisplayedInstallTasks({install, download, create});
    download->setFinished(true);
    download->setStatus("Finished.");
    install->setFailed(true);
    install->setStatus("Failed.");
    EXPECT_EQ(view.rowTexts(), (QStringList{"Installing A: Failed.", "Downloading A: Finished.",
                                            "Creating the bottle: Finished."}));
    // Try Again: running again, below no failure now.
    create->setRunning(true);
    create->setStatus("Retrying…");
    install->setRunning(true);
    install->setStatus("Retrying…");
    EXPECT_EQ(view.rowTexts(), (QStringList{"Installing A: Retrying…", "Creating the bottle: Retrying…",
                                            "Downloading A: Finished."}));

    // A row whose step is no longer listed goes.
    view.setDisplayedInstallTasks({install});
    EXPECT_EQ(view.rowTexts(), QStringList{"Installing A: Retrying…"});

    view.setStepCounts(2, 5);
    auto *bar = view.findChildren<QProgressBar *>().first();
    EXPECT_EQ(bar->maximum(), 5);
    EXPECT_EQ(bar->value(), 2);
    view.setStepCounts(0, 0); // no steps: an empty bar, not a busy one
    EXPECT_EQ(bar->value(), 0);
    EXPECT_GT(bar->maximum(), 0);
}
