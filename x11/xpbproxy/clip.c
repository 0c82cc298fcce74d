/* The contents of a selection and the conversions between its text encodings. */
#include "xpbproxy.h"

#include <stdlib.h>
#include <string.h>

void clipFree(Clip *clip)
{
    free(clip->text);
    free(clip->png);
    memset(clip, 0, sizeof *clip);
}

bool clipEmpty(const Clip *clip)
{
    return !clip->text && !clip->png;
}

bool utf8Valid(const uint8_t *s, size_t n)
{
    size_t i = 0;

    while (i < n) {
        uint8_t b = s[i];
        size_t extra;
        uint32_t cp;

        if (b < 0x80) {
            i++;
            continue;
        }
        if ((b & 0xe0) == 0xc0) {
            extra = 1;
            cp = b & 0x1f;
        } else if ((b & 0xf0) == 0xe0) {
            extra = 2;
            cp = b & 0x0f;
        } else if ((b & 0xf8) == 0xf0) {
            extra = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (n - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; k++) {
            if ((s[i + k] & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3f);
        }
        /* Overlong forms, surrogates and values past U+10FFFF are not UTF-8. */
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) ||
            (extra == 3 && cp < 0x10000) || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

uint8_t *latin1ToUtf8(const uint8_t *s, size_t n, size_t *outLength)
{
    uint8_t *out = malloc(2 * n + 1), *p = out;

    if (!out)
        return NULL;
    for (size_t i = 0; i < n; i++) {
        if (s[i] < 0x80) {
            *p++ = s[i];
        } else {
            *p++ = (uint8_t)(0xc0 | (s[i] >> 6));
            *p++ = (uint8_t)(0x80 | (s[i] & 0x3f));
        }
    }
    *p = 0;
    *outLength = (size_t)(p - out);
    return out;
}

/* Valid UTF-8 in; characters that Latin-1 lacks become '?'. */
uint8_t *utf8ToLatin1(const uint8_t *s, size_t n, size_t *outLength, bool *lossy)
{
    uint8_t *out = malloc(n + 1), *p = out;

    *lossy = false;
    if (!out)
        return NULL;
    for (size_t i = 0; i < n;) {
        uint8_t b = s[i];
        size_t extra = b < 0x80 ? 0 : (b & 0xe0) == 0xc0 ? 1 : (b & 0xf0) == 0xe0 ? 2 : 3;
        uint32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1fu) : extra == 2 ? (b & 0x0fu) : (b & 0x07u);

        for (size_t k = 1; k <= extra && i + k < n; k++)
            cp = (cp << 6) | (s[i + k] & 0x3f);
        if (cp > 0xff) {
            *lossy = true;
            cp = '?';
        }
        *p++ = (uint8_t)cp;
        i += extra + 1;
    }
    *p = 0;
    *outLength = (size_t)(p - out);
    return out;
}

bool pngValid(const uint8_t *s, size_t n)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

    return n > sizeof signature && memcmp(s, signature, sizeof signature) == 0;
}
