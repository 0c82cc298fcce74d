/*
 * The host's clipboard for any thread. The desktop's clipboard belongs to the GUI thread, so the
 * main thread keeps a mirror of its text: readers on other threads (the X server thread) take a
 * copy of the mirror, and writers change the mirror at once and hand the new text to the main
 * thread, which puts it on the clipboard without anyone waiting for it.
 *
 * The main thread refreshes the mirror from the clipboard when a reader is about to need it
 * (reading another program's clipboard waits for that program, so it is not done on every
 * change). Text is UTF-8 on both calls.
 */
#ifndef TQ_PASTEBOARD_H
#define TQ_PASTEBOARD_H

#ifdef __cplusplus
extern "C" {
#endif

/* A copy of the clipboard's text (free it), or NULL when the clipboard holds no text. */
char *TQPasteboardCopyString(void);

/* Makes text the clipboard's only content. Does nothing for NULL. */
void TQPasteboardSetString(const char *utf8);

/*
 * The host display the application was started on, as "DISPLAY" named it before the
 * application gave its children another one (empty when it had none). Its clipboard is the one
 * this facility mirrors, and the one the pasteboard proxy keeps in step with the X server's.
 */
const char *TQPasteboardHostDisplay(void);

#ifdef __cplusplus
}

#include <QString>

namespace tq::pasteboard {

// The mirrored text (null when the clipboard holds none).
QString text();
void setText(const QString &text);
// Reads the clipboard's text into the mirror (main thread of a GUI application; elsewhere
// nothing is done).
void refresh();

} // namespace tq::pasteboard
#endif

#endif
