#include "InstallerSource.h"

#include "WizardText.h"

#include "EngineBridge.h"
#include "WizardImages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>

using WizardText::L;

namespace {

// What the file manager shows for a path: a folder's or file's own name; "/" by itself.
QString displayNameOfPath(const QString &path)
{
    const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
    return name.isEmpty() ? path : name;
}

} // namespace

std::shared_ptr<InstallerSource> InstallerSource::forPath(const QString &path, bool profileMediaAdded)
{
    auto item = std::make_shared<InstallerSource>();
    item->type = Path;
    item->icon = WizardImages::iconForPath(path);
    item->name = displayNameOfPath(path);
    item->url = QUrl::fromLocalFile(path);
    item->profileMediaAdded = profileMediaAdded;
    return item;
}

std::shared_ptr<InstallerSource> InstallerSource::steam()
{
    auto item = std::make_shared<InstallerSource>();
    item->type = Steam;
    const QString root = tq::tamarackRootForEngine();
    const QString logo = root + QStringLiteral("/share/images/steam_logo.png");
    item->icon = QFileInfo(logo).isFile() ? QIcon(logo) : WizardImages::named(QStringLiteral("exeIcon"));
    item->name = L("Install Via Steam");
    item->displayString = QStringLiteral("");
    return item;
}

std::shared_ptr<InstallerSource> InstallerSource::download(const QString &address)
{
    auto item = std::make_shared<InstallerSource>();
    item->type = Download;
    item->icon = WizardImages::named(QStringLiteral("DownloadInstallerSource"));
    item->name = L("Download installer");
    item->displayString = address;
    return item;
}

std::shared_ptr<InstallerSource> InstallerSource::chooseFile()
{
    auto item = std::make_shared<InstallerSource>();
    item->type = ChooseFile;
    item->icon = WizardImages::named(QStringLiteral("exeIcon"));
    item->name = L("Choose Installer File…");
    item->displayString = L("The file you select will be launched to install the application");
    return item;
}

std::shared_ptr<InstallerSource> InstallerSource::chooseFolder()
{
    auto item = std::make_shared<InstallerSource>();
    item->type = ChooseFolder;
    item->icon = WizardImages::folderIcon();
    item->name = L("Choose Installer Folder…");
    item->displayString = L("The folder you select will be treated like an installer disc");
    return item;
}

QVariant InstallerSourceListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const InstallerSource &item = *m_items[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return item.name;
    case Qt::DecorationRole:
        return item.icon;
    case Qt::ToolTipRole:
        return item.type == InstallerSource::Path ? item.url.toLocalFile() : item.displayString;
    case DisplayStringRole:
        return item.displayString;
    case TypeRole:
        return item.type;
    default:
        return {};
    }
}

void InstallerSourceListModel::insertItem(const InstallerSourceRef &item, int index)
{
    index = std::clamp(index, 0, int(m_items.size()));
    beginInsertRows({}, index, index);
    m_items.insert(index, item);
    endInsertRows();
}

void InstallerSourceListModel::removeItem(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    beginRemoveRows({}, index, index);
    m_items.removeAt(index);
    endRemoveRows();
}

void InstallerSourceListModel::itemChanged(int index)
{
    emit dataChanged(this->index(index), this->index(index));
}

void InstallerSourceBox::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect tile = option.rect.adjusted(4, 4, -4, -4);
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) {
        QColor highlight = option.palette.color(QPalette::Highlight);
        highlight.setAlphaF(0.18);
        painter->setPen(QPen(option.palette.color(QPalette::Highlight), 1.5));
        painter->setBrush(highlight);
        painter->drawRoundedRect(tile, 8, 8);
    }
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    const QRect iconRect(tile.center().x() - 24, tile.top() + 8, 48, 48);
    // Small icons are drawn at the tile's size too.
    const QPixmap pixmap = icon.pixmap(iconRect.size(), painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
    if (!pixmap.isNull())
        painter->drawPixmap(iconRect, pixmap.scaled(iconRect.size() * pixmap.devicePixelRatio(), Qt::KeepAspectRatio,
                                                    Qt::SmoothTransformation));

    QFont nameFont = option.font;
    nameFont.setBold(true);
    // A long name is set in the plain weight before it is shortened.
    if (QFontMetrics(nameFont).horizontalAdvance(index.data().toString()) > tile.width() - 8)
        nameFont.setBold(false);
    painter->setFont(nameFont);
    painter->setPen(option.palette.color(QPalette::Text));
    const QRect nameRect(tile.left() + 4, iconRect.bottom() + 6, tile.width() - 8, QFontMetrics(nameFont).height());
    painter->drawText(nameRect, Qt::AlignHCenter | Qt::AlignTop,
                      QFontMetrics(nameFont).elidedText(index.data().toString(), Qt::ElideRight, nameRect.width()));

    QFont lineFont = option.font;
    lineFont.setPointSizeF(std::max(7.0, lineFont.pointSizeF() - 1.5));
    painter->setFont(lineFont);
    painter->setPen(option.palette.color(QPalette::PlaceholderText));
    const QRect lineRect(tile.left() + 4, nameRect.bottom() + 2, tile.width() - 8, tile.bottom() - nameRect.bottom() - 2);
    painter->drawText(lineRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                      index.data(InstallerSourceListModel::DisplayStringRole).toString());
    painter->restore();
}
