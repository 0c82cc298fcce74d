// A bundle (Name.app/Contents/Info.plist, Contents/MacOS/<executable>) read fresh from disk:
// every TQBundle reads the Info.plist anew, so a bundle rewritten on disk shows its new values.
// There is no object without a readable Info.plist file in the bundle's Contents folder.
#pragma once

#include "TQObject.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class TQBundle : public TQObject
{
    Q_OBJECT
public:
    // nullptr when "<path>/Contents/Info.plist" is missing, a folder, unreadable or not a
    // property-list dictionary.
    static std::unique_ptr<TQBundle> bundleWithPath(const QString &path);

    // The Info.plist value, or an invalid QVariant.
    QVariant objectForInfoDictionaryKey(const QString &key) const;
    // CFBundleIdentifier, or a null string.
    QString bundleIdentifier() const;
    // Contents/MacOS/<CFBundleExecutable>, or a null string when the bundle names none.
    QString executablePath() const;

    QString bundlePath() const { return m_path; }
    QVariantMap infoDictionary() const { return m_info; }

private:
    TQBundle(const QString &path, const QVariantMap &info) : m_path(path), m_info(info) {}
    QString m_path;
    QVariantMap m_info;
};
