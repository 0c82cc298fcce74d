// Bottle Relay: the executable of each bottle's helper "Tamarack Helper (<bottle>).app". The
// desktop opens documents and URLs of the bottle's file types and URL schemes with it; it hands
// each of them to Tamarack with the bottle's record ("BtNm" the bottle's name, "BtTg" its tag
// less the last character) and ends two seconds after the last one.
#pragma once

#include "TQObject.h"

#include <QList>
#include <QStringList>
#include <QTimer>
#include <QUrl>

class TQHelperDelegate : public TQObject
{
    Q_OBJECT
public:
    enum OpenReply { NSApplicationDelegateReplySuccess = 0, NSApplicationDelegateReplyFailure = 2 };

    explicit TQHelperDelegate(const QString &bundlePath);

    void applicationDidFinishLaunching();
    bool applicationOpenUntitledFile();
    int applicationOpenFiles(const QStringList &paths);
    void handleGetURLEvent(const QString &url);
    bool passURLsToTamarack(const QList<QUrl> &urls);
    void scheduleTerminate();

    // The record sent with every hand-over, read fresh from the bundle.
    QVariantMap bottleRecord() const;

private:
    QString m_bundlePath;
    QTimer m_terminate;
};

class TQHelperApp : public QObject
{
    Q_OBJECT
public:
    explicit TQHelperApp(const QString &bundlePath) : m_helperDelegate(bundlePath) {}
    TQHelperDelegate *helperDelegate() { return &m_helperDelegate; }
    // What the helper was started with, or what a later start hands over.
    void openURLs(const QList<QUrl> &urls);

private:
    TQHelperDelegate m_helperDelegate;
};
