// The toolbar's view-mode control: three segments tagged 0 (icons), 1 (list) and 2 (columns),
// one selected at a time.
#pragma once

#include <QButtonGroup>
#include <QWidget>

class ViewModeControl : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qlonglong selectedTag READ selectedTag WRITE selectSegmentWithTag)
public:
    explicit ViewModeControl(QWidget *parent = nullptr);

    qlonglong selectedTag() const;
    void selectSegmentWithTag(qlonglong tag);
    QAbstractButton *segmentWithTag(qlonglong tag) const { return m_group.button(int(tag)); }

signals:
    // The user chose a segment.
    void activated();

private:
    QButtonGroup m_group;
};
