#include "BooleanToLabelColorTransformer.h"

QColor BooleanToLabelColorTransformer::transformedValue(const QVariant &value, const QPalette &palette)
{
    const bool on = value.isValid() && value.toBool();
    return on ? palette.color(QPalette::Active, QPalette::WindowText)
              : palette.color(QPalette::Disabled, QPalette::WindowText);
}
