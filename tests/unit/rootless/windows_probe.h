/* C entry points of the rootless unit tests (the server's headers stay out of C++). */
#ifndef WINDOWS_PROBE_H
#define WINDOWS_PROBE_H

#ifdef __cplusplus
extern "C" {
#endif

unsigned int probe_frame_gravity(int oldX, int oldY, unsigned int oldW, unsigned int oldH,
                                 unsigned int oldBW, int newX, int newY, unsigned int newW,
                                 unsigned int newH, unsigned int newBW);

/* Builds windows whose parents are given by index (-1: none) and answers the index of the
 * top-level ancestor of window index (-1: none). */
int probe_top_level(const int *parents, int count, int index);

#ifdef __cplusplus
}
#endif

#endif
