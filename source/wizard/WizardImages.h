// The install wizard's named images, drawn at the size asked for: "InstallStepTabCheckmarkTemplate"
// (a satisfied step), "InstallSummaryItemCheckmark" (a summary row), "DownloadInstallerSource"
// (the download item), "exeIcon" (a Windows program), and the caution and stop images of the
// system's alerts.
#pragma once

#include <QIcon>
#include <QString>

namespace WizardImages {

QIcon named(const QString &name);
QIcon caution();
QIcon stop();
// The icon the desktop shows for a file or folder, and for folders in general.
QIcon iconForPath(const QString &path);
QIcon folderIcon();

} // namespace WizardImages
