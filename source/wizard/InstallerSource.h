// One item of the installer step's collection: a volume, folder or file (type 0), Steam (1), the
// download (2), or one of the two fixed entries that open a file (3) or folder (4) chooser;
// InstallerSourceListModel shows the items, InstallerSourceBox draws one.
#pragma once

#include <QAbstractListModel>
#include <QIcon>
#include <QStyledItemDelegate>
#include <QUrl>

#include <memory>

class InstallerSource
{
public:
    enum Type { Path = 0, Steam = 1, Download = 2, ChooseFile = 3, ChooseFolder = 4 };

    int type = Path;
    QIcon icon;
    QString name;
    QUrl url;              // a volume, folder or file (type 0 only)
    QString displayString; // the line under the name
    bool profileMediaAdded = false;

    static std::shared_ptr<InstallerSource> forPath(const QString &path, bool profileMediaAdded);
    static std::shared_ptr<InstallerSource> steam();
    static std::shared_ptr<InstallerSource> download(const QString &address);
    static std::shared_ptr<InstallerSource> chooseFile();
    static std::shared_ptr<InstallerSource> chooseFolder();
};

using InstallerSourceRef = std::shared_ptr<InstallerSource>;

class InstallerSourceListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { DisplayStringRole = Qt::UserRole + 1, TypeRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_items.size()); }
    QVariant data(const QModelIndex &index, int role) const override;

    const QList<InstallerSourceRef> &items() const { return m_items; }
    void insertItem(const InstallerSourceRef &item, int index);
    void removeItem(int index);
    void itemChanged(int index);

private:
    QList<InstallerSourceRef> m_items;
};

// Icon above, name and the line of text below, as a tile of the collection.
class InstallerSourceBox : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static QSize tileSize() { return {184, 128}; }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return tileSize(); }
};
