/*
 * Fetching a selection from its owner on one side: the list of targets first, then one text
 * target and the PNG image when offered, each either at once or incrementally (INCR). What
 * arrives is checked (type, format, encoding, size) before the other side is offered it.
 */
#include "xpbproxy.h"

#include <stdlib.h>
#include <string.h>

static const char *selectionName(int selection)
{
    return selection == SEL_CLIPBOARD ? "CLIPBOARD" : "PRIMARY";
}

static xcb_atom_t propertyOf(Side *side, int selection)
{
    return side->atoms[A_DATA_CLIPBOARD + selection];
}

static void reset(Fetch *f)
{
    free(f->data);
    clipFree(&f->clip);
    memset(f, 0, sizeof *f);
}

static bool isText(Side *side, xcb_atom_t target)
{
    return target == side->atoms[A_UTF8_STRING] || target == side->atoms[A_TEXT_PLAIN_UTF8] ||
           target == side->atoms[A_STRING] || target == side->atoms[A_TEXT];
}

static void convert(Side *side, int selection, xcb_atom_t target)
{
    Fetch *f = &side->fetch[selection];

    f->target = target;
    f->incremental = false;
    f->length = 0;
    f->deadline = nowMs() + XPB_TIMEOUT_MS;
    f->wake = nowMs() + XPB_WAKE_MS;
    xcb_convert_selection(side->c, side->window,
                          side->atoms[selection == SEL_CLIPBOARD ? A_CLIPBOARD : A_PRIMARY],
                          target ? target : side->atoms[A_TARGETS], propertyOf(side, selection),
                          f->time);
}

/* The next target, or the end: the other side then owns what was gathered. */
static void next(Side *side, int selection)
{
    Fetch *f = &side->fetch[selection];

    if (f->targetCount > 0) {
        xcb_atom_t target = f->targets[0];

        memmove(f->targets, f->targets + 1, sizeof f->targets[0] * (size_t)--f->targetCount);
        convert(side, selection, target);
        return;
    }
    if (!clipEmpty(&f->clip)) {
        Clip clip = f->clip;

        memset(&f->clip, 0, sizeof f->clip);
        serveOwn(side->peer, f->destination, &clip);
    } else {
        xpbLog("%s on the %s display offers nothing the proxy carries (text or PNG)",
               selectionName(selection), side->name);
    }
    reset(f);
}

/* The targets to fetch from an owner's TARGETS list: the best text target, then PNG. */
static void chooseTargets(Side *side, Fetch *f, const xcb_atom_t *offered, size_t count)
{
    static const int textPreference[] = {A_UTF8_STRING, A_TEXT_PLAIN_UTF8, A_STRING, A_TEXT};
    bool png = false;

    f->targetCount = 0;
    for (size_t p = 0; p < sizeof textPreference / sizeof textPreference[0] && !f->targetCount; p++)
        for (size_t i = 0; i < count; i++)
            if (offered[i] == side->atoms[textPreference[p]]) {
                f->targets[f->targetCount++] = offered[i];
                break;
            }
    for (size_t i = 0; i < count; i++)
        png = png || offered[i] == side->atoms[A_IMAGE_PNG];
    if (png)
        f->targets[f->targetCount++] = side->atoms[A_IMAGE_PNG];
}

/* One complete value of the target being fetched. */
static void deliver(Side *side, int selection, xcb_atom_t type, uint8_t format,
                    const uint8_t *data, size_t length)
{
    Fetch *f = &side->fetch[selection];
    xcb_atom_t *a = side->atoms;

    if (!f->target) {
        if (type == a[A_ATOM] && format == 32) {
            chooseTargets(side, f, (const xcb_atom_t *)data, length / 4);
        } else {
            /* A malformed list: text may still come. */
            f->targets[0] = a[A_UTF8_STRING];
            f->targets[1] = a[A_STRING];
            f->targetCount = 2;
        }
        return;
    }
    if (format != 8) {
        xpbLog("%s on the %s display: a value of format %u refused", selectionName(selection),
               side->name, format);
        return;
    }
    if (isText(side, f->target) && !f->clip.text) {
        uint8_t *text = NULL;
        size_t n = length;

        /* A closing NUL some programs add is not part of the text. */
        if (n && data[n - 1] == 0)
            n--;
        if ((type == a[A_UTF8_STRING] || type == a[A_TEXT_PLAIN_UTF8]) && utf8Valid(data, n)) {
            text = malloc(n + 1);
            if (text) {
                memcpy(text, data, n);
                text[n] = 0;
            }
        } else if (type == a[A_STRING]) {
            text = latin1ToUtf8(data, n, &n);
        } else {
            xpbLog("%s on the %s display: text of an unexpected type or encoding refused",
                   selectionName(selection), side->name);
        }
        if (text) {
            f->clip.text = text;
            f->clip.textLength = n;
            /* One text target is enough: drop the other text fallbacks. */
            int kept = 0;
            for (int i = 0; i < f->targetCount; i++)
                if (!isText(side, f->targets[i]))
                    f->targets[kept++] = f->targets[i];
            f->targetCount = kept;
        }
    } else if (f->target == a[A_IMAGE_PNG] && pngValid(data, length)) {
        f->clip.png = malloc(length);
        if (f->clip.png) {
            memcpy(f->clip.png, data, length);
            f->clip.pngLength = length;
        }
    } else if (f->target == a[A_IMAGE_PNG]) {
        xpbLog("%s on the %s display: an image that is not PNG refused", selectionName(selection),
               side->name);
    }
}

