// Tamarack CD Helper's application object: the product applications it helps (the installed
// editions of the helped-application list that carry the engine) and the engine root it loads
// the engine from (that of the first of them that has one).
#pragma once

#include <QApplication>
#include <QString>
#include <QVariantList>

class CDHelperDelegate;

class CDHelper : public QApplication
{
    Q_OBJECT
public:
    CDHelper(int &argc, char **argv);
    ~CDHelper() override;

    static CDHelper *instance() { return qobject_cast<CDHelper *>(QCoreApplication::instance()); }

    // The helper's own bundle, from the running executable (Contents/MacOS/<name>).
    static QString bundlePath();

    // Records {"path", "displayname", "ID", "IdentifyingURLScheme", "ProductID"}, made on first
    // use; empty (and the helper ends) when no product application is installed.
    QVariantList tamarackAppList();
    QVariantList findTamaracks();
    // The engine's product root, made on first use; empty when no product has one.
    QString tamarackRoot();

    CDHelperDelegate *helperDelegate() const { return m_delegate; }

private:
    CDHelperDelegate *m_delegate;
    QVariantList m_appList;
    bool m_appListMade = false;
    QString m_root;
    bool m_rootMade = false;
};
