// The Trellis Launcher's application object: where the launcher's bundle lies and which product
// it belongs to. The launcher's bundle sits three folder levels below the main application's
// (Tamarack.app/Contents/Resources/Tamarack Trellis Launcher.app).
#pragma once

#include <QApplication>
#include <QString>

// What the application object asks of its delegate when a recipe file is to be opened.
class TrellisApplicationDelegate
{
public:
    virtual ~TrellisApplicationDelegate() = default;
    virtual bool applicationOpenFile(const QString &path) = 0;
};

class TrellisLauncher : public QApplication
{
    Q_OBJECT
public:
    TrellisLauncher(int &argc, char **argv);

    // The launcher's own bundle, from the running executable (Contents/MacOS/<name>).
    static QString bundlePath();
    // The launcher's bundle path with its last three components removed.
    static QString containingBundlePath();
    // The containing bundle's shared-support folder + "Tamarack".
    static QString tamarackRoot();
    // A resource of the launcher's bundle.
    static QString pathForResource(const QString &name);

    static TrellisApplicationDelegate *delegate() { return s_delegate; }
    static void setDelegate(TrellisApplicationDelegate *delegate) { s_delegate = delegate; }

private:
    static TrellisApplicationDelegate *s_delegate;
};
