// A panel that always draws as the key window: its controls keep their active colours while
// another window has the keyboard focus (a list that pops up over the window it serves).
#pragma once

#include <QFrame>

class PopUpListPanel : public QFrame
{
    Q_OBJECT
public:
    explicit PopUpListPanel(QWidget *parent = nullptr);

    bool isKeyWindow() const { return true; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void drawAsKey();
    bool m_adjusting = false;
};
