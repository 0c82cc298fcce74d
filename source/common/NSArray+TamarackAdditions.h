// Element-wise order of two lists, for sorting by lists of sort keys.
#pragma once

#include <QVariantList>

namespace TamarackAdditions {

// -1, 0 or 1. Elements are compared pairwise from the start: two strings in the file
// browser's order (localizedStandardCompare), anything else by QVariant::compare; the first
// pair that differs decides. When all common positions are the same, the shorter list comes
// first.
int tq_compareByElement(const QVariantList &receiver, const QVariantList &other);

} // namespace TamarackAdditions
