#include "LauncherIdentifiers.h"

#include <QCryptographicHash>
#include <QStringList>

namespace programs {

const QString HelperIdentifierPrefix = QStringLiteral("com.pelbrook.TamarackHelper.");
const QString MenuDummyType = QStringLiteral("com.pelbrook.TamarackHelper.MenuDummyType");
const QString AppDummyType = QStringLiteral("com.pelbrook.TamarackHelper.AppDummyType");

QString MD5(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

QString shortenedBundleID(const QString &identifier)
{
    QString result = identifier;
    const QStringList parts = identifier.split(QLatin1Char('.'));
    if (parts.size() >= 5) {
        const QStringList head = parts.mid(0, 3);
        result = head.join(QLatin1Char('.')) + QLatin1Char('.') + MD5(parts.at(3)) + QLatin1Char('.') +
                 MD5(parts.mid(4).join(QLatin1Char('.')));
    }
    if (result.size() >= 113)
        result = result.left(56) + QLatin1Char('-') + result.right(55);
    return result;
}

QString launcherBaseIdentifier(const QString &bottleName, const QStringList &keys)
{
    return HelperIdentifierPrefix + bottleName + QLatin1Char('.') + keys.join(QLatin1Char('.'));
}

bool isGeneratedLauncherInfo(const QVariantMap &info)
{
    const QString id = info.value(QStringLiteral("CFBundleIdentifier")).toString();
    if (!id.startsWith(HelperIdentifierPrefix))
        return false;
    const bool hasCommand = info.value(QStringLiteral("TamarackHelperCommand")).typeId() == QMetaType::QString;
    const bool hasMenu = info.value(QStringLiteral("TamarackHelperMenuPath")).typeId() == QMetaType::QString;
    return (hasCommand || hasMenu) &&
           !info.value(QStringLiteral("TQHelperAppBottleName")).toString().isEmpty();
}

} // namespace programs

#include "SystemLog.h"

namespace programs {
void logLine(const QString &text)
{
    TQSystemLog("%s\n", text.toUtf8().constData());
}
} // namespace programs
