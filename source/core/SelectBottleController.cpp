#include "SelectBottleController.h"

#include "BottleCollection.h"
#include "OpenDocuments.h"

#include <QCollator>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shows the panel's folders and the files the chooser allows.
class BottleFilter : public QSortFilterProxyModel
{
public:
    explicit BottleFilter(SelectBottleController *chooser) : m_chooser(chooser) {}

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
        if (!files || !m_chooser)
            return true;
        const QModelIndex index = files->index(row, 0, parent);
        return m_chooser->panelShouldShowFilename(files->filePath(index));
    }

private:
    QPointer<SelectBottleController> m_chooser;
};

} // namespace

const QStringList &SelectBottleController::builtInFileTypes()
{
    static const QStringList types{QStringLiteral("exe"), QStringLiteral("inf"), QStringLiteral("tqarchive"),
                                   QStringLiteral("lnk")};
    return types;
}

SelectBottleController::SelectBottleController()
{
    if (BottleCollection *collection = OpenDocuments::startedCollection()) {
        setRepresentedObject(QVariant::fromValue<QObject *>(collection));
        connect(collection, &BottleCollection::bottleListInserted, this, [this] { reloadFromCollection(); });
        connect(collection, &BottleCollection::bottleListRemoved, this, [this] { reloadFromCollection(); });
    }
    reloadFromCollection();
}

SelectBottleController::SelectBottleController(QList<Choice> choices)
{
    setChoices(std::move(choices));
}

SelectBottleController::~SelectBottleController() = default;

void SelectBottleController::reloadFromCollection()
{
    QList<Choice> choices;
    if (BottleCollection *collection = OpenDocuments::startedCollection())
        for (const BottleRef &bottle : collection->bottleList())
            if (bottle)
                choices << Choice{bottle->name(), bottle->displayName(), bottle->winePrefix(), bottle->isDefault(), bottle};
    setChoices(choices);
}

void SelectBottleController::setChoices(QList<Choice> choices)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(choices.begin(), choices.end(), [&](const Choice &a, const Choice &b) {
        if (a.isDefault != b.isDefault)
            return a.isDefault;
        return collator.compare(a.displayName, b.displayName) < 0;
    });
    const auto previous = selectedChoice();
    m_choices = choices;
    int selected = m_choices.isEmpty() ? -1 : 0;
    if (previous)
        for (int i = 0; i < m_choices.size(); ++i)
            if (m_choices.at(i).name == previous->name)
                selected = i;
    if (m_popUp) {
        const QSignalBlocker block(m_popUp);
        m_popUp->clear();
        for (const Choice &c : std::as_const(m_choices))
            m_popUp->addItem(c.displayName.isEmpty() ? c.name : c.displayName);
        m_popUp->setCurrentIndex(selected);
    }
    m_selected = -2; // differs from any index: the selection below counts as a change
    selectionChanged(selected);
}

BottleRef SelectBottleController::selectedBottle() const
{
    const auto choice = selectedChoice();
    return choice ? choice->bottle : BottleRef();
}

std::optional<SelectBottleController::Choice> SelectBottleController::selectedChoice() const
{
    if (m_selected < 0 || m_selected >= m_choices.size())
        return std::nullopt;
    return m_choices.at(m_selected);
}

void SelectBottleController::setSelectedBottleName(const QString &name)
{
    int index = -1;
    for (int i = 0; i < m_choices.size(); ++i)
        if (m_choices.at(i).name == name)
            index = i;
    if (m_popUp)
        m_popUp->setCurrentIndex(index); // tells selectionChanged
    selectionChanged(index);
}

void SelectBottleController::selectionChanged(int index)
{
    if (index == m_selected)
        return;
    m_selected = index;
    m_cachedAllowedFileTypes.reset();
    if (m_filter)
        m_filter->invalidate();
}

QStringList SelectBottleController::allowedFileTypes()
{
    if (!m_cachedAllowedFileTypes) {
        QStringList types = builtInFileTypes();
        if (const auto choice = selectedChoice())
            types += OpenDocuments::fileTypesForBottlePrefix(choice->winePrefix, choice->name);
        m_cachedAllowedFileTypes = types;
    }
    return *m_cachedAllowedFileTypes;
}

bool SelectBottleController::panelShouldShowFilename(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    const QString ext = info.suffix();
    if (ext.isEmpty())
        return false;
    return allowedFileTypes().contains(ext, Qt::CaseInsensitive);
}

QWidget *SelectBottleController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("SelectBottleView"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    auto *message = new QLabel(tr("If possible, the selected document will be opened in the appropriate Windows "
                                  "application.\nAvailable file types may vary depending on which bottle is "
                                  "selected below."));
    message->setWordWrap(true);
    column->addWidget(message);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Bottle:")));
    m_popUp = new QComboBox;
    m_popUp->setObjectName(QStringLiteral("bottlePopUp"));
    for (const Choice &c : std::as_const(m_choices))
        m_popUp->addItem(c.displayName.isEmpty() ? c.name : c.displayName);
    m_popUp->setCurrentIndex(m_selected);
    connect(m_popUp, &QComboBox::currentIndexChanged, this, [this](int index) { selectionChanged(index); });
    row->addWidget(m_popUp, 1);
    column->addLayout(row);
    return view;
}

void SelectBottleController::attachToPanel(QFileDialog *panel)
{
    m_panel = panel;
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setOption(QFileDialog::ReadOnly, true); // no new folders
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    m_filter = new BottleFilter(this);
    m_filter->setParent(this);
    panel->setProxyModel(m_filter);
    if (auto *grid = qobject_cast<QGridLayout *>(panel->layout()))
        grid->addWidget(view(), grid->rowCount(), 0, 1, grid->columnCount());
}
