// The bottle chooser of the "Open" panel: a pop-up of bottles (the default bottle first, then
// by display name) shown below the panel's file list, and the panel's filter: folders, and
// files whose extension (ignoring case) is one of the built-in types ("exe", "inf",
// "tqarchive", "lnk") or one the chosen bottle's programs are associated with. Choosing
// another bottle filters the list again at once. Main thread only.
#pragma once

#include "EngineInterface.h"
#include "TQViewController.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QComboBox;
class QFileDialog;
class QSortFilterProxyModel;

class SelectBottleController : public TQViewController
{
    Q_OBJECT
public:
    // One entry of the pop-up.
    struct Choice
    {
        QString name;
        QString displayName;
        QString winePrefix;
        bool isDefault = false;
        BottleRef bottle; // null for entries made by tests
    };

    static const QStringList &builtInFileTypes();

    // The bottles of the shared collection.
    SelectBottleController();
    // A fixed list of bottles, without the collection.
    explicit SelectBottleController(QList<Choice> choices);
    ~SelectBottleController() override;

    // Replaces the pop-up's entries (sorted as the pop-up shows them).
    void setChoices(QList<Choice> choices);
    QList<Choice> arrangedChoices() const { return m_choices; }

    BottleRef selectedBottle() const;
    std::optional<Choice> selectedChoice() const;
    // Selects an entry by bottle name (none: no bottle).
    void setSelectedBottleName(const QString &name);

    QStringList allowedFileTypes();
    bool panelShouldShowFilename(const QString &path);

    // Gives the panel this chooser as its accessory and its filter.
    void attachToPanel(QFileDialog *panel);

protected:
    QWidget *loadView() override;

private:
    void reloadFromCollection();
    void selectionChanged(int index);

    QList<Choice> m_choices;
    int m_selected = -1;
    std::optional<QStringList> m_cachedAllowedFileTypes;
    QPointer<QComboBox> m_popUp;
    QPointer<QFileDialog> m_panel;
    QSortFilterProxyModel *m_filter = nullptr;
};
