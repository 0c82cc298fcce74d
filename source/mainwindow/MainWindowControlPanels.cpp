// The control panels of the main window: each bottle's panels are loaded in the background
// (the engine's pre step on the main thread, the load on a worker, the post step back on the
// main thread) and published by the engine as the bottle's "control_panel_table", whose
// changes become control-panel nodes of the "Control Panels" section and folder and, for
// favourites, copies under "Favorites". The main window observes every listed bottle.
#include "MainWindowController.h"

#include "IconSection.h"
#include "LauncherTreeNodes.h"

#include "SystemLog.h"
#include "thread/MainThread.h"

#include <QApplication>
#include <QFileInfo>
#include <QPixmap>
#include <QStyle>
#include <QThreadPool>

namespace {

// Queue position of control-panel loads on the shared worker pool: behind ordinary work.
constexpr int BackgroundPriority = -10;

QIcon controlPanelIcon(const QString &path)
{
    if (!path.isEmpty()) {
        QPixmap pixmap(path);
        if (!pixmap.isNull())
            return QIcon(pixmap);
    }
    const QString exeIcon = QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/exeIcon.icns");
    QIcon icon = QFileInfo(exeIcon).isFile() ? QIcon(exeIcon) : QIcon();
    return icon.isNull() ? QApplication::style()->standardIcon(QStyle::SP_DesktopIcon) : icon;
}

// Indexes of the control-panel nodes among `nodes` whose applet record is one of `entries`.
QList<int> indexesOfControlPanels(const NodeList &nodes, const QVariantList &entries, const BottleRef &bottle)
{
    QList<int> indexes;
    for (int i = 0; i < nodes.size(); ++i)
        if (auto *panel = dynamic_cast<ControlPanelLauncherTreeNode *>(nodes.at(i).get()))
            if (panel->bottle() == bottle && entries.contains(panel->controlPanel()))
                indexes.append(i);
    return indexes;
}

} // namespace

void MainWindowController::addIconsForBottles(const QList<BottleRef> &bottles)
{
    for (const BottleRef &bottle : bottles) {
        if (!bottle || m_bottleObservations.contains(bottle.get()))
            continue;
        std::weak_ptr<BottleWrapper> weak = bottle;
        m_bottleObservations.insert(
            bottle.get(), connect(bottle.get(), &BottleWrapper::engineValueChanged, this,
                                  [this, weak](const tq::EngineChange &change) {
                                      if (BottleRef b = weak.lock())
                                          bottleEngineValueChanged(b, change);
                                  }));
        // The initial notices: the table as it is now, then the readiness.
        const QVariantList table = bottle->controlPanelTable();
        if (!table.isEmpty())
            controlPanelTableChanged(bottle, {QStringLiteral("control_panel_table"), 1, {}, QVariantList(), table});
        updateControlPanelSectionLoading();
    }
}

void MainWindowController::stopObservingBottles(const QList<BottleRef> &bottles)
{
    for (const BottleRef &bottle : bottles)
        if (bottle)
            disconnect(m_bottleObservations.take(bottle.get()));
}

void MainWindowController::bottleEngineValueChanged(const BottleRef &bottle, const tq::EngineChange &change)
{
    if (change.key == QLatin1String("control_panel_table")) {
        controlPanelTableChanged(bottle, change);
    } else if (change.key == QLatin1String("control_panel_ready")) {
        updateControlPanelSectionLoading();
    } else if (change.key == QLatin1String("is_busy") && m_bottleSourceView) {
        // The row of the bottle shows its state: redraw it.
        QAbstractItemModel *model = m_bottleSourceView->model();
        for (int g = 0; g < model->rowCount(); ++g) {
            const QModelIndex group = model->index(g, 0);
            for (int r = 0; r < model->rowCount(group); ++r) {
                const QModelIndex row = model->index(r, 0, group);
                if (row.data(BottleSourceListModel::BottleRole).value<BottleRef>() == bottle) {
                    m_bottleSourceView->update(row);
                    return;
                }
            }
        }
    }
}

void MainWindowController::startLoadingControlPanelsForBottle(const BottleRef &bottle)
{
    if (!bottle || bottle->controlPanelLoading())
        return;
    bottle->preLoadControlPanelInfo();
    QThreadPool::globalInstance()->start(
        [bottle] {
            try {
                bottle->loadControlPanelInfo();
            } catch (const std::exception &e) {
                TQSystemLog("ignoring exception from loadControlPanelInfo: %s\n", e.what());
            }
            tq::runOnMainThread([bottle] { bottle->postLoadControlPanelInfo(); }, false);
        },
        BackgroundPriority);
}

void MainWindowController::updateControlPanelSectionLoading()
{
    bool loading = false;
    if (const auto selected = selectedBottles())
        for (const BottleRef &bottle : *selected)
            if (!bottle->controlPanelReady()) {
                startLoadingControlPanelsForBottle(bottle);
                loading = true;
            }
    m_controlPanelIconSection->setLoading(loading);
}

void MainWindowController::controlPanelTableChanged(const BottleRef &bottle, const tq::EngineChange &change)
{
    // 1. Entries added and removed, by the kind of change.
    const QVariantList newEntries = change.newValue.toList();
    const QVariantList oldEntries = change.oldValue.toList();
    QVariantList added, removed;
    if (change.kind == 2) {
        added = newEntries;
    } else if (change.kind == 3) {
        removed = oldEntries;
    } else {
        for (const QVariant &entry : newEntries)
            if (!oldEntries.contains(entry))
                added.append(entry);
        for (const QVariant &entry : oldEntries)
            if (!newEntries.contains(entry))
                removed.append(entry);
    }
    // 2. Their nodes go from the section, the folder and the favourites.
    if (!removed.isEmpty()) {
        for (IconSection *section : {m_controlPanelIconSection, m_favoriteIconSection})
            section->removeIconsAtIndexes(indexesOfControlPanels(section->icons(), removed, bottle));
        for (const NodePtr &folder : {m_controlPanelTreeNode, m_favoritesTreeNode}) {
            const QList<int> indexes = indexesOfControlPanels(folder->children(), removed, bottle);
            if (!indexes.isEmpty())
                folder->removeChildrenAt(indexes);
        }
    }
    // 3. New nodes, as one addition to each.
    NodeList nodes, copies;
    for (const QVariant &entry : std::as_const(added)) {
        const QVariantMap applet = entry.toMap();
        auto node = ControlPanelLauncherTreeNode::create();
        node->setName(applet.value(QStringLiteral("name")).toString());
        node->setIcon(controlPanelIcon(applet.value(QStringLiteral("icon")).toString()));
        node->setControlPanel(applet);
        node->setBottle(bottle);
        node->setTooltip(applet.value(QStringLiteral("description")).toString());
        node->setController(QVariant::fromValue<QObject *>(this));
        nodes.append(node);
        // 4. Favourites show as copies.
        if (launcherIsFavorite(node.get()))
            if (NodePtr copy = makeDuplicateOfLauncher(node.get())) {
                asLauncher(copy.get())->setController(favoritesShowBottleNameController());
                copies.append(copy);
            }
    }
    if (!nodes.isEmpty()) {
        m_controlPanelIconSection->addIconsFromArray(nodes);
        m_controlPanelTreeNode->addChildren(nodes);
    }
    if (!copies.isEmpty()) {
        m_favoriteIconSection->addIconsFromArray(copies);
        m_favoritesTreeNode->addChildren(copies);
    }
    // 5.
    updateFavoriteIconSectionPresence();
}
