// The host pasteboard in Latin-1 for the X server thread's pasteboard bridge, over the host
// clipboard's mirror (which any thread may read and write).
#include "quartzPasteboard.h"

#include "pasteboard/Pasteboard.h"

#include <QString>

#include <cstdlib>
#include <cstring>

extern "C" char *QuartzReadCocoaPasteboard(void)
{
    const QString text = tq::pasteboard::text();
    if (text.isNull())
        return nullptr;
    // Characters outside Latin-1 become '?' (a lossy conversion, as X's STRING type needs).
    const QByteArray latin1 = text.toLatin1();
    char *copy = static_cast<char *>(malloc(size_t(latin1.size()) + 1));
    if (copy)
        memcpy(copy, latin1.constData(), size_t(latin1.size()) + 1);
    return copy;
}

extern "C" void QuartzWriteCocoaPasteboard(const char *text)
{
    if (text)
        tq::pasteboard::setText(QString::fromLatin1(text));
}
