// Turns a boolean into the colour of a label: the control text colour for true, the disabled
// control text colour for false or no value. One way only.
#pragma once

#include <QColor>
#include <QPalette>
#include <QVariant>

class BooleanToLabelColorTransformer
{
public:
    static bool allowsReverseTransformation() { return false; }
    static QColor transformedValue(const QVariant &value, const QPalette &palette = QPalette());
};
