// Finding and starting an installed copy of a product application by its bundle identifier,
// or by a URL scheme that only that application declares. Main thread of the calling program.
// A null bundle identifier is a programming error: the assertion fails with
// "Invalid parameter not satisfying: bundleIdentifier != nil".
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace TamarackAdditions {

// Launch flags given through to the application launcher (none changes anything here yet).
enum LaunchOptions : unsigned { LaunchDefault = 0, LaunchWithoutActivation = 0x200 };

struct Workspace
{
    // The bundle path of the first running application with that identifier, or a null string.
    static QString TQ_findRunningAppBundleWithIdentifier(const QString &bundleIdentifier);

    // A running copy; else, with a scheme, the best registered copy that declares the scheme
    // (identifier equal ignoring case, an executable file, CFBundleVersion of the form
    // "<major>.<minor>." with major >= 1 and minor >= 0; highest major, then minor, then the
    // most recently modified bundle); else the registry's copy with that identifier.
    static QString TQ_absolutePathForAppBundleWithIdentifierOrIdentifyingURLScheme(const QString &bundleIdentifier,
                                                                                  const QString &scheme);

    // True at once when a copy runs; otherwise opens the application without documents.
    static bool TQ_launchAppWithBundleIdentifierOrIdentifyingURLSchemeOptionsAdditionalEventParamDescriptor(
        const QString &bundleIdentifier, const QString &scheme, LaunchOptions options,
        const QVariantMap &descriptor);

    // Finds the application as above (none: false) and starts its executable with the URLs as
    // its documents. The descriptor (extra parameters of the open request) is not delivered:
    // the started executable gets only the URLs. True when the process started.
    static bool TQ_openURLsWithAppBundleIdentifierOrIdentifyingURLSchemeOptionsAdditionalEventParamDescriptor(
        const QList<QUrl> &urls, const QString &bundleIdentifier, const QString &scheme,
        LaunchOptions options, const QVariantMap &descriptor);
};

} // namespace TamarackAdditions
