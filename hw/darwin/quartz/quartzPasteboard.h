/*
 * The host pasteboard as the X server thread's pasteboard bridge sees it: plain ISO Latin-1
 * text. Plain C with no X server header; implemented on the application side over the host
 * clipboard's main-thread mirror, so any thread may call it.
 */
#ifndef QUARTZPASTEBOARD_H
#define QUARTZPASTEBOARD_H

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A newly allocated NUL-terminated Latin-1 copy of the host pasteboard's text (characters that
 * Latin-1 lacks replaced), or NULL when it holds no text. The caller frees it.
 */
char *QuartzReadCocoaPasteboard(void);

/* Makes a Latin-1 text the host pasteboard's only content; nothing for NULL. */
void QuartzWriteCocoaPasteboard(const char *text);

#ifdef __cplusplus
}
#endif

#endif
