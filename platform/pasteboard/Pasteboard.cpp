#include "pasteboard/Pasteboard.h"
#include "environment/Environment.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

struct Mirror {
    std::mutex mutex;
    QString text;       // null: no text on the clipboard
};

Mirror &mirror()
{
    static Mirror m;
    return m;
}

QClipboard *guiClipboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                          : nullptr;
}

} // namespace

namespace tq::pasteboard {

void refresh()
{
    QClipboard *clipboard = guiClipboard();
    if (!clipboard || QThread::currentThread() != clipboard->thread())
        return;
    const QMimeData *data = clipboard->mimeData(QClipboard::Clipboard);
    const QString text = data && data->hasText() ? data->text() : QString();
    std::lock_guard<std::mutex> lock(mirror().mutex);
    mirror().text = text;
}

QString text()
{
    std::lock_guard<std::mutex> lock(mirror().mutex);
    return mirror().text;
}

void setText(const QString &text)
{
    {
        std::lock_guard<std::mutex> lock(mirror().mutex);
        mirror().text = text;
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, [text] {
        if (QClipboard *clipboard = guiClipboard())
            clipboard->setText(text, QClipboard::Clipboard);
    }, Qt::QueuedConnection);
}

} // namespace tq::pasteboard

extern "C" char *TQPasteboardCopyString(void)
{
    const QString text = tq::pasteboard::text();
    if (text.isNull())
        return nullptr;
    const QByteArray utf8 = text.toUtf8();
    char *copy = static_cast<char *>(malloc(size_t(utf8.size()) + 1));
    if (copy)
        memcpy(copy, utf8.constData(), size_t(utf8.size()) + 1);
    return copy;
}

extern "C" void TQPasteboardSetString(const char *utf8)
{
    if (utf8)
        tq::pasteboard::setText(QString::fromUtf8(utf8));
}

extern "C" const char *TQPasteboardHostDisplay(void)
{
    return TQEnvHostDisplay();
}
