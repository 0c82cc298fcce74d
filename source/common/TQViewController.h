// Base view controller of the application's panes and pages. The view is made on first use by
// loadView() (a subclass builds its Designer form there), then viewDidLoad() runs. Key-value
// coding goes through declared properties only (see TQObject).
#pragma once

#include "TQObject.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

class TQViewController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant representedObject READ representedObject WRITE setRepresentedObject NOTIFY
                   representedObjectChanged)
public:
    explicit TQViewController(QObject *parent = nullptr);
    ~TQViewController() override; // deletes a view that has no parent widget

    static bool accessInstanceVariablesDirectly() { return false; }

    QWidget *view();
    bool isViewLoaded() const { return !m_view.isNull(); }
    void setView(QWidget *view);

    QVariant representedObject() const { return m_representedObject; }
    void setRepresentedObject(const QVariant &object);

    QVariant valueForKey(const QString &key) const { return TQKeyValueCoding::valueForKey(this, key); }
    void setValueForKey(const QVariant &value, const QString &key)
    {
        TQKeyValueCoding::setValueForKey(this, value, key);
    }

signals:
    void representedObjectChanged();

protected:
    virtual QWidget *loadView(); // default: an empty widget
    virtual void viewDidLoad() {}

private:
    QPointer<QWidget> m_view;
    QVariant m_representedObject;
};
