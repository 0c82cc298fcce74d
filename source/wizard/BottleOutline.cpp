#include "BottleOutline.h"

#include "WizardText.h"

#include "NSArray+TamarackAdditions.h"
#include "NSString+TamarackAdditions.h"

#include <QCoreApplication>

#include <algorithm>

using WizardText::L;
const auto same = WizardText::sameNumber;

namespace BottleOutline {

Outline build(QList<TemplateEntry> templates, QList<BottleEntry> bottles, const Categories &categories,
              const void *currentTarget)
{
    std::stable_sort(templates.begin(), templates.end(), [](const TemplateEntry &a, const TemplateEntry &b) {
        return TamarackAdditions::tq_compareByElement(a.sortKey, b.sortKey) < 0;
    });
    // Names that differ only in letter case keep a fixed order.
    std::stable_sort(bottles.begin(), bottles.end(), [](const BottleEntry &a, const BottleEntry &b) {
        const int order = TamarackAdditions::localizedStandardCompare(a.name, b.name);
        return order != 0 ? order < 0 : a.name < b.name;
    });

    QList<Group> groups; // in order of first use; sorted below
    auto groupFor = [&](const QVariant &category) -> Group & {
        for (Group &group : groups)
            if (same(group.category, category))
                return group;
        groups.append(Group{QString(), category, {}});
        return groups.last();
    };
    for (const TemplateEntry &entry : templates)
        groupFor(entry.category).rows.append(
            Row{L("New %1 Bottle…").arg(entry.displayName), entry.id, QString(), entry.targetBottle, entry.targetIdentity, true});
    for (const BottleEntry &entry : bottles)
        groupFor(entry.category).rows.append(Row{entry.name, QString(), entry.name, entry.targetBottle, entry.targetIdentity, true});

    std::stable_sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) {
        return QVariant::compare(a.category, b.category) == QPartialOrdering::Less;
    });
    Outline outline;
    for (int g = 0; g < groups.size(); g++) {
        Group &group = groups[g];
        if (same(group.category, categories.none))
            group.displayName = L("Bottles");
        else if (same(group.category, categories.recommended))
            group.displayName = L("Recommended Bottles");
        else if (same(group.category, categories.compatible))
            group.displayName = L("Compatible Bottles");
        else if (same(group.category, categories.incompatible))
            group.displayName = L("Incompatible Bottles");
        else
            throw std::invalid_argument(
                QStringLiteral("Unrecognized bottle category %1").arg(group.category.toString()).toStdString());
        if (currentTarget && outline.selectedGroup < 0)
            for (int r = 0; r < group.rows.size(); r++)
                if (group.rows[r].targetIdentity == currentTarget) {
                    outline.selectedGroup = g;
                    outline.selectedRow = r;
                    break;
                }
    }
    outline.groups = groups;
    return outline;
}

} // namespace BottleOutline
