#include "InstallDependency.h"

#include "WizardText.h"

#include "NSString+TamarackAdditions.h"

#include <QCoreApplication>
#include <QHash>
#include <QObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using WizardText::L;

int InstallDependency::depth() const
{
    int depth = 0;
    for (const InstallDependency *p = parent; p; p = p->parent)
        depth++;
    return depth;
}

namespace {

int compareNumbers(const QVariant &a, const QVariant &b)
{
    const auto order = QVariant::compare(a, b);
    if (order == QPartialOrdering::Less)
        return -1;
    if (order == QPartialOrdering::Greater)
        return 1;
    return 0;
}

} // namespace

int InstallDependency::compareInstallDependencySortKey(const InstallDependency &other) const
{
    if (this == &other)
        return 0;
    const int d = depth(), od = other.depth();
    if (d != od)
        return d < od ? -1 : 1;
    if (const int byReason = compareNumbers(reason, other.reason))
        return byReason;
    if (parent && other.parent)
        return parent->compareInstallDependencySortKey(*other.parent);
    return 0;
}

QString InstallDependency::description() const
{
    return QStringLiteral("<InstallDependency %1> appID %2 reason %3 %4 undo %5")
        .arg(QString::number(quintptr(this), 16), appID, reason.toString(), reasonString)
        .arg(undo);
}

namespace {

// (reason, parent id) of an entry of "reasons"; an empty parent for none.
struct ReasonKey
{
    QVariant reason;
    QString parent;
};

class Builder
{
public:
    explicit Builder(const DependencyListInput &input) : in(input)
    {
        for (auto it = in.reasons.cbegin(); it != in.reasons.cend(); ++it) {
            const QVariantList entry = it.value().toList();
            if (entry.isEmpty())
                continue;
            const QVariant parent = entry.size() > 1 ? entry[1] : QVariant();
            keys.append({it.key(), ReasonKey{entry[0], parent.isNull() ? QString() : parent.toString()}});
        }
    }

    QStringList idsFor(const QVariant &reason, const QString &parent) const
    {
        QStringList ids;
        for (const auto &[id, key] : keys)
            if (key.parent == parent && compareNumbers(key.reason, reason) == 0 && key.reason.isValid())
                ids << id;
        return ids;
    }

    bool excluded(const QString &id) const
    {
        const QVariant value = in.overrides.value(id);
        return value.isValid() && compareNumbers(value, in.constants.overrideExclude) == 0;
    }

    void addTopLevel(const QVariant &reason, const QString &installed, const QString &removed)
    {
        for (const QString &id : idsFor(reason, QString())) {
            const bool willInstall = in.installers.contains(id);
            if (!willInstall && (removed.isEmpty() || !excluded(id)))
                continue;
            auto row = make(id, nullptr, reason, willInstall ? installed : removed);
            if (!willInstall)
                row->undo = InstallDependency::ManuallyRemoved;
            else if (compareNumbers(reason, in.constants.reasonOverride) == 0)
                row->undo = InstallDependency::ManuallyAdded;
            if (willInstall)
                addDependencies(row.get());
        }
    }

    void addDependencies(const InstallDependency *of)
    {
        if (onPath.contains(of->appID))
            return; // the engine's data requires a cycle: each application is listed once per chain
        onPath.insert(of->appID);
        for (const QString &id : idsFor(in.constants.reasonDependency, of->appID)) {
            const bool willInstall = in.installers.contains(id);
            if (!willInstall && !excluded(id))
                continue;
            const QString text = willInstall ? L("Required by %1").arg(of->name)
                                             : L("Required by %1, Manually Removed").arg(of->name);
            auto row = make(id, of, in.constants.reasonDependency, text);
            if (!willInstall)
                row->undo = InstallDependency::ManuallyRemoved;
            else
                addDependencies(row.get());
        }
        onPath.remove(of->appID);
    }

    std::shared_ptr<InstallDependency> make(const QString &id, const InstallDependency *parent,
                                            const QVariant &reason, const QString &text)
    {
        auto row = std::make_shared<InstallDependency>();
        row->appID = id;
        row->parent = parent;
        row->name = in.nameForAppID ? in.nameForAppID(id) : id;
        row->reason = reason;
        row->reasonString = text;
        row->reasonIsMain = compareNumbers(reason, in.constants.reasonMain) == 0;
        rows << row;
        return row;
    }

    const DependencyListInput &in;
    QList<std::pair<QString, ReasonKey>> keys;
    QSet<QString> onPath;
    InstallDependencyList rows;
};

} // namespace

InstallDependencyList fillDependencyList(const DependencyListInput &input)
{
    if (!input.analyzed)
        return {};
    Builder builder(input);
    builder.addTopLevel(input.constants.reasonMain, L("Selected for install"), QString());
    builder.addTopLevel(input.constants.reasonSteam, L("Installing via Steam"),
                        L("Installing via Steam, Manually Removed"));
    builder.addTopLevel(input.constants.reasonOverride, L("Manually added"), QString());
    return builder.rows;
}

void sortInstallDependencies(InstallDependencyList &rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
        if (const int order = a->compareInstallDependencySortKey(*b))
            return order < 0;
        return TamarackAdditions::localizedStandardCompare(a->name, b->name) < 0;
    });
}

QString channelsByAddingPreset(const QString &current, const QStringList &preset)
{
    QString text = current;
    text.remove(QRegularExpression(QStringLiteral("[\\s\\x{2028}\\x{2029}]")));
    const QStringList present = text.split(QLatin1Char(','));
    QStringList collected;
    for (const QString &channel : preset)
        if (!present.contains(channel) && !collected.contains(channel))
            collected << channel;
    if (collected.isEmpty())
        return current;
    if (!text.isEmpty() && !text.endsWith(QLatin1Char(',')))
        text += QLatin1Char(',');
    return text + collected.join(QLatin1Char(','));
}
