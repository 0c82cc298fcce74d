/*
 * Unicode code point -> X keysym, for the keysyms the host keyboard layout produces.
 * Plain C (no X server header): used by the keymap reader on the main thread and by tests.
 */
#ifndef UCS2KEYSYM_H
#define UCS2KEYSYM_H

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Printable ASCII and Latin-1 code points are their own keysyms; others are looked up in the
 * keysym table; a code point the table lacks gives its Unicode keysym (0x1000000 + ucs).
 */
unsigned int ucs2keysym(unsigned int ucs);

/* The table's size (keysym -> code point pairs, with the special keys). */
int ucs2keysymTableSize(void);

#ifdef __cplusplus
}
#endif

#endif
