// A private home with bottles whose menu lists the tests write, the programs folder
// ~/Applications/Tamarack, and the built bundle's templates.
#pragma once

#include "ProgramLaunchers.h"
#include "TestSupport.h"

#include <QMap>
#include <QString>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

class LauncherTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    programs::LauncherEnvironment environment();
    // Adds a bottle folder (no menu list yet).
    QString addBottle(const QString &name);
    // Writes the bottle's menu list: programs by path below the start menu ("Programs/Games/Chess").
    void writeMenu(const QString &bottle, const QStringList &programPaths, const QVariantMap &extra = {});
    static QVariantMap entryFor(const QString &bottle, const QString &path);
    // Writes the bottle's association list: extension (".txt") to its entry.
    void writeAssociations(const QString &bottle, const QVariantMap &types);
    bool update(bool force = false);

    QString programs() const { return m_home->home() + "/Applications/Tamarack"; }
    QString bottlePath(const QString &name) const { return m_home->path() + "/bottles/" + name; }
    QVariantMap info(const QString &bundle) const;
    // The desktop entry registered for a bundle (empty when none).
    QMap<QString, QString> desktopEntry(const QString &bundle) const;
    static QMap<QString, QString> desktopEntryAt(const QString &bundlePath);
    QStringList bundlesOnDisk() const; // relative to the programs folder

    std::unique_ptr<tqtest::PrivateHome> m_home;
    QList<programs::BottleRecord> m_bottles;
    std::unique_ptr<programs::ProgramLaunchers> m_launchers;
};
