// One recipe URL ("com-pelbrook-tamarack-trellis:install?trellis=<address>"): parsed, its recipe
// downloaded with a progress window, then opened as a recipe file through the application's
// delegate; the handler's delegate is told once the window has closed.
//
// URL form: the scheme, ":", the verb and optionally "?" and parameters joined by "&", each
// "name=value" or a bare name. Names and values are percent-decoded as UTF-8 (an item that is
// not valid percent-encoding is skipped), names compared in lower case, a later item replacing
// an earlier one; verbs compare without letter case, "install" being the only one.
// Main thread only.
#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class DownloadProgressController;
class TrellisURLHandler;

class TrellisURLHandlerDelegate
{
public:
    virtual ~TrellisURLHandlerDelegate() = default;
    // The handler's window has closed (the recipe opened when it was downloaded).
    virtual void trellisURLDidFinish(TrellisURLHandler *handler) = 0;
};

class TrellisURLHandler : public QObject
{
    Q_OBJECT
public:
    struct ParsedURL
    {
        QString verb;   // decoded; null when the verb is not valid percent-encoding
        QMap<QString, QString> parameters;
    };
    // Everything after the first ":" of the text, split as above.
    static ParsedURL parse(const QString &urlText);
    // Strict percent-decoding as UTF-8; null (and *ok false) for a "%" not followed by two hex
    // digits or bytes that are not UTF-8.
    static QString percentDecoded(const QString &text, bool *ok = nullptr);

    explicit TrellisURLHandler(QObject *parent = nullptr);
    ~TrellisURLHandler() override;

    TrellisURLHandlerDelegate *delegate() const { return m_delegate; }
    void setDelegate(TrellisURLHandlerDelegate *delegate) { m_delegate = delegate; }
    DownloadProgressController *downloadProgress() const;

    // Parses and runs the URL; true when its download started (only then is the delegate told
    // anything later).
    bool handleTrellisURL(const QString &urlText);
    bool doInstallWithParameters(const QMap<QString, QString> &parameters);

private:
    void downloadWindowWillClose();

    TrellisURLHandlerDelegate *m_delegate = nullptr;
    QPointer<DownloadProgressController> m_downloadProgress;
};
