/*
 * The "XINERAMA" extension over the list of host display rectangles (X server thread).
 */
#ifndef PSEUDORAMIX_H
#define PSEUDORAMIX_H

/* Registers the extension once per server generation unless it is switched off. */
void PseudoramiXExtensionInit(int argc, char **argv);
/* Appends one display rectangle in X screen coordinates. */
void PseudoramiXAddScreen(int x, int y, int w, int h);
/* Empties the list (the displays are about to be listed again). */
void PseudoramiXResetScreens(void);
/* The number of rectangles listed. */
int PseudoramiXScreenCount(void);

#endif
