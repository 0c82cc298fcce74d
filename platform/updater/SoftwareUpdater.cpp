#include "updater/SoftwareUpdater.h"

#include "defaults/UserDefaults.h"

#include <QList>

namespace tq {

namespace {

const QString kAutomaticChecksKey = QStringLiteral("SUEnableAutomaticChecks");

enum class PartType { Number, Text, Period };

struct Part
{
    PartType type;
    QString text;
};

PartType typeOf(QChar c)
{
    if (c.isDigit())
        return PartType::Number;
    if (c == QLatin1Char('.'))
        return PartType::Period;
    return PartType::Text;
}

QList<Part> split(const QString &version)
{
    QList<Part> parts;
    for (QChar c : version) {
        const PartType type = typeOf(c);
        // Every period is a part of its own; digits and text run on.
        if (!parts.isEmpty() && parts.last().type == type && type != PartType::Period)
            parts.last().text += c;
        else
            parts.append(Part{type, QString(c)});
    }
    return parts;
}

int compareNumbers(const QString &a, const QString &b)
{
    // Without leading zeros, a longer run of digits is the larger number.
    QString x = a, y = b;
    while (x.size() > 1 && x.startsWith(QLatin1Char('0')))
        x.remove(0, 1);
    while (y.size() > 1 && y.startsWith(QLatin1Char('0')))
        y.remove(0, 1);
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    return x.compare(y);
}

} // namespace

SoftwareUpdater::SoftwareUpdater() = default;

SoftwareUpdater *SoftwareUpdater::sharedUpdater()
{
    static SoftwareUpdater *updater = [] {
        auto *u = new SoftwareUpdater;
        QObject::connect(UserDefaults::standardUserDefaults(), &UserDefaults::valueChanged, u,
                         [u](const QString &key) {
                             if (key == kAutomaticChecksKey)
                                 emit u->automaticallyChecksForUpdatesChanged();
                         });
        return u;
    }();
    return updater;
}

bool SoftwareUpdater::automaticallyChecksForUpdates() const
{
    return UserDefaults::standardUserDefaults()->boolForKey(kAutomaticChecksKey);
}

void SoftwareUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    UserDefaults::standardUserDefaults()->setBoolForKey(on, kAutomaticChecksKey);
}

bool SoftwareUpdater::mayCheckForUpdates()
{
    return !m_delegate || m_delegate->updaterMayCheckForUpdates(this);
}

bool SoftwareUpdater::supportsItem(const UpdateItem &item)
{
    return !m_delegate || m_delegate->hostSupportsItem(item);
}

int SoftwareUpdater::compareVersions(const QString &a, const QString &b)
{
    const QList<Part> pa = split(a), pb = split(b);
    const int n = int(qMin(pa.size(), pb.size()));
    for (int i = 0; i < n; i++) {
        const Part &x = pa[i], &y = pb[i];
        if (x.type == y.type) {
            int c = 0;
            if (x.type == PartType::Number)
                c = compareNumbers(x.text, y.text);
            else if (x.type == PartType::Text)
                c = x.text.compare(y.text);
            if (c != 0)
                return c < 0 ? -1 : 1;
            continue;
        }
        // Different kinds at the same place: a number is newer than text or a period, a
        // period newer than text.
        if (x.type == PartType::Number || (x.type == PartType::Period && y.type == PartType::Text))
            return 1;
        return -1;
    }
    if (pa.size() == pb.size())
        return 0;
    const bool aLonger = pa.size() > pb.size();
    const Part &next = aLonger ? pa[n] : pb[n];
    const bool longerIsNewer = next.type != PartType::Text;
    return (aLonger == longerIsNewer) ? 1 : -1;
}

} // namespace tq
