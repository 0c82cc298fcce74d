#include "TQBundle.h"

#include "NSFileManager+TamarackAdditions.h"
#include "plist/PropertyList.h"

#include <QFileInfo>

std::unique_ptr<TQBundle> TQBundle::bundleWithPath(const QString &path)
{
    if (path.isEmpty())
        return nullptr;
    const QString plist = path + QStringLiteral("/Contents/Info.plist");
    bool isDirectory = false;
    TamarackAdditions::FileManager fm = TamarackAdditions::tq_fileManager();
    if (!fm.fileExistsAtPath(plist, &isDirectory) || isDirectory || !fm.isReadableFileAtPath(plist))
        return nullptr;
    auto info = tq::PropertyList::readFile(plist);
    if (!info || info->typeId() != QMetaType::QVariantMap)
        return nullptr;
    return std::unique_ptr<TQBundle>(new TQBundle(path, info->toMap()));
}

QVariant TQBundle::objectForInfoDictionaryKey(const QString &key) const
{
    return m_info.value(key);
}

QString TQBundle::bundleIdentifier() const
{
    const QVariant v = m_info.value(QStringLiteral("CFBundleIdentifier"));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

QString TQBundle::executablePath() const
{
    const QVariant v = m_info.value(QStringLiteral("CFBundleExecutable"));
    const QString exe = v.typeId() == QMetaType::QString ? v.toString() : QString();
    // A name, never a path that leaves the bundle's MacOS folder.
    if (exe.isEmpty() || exe.contains(QLatin1Char('/')) || exe == QLatin1String("..") || exe == QLatin1String("."))
        return QString();
    return m_path + QStringLiteral("/Contents/MacOS/") + exe;
}
