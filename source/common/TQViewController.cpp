#include "TQViewController.h"

TQViewController::TQViewController(QObject *parent) : QObject(parent) {}

TQViewController::~TQViewController()
{
    if (m_view && !m_view->parentWidget())
        delete m_view.data();
}

QWidget *TQViewController::view()
{
    if (!m_view) {
        m_view = loadView();
        viewDidLoad();
    }
    return m_view;
}

void TQViewController::setView(QWidget *view)
{
    m_view = view;
}

void TQViewController::setRepresentedObject(const QVariant &object)
{
    if (m_representedObject == object)
        return;
    m_representedObject = object;
    emit representedObjectChanged();
}

QWidget *TQViewController::loadView()
{
    return new QWidget;
}
