// The main window over the real engine and real bottles (Wine prefixes made by tqbottle), shown
// on the host X server: the fixture every case of this suite shares. The suite's bottles "Work",
// "Games" and "Office" are made once per process; each case opens its own main window over them.
#pragma once

#include "BottleCollection.h"
#include "MainWindowController.h"
#include "TestSupport.h"

#include "notify/NotificationCenter.h"

#include <QModelIndex>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace mwengine {

// The bottle folder (TQ_BOTTLE_PATH) and the published bottle folder of this process.
QString bottlesFolder();
QString managedFolder();

// Runs tqbottle; fails the case when it fails.
void tool(const QStringList &args);
// Runs one of the product's tools (bin/<name>) to its end; answers its exit status.
int runTool(const QString &name, const QStringList &args, int timeoutMs = 600000);
// A screenshot of the window as the host X server shows it, into TQ_ARTIFACT_DIR.
void screenshot(QWidget *window, const QString &name);
// The bottle list as shown: group headings, then their rows indented by two spaces.
QStringList shownRows(MainWindowController &c);
QModelIndex rowNamed(MainWindowController &c, const QString &name);

class MainWindowEngine : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;
    // Opens the main window over the bottle folder, with the bottle pane showing.
    MainWindowController &open();
    std::unique_ptr<MainWindowController> m_controller;
    tq::NotificationCenter::ObserverToken m_changed = 0;
    QList<QObject *> m_changes; // the objects of the "BottleCollectionChanged" notices
};

} // namespace mwengine
