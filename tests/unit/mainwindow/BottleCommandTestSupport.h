// Shared by the tests of the main window's bottle commands over the stand-in engine: its
// control class and call log, and a fixture that opens the main window over given bottles with
// the bottle pane showing.
#pragma once

#include "BottleCollection.h"
#include "MainWindowController.h"
#include "TQSetupLib.h"
#include "TestSupport.h"

#include "defaults/UserDefaults.h"

#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace tqtest {

inline tq::EngineRef control()
{
    static tq::EngineRef ref = tq::lookUpEngineClass(QStringLiteral("Control"));
    return ref;
}

// The stand-in engine's calls: "<call> <bottle> <main|worker>".
inline QStringList engineLog()
{
    return control().call(QStringLiteral("log")).toStringList();
}

class BottleCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tq::UserDefaults::resetForTesting();
        m_home = std::make_unique<PrivateHome>();
    }
    void TearDown() override
    {
        m_controller.reset();
        m_home.reset();
    }
    // Bottles: name -> stand-in spec. The window shows the bottle pane; the log starts empty.
    MainWindowController &open(const QVariantMap &spec)
    {
        m_controller.reset();
        control().call(QStringLiteral("reset:"), {spec});
        BottleCollection::resetForTesting();
        BottleCollection::sharedCollection()->populateBottleList();
        m_controller = std::make_unique<MainWindowController>();
        m_controller->showWindow();
        if (!m_controller->bottleViewShowing())
            m_controller->toggleBottlesView();
        EXPECT_TRUE(waitFor([&] { return m_controller->bottleViewShowing(); }));
        return *m_controller;
    }
    void select(const QString &name)
    {
        QAbstractItemModel *model = m_controller->bottleSourceView()->model();
        const QModelIndex row = model->match(model->index(0, 0), Qt::DisplayRole, name, 1,
                                             Qt::MatchExactly | Qt::MatchRecursive).value(0);
        m_controller->bottleSourceView()->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
        control().call(QStringLiteral("clearLog"));
    }
    std::unique_ptr<PrivateHome> m_home;
    std::unique_ptr<MainWindowController> m_controller;
};

} // namespace tqtest
