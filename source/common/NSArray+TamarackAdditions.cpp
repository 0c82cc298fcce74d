#include "NSArray+TamarackAdditions.h"

#include "NSString+TamarackAdditions.h"

namespace TamarackAdditions {

int tq_compareByElement(const QVariantList &receiver, const QVariantList &other)
{
    const qsizetype n = std::min(receiver.size(), other.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QVariant &a = receiver[i], &b = other[i];
        int r = 0;
        if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString) {
            r = localizedStandardCompare(a.toString(), b.toString());
        } else {
            const QPartialOrdering o = QVariant::compare(a, b);
            r = o == QPartialOrdering::Less ? -1 : (o == QPartialOrdering::Greater ? 1 : 0);
        }
        if (r != 0)
            return r;
    }
    if (receiver.size() == other.size())
        return 0;
    return receiver.size() < other.size() ? -1 : 1;
}

} // namespace TamarackAdditions
