// Identifiers of the bundles the product generates (program launchers and the helpers of
// bottles), and the test that a bundle on disk is one of them.
#pragma once

#include <QString>
#include <QVariantMap>

namespace programs {

// "com.pelbrook.TamarackHelper.": every generated bundle's identifier starts with it.
extern const QString HelperIdentifierPrefix;
// The content types that launchers and helpers of bottles declare.
extern const QString MenuDummyType; // "com.pelbrook.TamarackHelper.MenuDummyType"
extern const QString AppDummyType;  // "com.pelbrook.TamarackHelper.AppDummyType"

// `-[NSString(md5) MD5]`: the MD5 digest of the UTF-8 bytes, 32 upper-case hexadecimal digits.
QString MD5(const QString &text);

// `shortenedBundleID:`: five or more "."-separated components become the first three, the MD5
// of the fourth and the MD5 of the rest joined by "."; then a result of 113 characters or more
// becomes its first 56 characters, "-" and its last 55.
QString shortenedBundleID(const QString &identifier);

// "com.pelbrook.TamarackHelper.<bottle>.<keys joined by '.'>" (not shortened).
QString launcherBaseIdentifier(const QString &bottleName, const QStringList &keys);

// True for the Info.plist of a program launcher the product made: an identifier under the
// helper prefix, the launcher's command or menu path, and its bottle's name.
bool isGeneratedLauncherInfo(const QVariantMap &info);

} // namespace programs

namespace programs {
// One line in the system log (a line feed is added).
void logLine(const QString &text);
} // namespace programs
