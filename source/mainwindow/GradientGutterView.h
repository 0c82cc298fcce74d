// The light frame around the launcher views: a very light grey fill with an inner shadow along
// its four edges (the shadow of a broad stroke drawn just outside the bounds).
#pragma once

#include <QWidget>

class GradientGutterView : public QWidget
{
    Q_OBJECT
public:
    explicit GradientGutterView(QWidget *parent = nullptr);
    bool isOpaque() const { return true; }

protected:
    void paintEvent(QPaintEvent *event) override;
};
