/*
 * The displays' colour transfer (gamma), callable from any thread (the X server thread uses it).
 * Each display has a native transfer and a current one, set as a formula (minimum, maximum and
 * exponent per colour) or as a table of samples in [0, 1]. The current transfer is applied to
 * the host through its RandR gamma where the host has any, else it is only kept here.
 * TQ_GAMMA_RECORD names a file that receives the applied table after every change (tests).
 */
#ifndef TQ_DISPLAY_GAMMA_H
#define TQ_DISPLAY_GAMMA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The number of samples a display's transfer table holds. */
int TQDisplayGammaTableCapacity(uint32_t display);
/* The current transfer formula; 0 on success. */
int TQDisplayGetTransferFormula(uint32_t display, float min[3], float max[3], float exponent[3]);
int TQDisplaySetTransferFormula(uint32_t display, const float min[3], const float max[3],
                                const float exponent[3]);
/* The current transfer table: up to capacity samples per colour, the number read in *samples. */
int TQDisplayGetTransferTable(uint32_t display, int capacity, float *red, float *green,
                              float *blue, int *samples);
int TQDisplaySetTransferTable(uint32_t display, int size, const float *red, const float *green,
                              const float *blue);
/* Every display back to its native transfer. */
void TQDisplayRestoreColorSettings(void);
/* The id of the main display (never 0). */
uint32_t TQDisplayMainID(void);

#ifdef __cplusplus
}
#endif

#endif