/* Reads and deletes the property; false when it is too large (it is deleted all the same). */
static bool readProperty(Side *side, xcb_atom_t property, xcb_get_property_reply_t **reply)
{
    xcb_get_property_cookie_t cookie = xcb_get_property(side->c, 1, side->window, property,
                                                        XCB_GET_PROPERTY_TYPE_ANY, 0,
                                                        XPB_MAX_DATA / 4 + 1);

    *reply = xcb_get_property_reply(side->c, cookie, NULL);
    if (!*reply)
        return false;
    if ((*reply)->bytes_after || (size_t)xcb_get_property_value_length(*reply) > XPB_MAX_DATA) {
        xcb_delete_property(side->c, side->window, property);
        free(*reply);
        *reply = NULL;
        return false;
    }
    return true;
}

void fetchStart(Side *side, int selection, int destination, xcb_timestamp_t time)
{
    Fetch *f = &side->fetch[selection];

    reset(f);
    f->active = true;
    f->destination = destination;
    f->time = time;
    convert(side, selection, 0);
}

void fetchSelectionNotify(Side *side, xcb_selection_notify_event_t *e)
{
    int selection = selectionIndex(side, e->selection);
    Fetch *f;
    xcb_get_property_reply_t *reply;

    if (selection < 0 || e->requestor != side->window)
        return;
    f = &side->fetch[selection];
    if (!f->active || f->incremental ||
        e->target != (f->target ? f->target : side->atoms[A_TARGETS]))
        return;
    if (e->property == XCB_NONE) {
        /* Refused; an owner without a TARGETS list may still give text. */
        if (!f->target) {
            f->targets[0] = side->atoms[A_UTF8_STRING];
            f->targets[1] = side->atoms[A_STRING];
            f->targetCount = 2;
        }
        next(side, selection);
        return;
    }
    if (!readProperty(side, e->property, &reply)) {
        xpbLog("%s on the %s display is larger than the proxy copies; refused",
               selectionName(selection), side->name);
        next(side, selection);
        return;
    }
    if (reply->type == side->atoms[A_INCR]) {
        /* Deleting the property asked the owner for the first piece. */
        f->incremental = true;
        f->type = XCB_NONE;
        f->deadline = nowMs() + XPB_TIMEOUT_MS;
        f->wake = nowMs() + XPB_WAKE_MS;
        free(reply);
        return;
    }
    deliver(side, selection, reply->type, reply->format, xcb_get_property_value(reply),
            (size_t)xcb_get_property_value_length(reply));
    free(reply);
    next(side, selection);
}

void fetchPropertyNotify(Side *side, xcb_property_notify_event_t *e)
{
    for (int selection = 0; selection < SEL_COUNT; selection++) {
        Fetch *f = &side->fetch[selection];
        xcb_get_property_reply_t *reply;
        size_t n;

        if (!f->active || !f->incremental || e->window != side->window ||
            e->atom != propertyOf(side, selection) || e->state != XCB_PROPERTY_NEW_VALUE)
            continue;
        if (!readProperty(side, e->atom, &reply)) {
            f->incremental = false;
            next(side, selection);
            continue;
        }
        n = (size_t)xcb_get_property_value_length(reply);
        if (n == 0) {
            f->incremental = false;
            deliver(side, selection, f->type, f->format, f->data, f->length);
            free(reply);
            next(side, selection);
            continue;
        }
        if (f->length + n > XPB_MAX_DATA) {
            xpbLog("%s on the %s display is larger than the proxy copies; refused",
                   selectionName(selection), side->name);
            free(reply);
            f->incremental = false;
            next(side, selection);
            continue;
        }
        if (f->length + n > f->capacity) {
            size_t capacity = f->capacity ? f->capacity : 65536;
            uint8_t *grown;

            while (capacity < f->length + n)
                capacity *= 2;
            grown = realloc(f->data, capacity);
            if (!grown) {
                free(reply);
                f->incremental = false;
                next(side, selection);
                continue;
            }
            f->data = grown;
            f->capacity = capacity;
        }
        memcpy(f->data + f->length, xcb_get_property_value(reply), n);
        f->length += n;
        f->type = reply->type;
        f->format = reply->format;
        f->deadline = nowMs() + XPB_TIMEOUT_MS;
        f->wake = nowMs() + XPB_WAKE_MS;
        free(reply);
    }
}

uint64_t fetchNextTime(const Fetch *f)
{
    return f->wake < f->deadline ? f->wake : f->deadline;
}

/*
 * Sends the selection's owner an event it has no use for. Some owners (Wine's clipboard among
 * them) at times write their answer and leave it in their connection's output buffer until
 * their connection's next event, which may come only with the user's next copy. Any event makes
 * such an owner read its connection and send what it holds; owners ignore a client message of a
 * type they do not know.
 */
static void wakeOwner(Side *side, int selection)
{
    xcb_window_t owner = ownerOf(side, selection);
    xcb_client_message_event_t event;

    if (owner != XCB_NONE && owner != side->window) {
        memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = owner;
        event.type = side->atoms[A_WAKE];
        xcb_send_event(side->c, 0, owner, XCB_EVENT_MASK_NO_EVENT, (const char *)&event);
    }
}

void fetchExpire(Side *side, uint64_t now)
{
    for (int selection = 0; selection < SEL_COUNT; selection++) {
        Fetch *f = &side->fetch[selection];

        if (f->active && now < f->deadline && now >= f->wake) {
            f->wake = now + XPB_WAKE_MS;
            wakeOwner(side, selection);
        }
        if (f->active && now >= f->deadline) {
            xpbLog("the owner of %s on the %s display did not answer in time; given up",
                   selectionName(selection), side->name);
            /* What arrived before (the text, say) still goes across. */
            f->targetCount = 0;
            f->incremental = false;
            next(side, selection);
        }
    }
}
