// The content of a bottle's information popover: the name of the template the bottle was made
// from, its description (editable; stored in the bottle when editing ends) and the applications
// installed into it, in the file browser's order. The represented object is the bottle
// (BottleRef); every value is read from the bottle when shown.
#pragma once

#include "EngineInterface.h"
#include "TQViewController.h"

#include <QPointer>
#include <QStringListModel>

class QLabel;
class QLineEdit;

class BottleInfoController : public TQViewController
{
    Q_OBJECT
    Q_PROPERTY(QString bottleTemplateDisplayName READ bottleTemplateDisplayName NOTIFY
                   bottleTemplateDisplayNameChanged)
    Q_PROPERTY(QString bottleDescription READ bottleDescription WRITE setBottleDescription NOTIFY
                   bottleDescriptionChanged)
public:
    explicit BottleInfoController(QObject *parent = nullptr);
    ~BottleInfoController() override;

    BottleRef bottle() const;

    QString bottleTemplateDisplayName() const;
    QString bottleDescription() const;
    void setBottleDescription(const QString &description); // a null string stores ""
    // The description field ended editing: the bottle stores its description.
    void controlTextDidEndEditing();

    QLabel *applicationsLoadingLabel() const { return m_loadingLabel; }
    // The names of the installed applications, as listed.
    QStringListModel *installedApplications() { return &m_installedApplications; }
    // The application names of a bottle's installed packages in the file browser's order (the
    // install notes' pseudo-package is not an application).
    static QStringList sortedApplicationNames(const QVariantMap &installedPackages);

    // Shows the information of a bottle in a popover to the right of `anchor` (a rectangle in
    // `anchorView`); the popover closes when the user clicks elsewhere.
    static BottleInfoController *showPopover(const BottleRef &bottle, QWidget *anchorView,
                                             const QRect &anchor);

signals:
    void bottleTemplateDisplayNameChanged();
    void bottleDescriptionChanged();

protected:
    QWidget *loadView() override;

private:
    void bottleChanged();
    void refreshDescriptionField();
    void refreshApplications();
    void descriptionEdited();

    QPointer<QLabel> m_templateField;
    QPointer<QLineEdit> m_descriptionField;
    QPointer<QLabel> m_loadingLabel;
    QStringListModel m_installedApplications;
    QMetaObject::Connection m_descriptionConnection;
    QMetaObject::Connection m_engineConnection;
};
