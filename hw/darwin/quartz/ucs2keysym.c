/*
 * Unicode code point -> X keysym through the keysym table, searched by code point.
 */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "ucs2keysym.h"

struct keysymUcs {
    unsigned short keysym;
    unsigned short ucs;
};

#include "keysymtable.h"

#define TABLE_SIZE ((int) (sizeof keysymTable / sizeof keysymTable[0]))

/* The table sorted by code point, made once (several keysyms may share a code point). */
static struct keysymUcs byUcs[TABLE_SIZE];
static pthread_once_t byUcsOnce = PTHREAD_ONCE_INIT;

static int
compareUcs(const void *a, const void *b)
{
    const struct keysymUcs *x = a, *y = b;

    if (x->ucs != y->ucs)
        return x->ucs < y->ucs ? -1 : 1;
    return x->keysym < y->keysym ? -1 : x->keysym > y->keysym;
}

static void
sortByUcs(void)
{
    memcpy(byUcs, keysymTable, sizeof byUcs);
    qsort(byUcs, TABLE_SIZE, sizeof byUcs[0], compareUcs);
}

int
ucs2keysymTableSize(void)
{
    return TABLE_SIZE;
}

unsigned int
ucs2keysym(unsigned int ucs)
{
    int lo = 0, hi = TABLE_SIZE - 1;

    if ((ucs >= 0x20 && ucs <= 0x7e) || (ucs >= 0xa0 && ucs <= 0xff))
        return ucs;

    pthread_once(&byUcsOnce, sortByUcs);
    while (lo <= hi) {
        int mid = (lo + hi) / 2;

        if (byUcs[mid].ucs == ucs) {
            /* The lowest keysym of a shared code point, so that the answer is stable. */
            while (mid > 0 && byUcs[mid - 1].ucs == ucs)
                mid--;
            return byUcs[mid].keysym;
        }
        if (byUcs[mid].ucs < ucs)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return 0x1000000 + ucs;
}
