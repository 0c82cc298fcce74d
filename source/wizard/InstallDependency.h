// One row of the install options sheet's dependency list: an application the install puts into
// the bottle besides (or as) the chosen one, why, and whether the user removed or added it.
//
// fillDependencyList builds the rows from the analysed target bottle's "reasons" and
// "installers" and the dependency overrides; the rows sort by depth, then reason, then their
// parents' order, then name.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

class InstallDependency
{
public:
    // The engine's dependency reasons and overrides (numbers), as the install model answers them.
    struct Constants
    {
        QVariant reasonMain, reasonSteam, reasonOverride, reasonDependency;
        QVariant overrideExclude, overrideInclude;
    };
    enum Undo : unsigned { Nothing = 0, ManuallyRemoved = 1, ManuallyAdded = 2 };

    QString appID;
    const InstallDependency *parent = nullptr; // the row that requires this one
    QString name;
    QVariant reason;
    QString reasonString;
    unsigned undo = Nothing;
    bool reasonIsMain = false;

    bool isManuallyRemoved() const { return undo == ManuallyRemoved; }
    bool isManuallyAdded() const { return undo == ManuallyAdded; }
    bool canRemove() const { return !isManuallyRemoved() && !reasonIsMain; }
    bool canReAdd() const { return isManuallyRemoved(); }
    int depth() const;

    // -1, 0 or 1 by depth, reason and the parents' order; 0 leaves the order to the name.
    int compareInstallDependencySortKey(const InstallDependency &other) const;

    bool operator==(const InstallDependency &other) const { return appID == other.appID; }
    QString description() const;
};

using InstallDependencyList = QList<std::shared_ptr<InstallDependency>>;

struct DependencyListInput
{
    bool analyzed = false;
    QVariantMap reasons;    // application id -> [reason, id of the application requiring it or null]
    QVariantMap installers; // application id -> installer (the ids that will be installed)
    QVariantMap overrides;  // application id -> override
    InstallDependency::Constants constants;
    std::function<QString(const QString &)> nameForAppID;
};

// The rows in the order found (empty when the bottle is not analysed). Parents are owned by the
// same list.
InstallDependencyList fillDependencyList(const DependencyListInput &input);
// The rows in the list's display order.
void sortInstallDependencies(InstallDependencyList &rows);

// Merges a preset's channels into a channel list: the channels not present yet are appended
// (a comma before them when needed); the list is unchanged when every one is present.
QString channelsByAddingPreset(const QString &current, const QStringList &preset);
