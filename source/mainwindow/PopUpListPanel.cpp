#include "PopUpListPanel.h"

#include <QEvent>

PopUpListPanel::PopUpListPanel(QWidget *parent)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    drawAsKey();
}

void PopUpListPanel::drawAsKey()
{
    // The inactive colours are the active ones, so nothing dims when the panel is not active.
    m_adjusting = true;
    QPalette p = palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = QPalette::ColorRole(role);
        p.setBrush(QPalette::Inactive, r, p.brush(QPalette::Active, r));
    }
    setPalette(p);
    m_adjusting = false;
}

void PopUpListPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange && !m_adjusting)
        drawAsKey();
    QFrame::changeEvent(event);
}
