/*
 * Owning a selection on one side with a copy of what the other side's owner offered, and
 * answering the requests for it: TARGETS, TIMESTAMP, the text targets (UTF8_STRING and
 * text/plain;charset=utf-8 as UTF-8, STRING and text/plain as Latin-1, TEXT as either) and
 * image/png. Values larger than one request go out incrementally (INCR).
 */
#include "xpbproxy.h"

#include <stdlib.h>
#include <string.h>

Outgoing *outgoing;

void serveOwn(Side *side, int selection, Clip *clip)
{
    clipFree(&side->owned[selection].clip);
    side->owned[selection].clip = *clip;
    side->owned[selection].owning = true;
    side->owned[selection].since = XCB_CURRENT_TIME;
    memset(clip, 0, sizeof *clip);
    xcb_set_selection_owner(side->c, side->window,
                            side->atoms[selection == SEL_CLIPBOARD ? A_CLIPBOARD : A_PRIMARY],
                            XCB_CURRENT_TIME);
}

static void removeOutgoing(Outgoing *o)
{
    Outgoing **p = &outgoing;

    while (*p && *p != o)
        p = &(*p)->next;
    if (*p)
        *p = o->next;
    free(o->data);
    free(o);
}

/* Writes the value at once, or starts an incremental transfer of a copy of it. */
static void put(Side *side, xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                uint8_t format, const void *data, size_t length)
{
    size_t unit = format / 8;
    Outgoing *o;
    uint32_t total = (uint32_t)length;

    if (length <= side->chunk || format != 8) {
        xcb_change_property(side->c, XCB_PROP_MODE_REPLACE, requestor, property, type, format,
                            (uint32_t)(length / unit), data);
        return;
    }
    o = calloc(1, sizeof *o);
    if (o)
        o->data = malloc(length);
    if (!o || !o->data) {
        free(o);
        return;
    }
    memcpy(o->data, data, length);
    o->side = side;
    o->requestor = requestor;
    o->property = property;
    o->type = type;
    o->length = length;
    o->deadline = nowMs() + XPB_TIMEOUT_MS;
    o->next = outgoing;
    outgoing = o;
    {
        uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(side->c, requestor, XCB_CW_EVENT_MASK, &mask);
    }
    xcb_change_property(side->c, XCB_PROP_MODE_REPLACE, requestor, property,
                        side->atoms[A_INCR], 32, 1, &total);
}

static bool answer(Side *side, int selection, xcb_window_t requestor, xcb_atom_t target,
                   xcb_atom_t property)
{
    const Clip *clip = &side->owned[selection].clip;
    xcb_atom_t *a = side->atoms;

    if (target == a[A_TARGETS]) {
        xcb_atom_t list[10];
        size_t n = 0;

        list[n++] = a[A_TARGETS];
        list[n++] = a[A_TIMESTAMP];
        if (clip->text) {
            list[n++] = a[A_UTF8_STRING];
            list[n++] = a[A_TEXT_PLAIN_UTF8];
            list[n++] = a[A_STRING];
            list[n++] = a[A_TEXT_PLAIN];
            list[n++] = a[A_TEXT];
        }
        if (clip->png)
            list[n++] = a[A_IMAGE_PNG];
        put(side, requestor, property, a[A_ATOM], 32, list, n * 4);
        return true;
    }
    if (target == a[A_TIMESTAMP]) {
        uint32_t since = side->owned[selection].since;
        put(side, requestor, property, a[A_INTEGER], 32, &since, 4);
        return true;
    }
    if (target == a[A_IMAGE_PNG]) {
        if (!clip->png)
            return false;
        put(side, requestor, property, target, 8, clip->png, clip->pngLength);
        return true;
    }
    if (!clip->text)
        return false;
    if (target == a[A_UTF8_STRING] || target == a[A_TEXT_PLAIN_UTF8]) {
        put(side, requestor, property, target, 8, clip->text, clip->textLength);
        return true;
    }
    if (target == a[A_STRING] || target == a[A_TEXT_PLAIN] || target == a[A_TEXT]) {
        size_t n;
        bool lossy;
        uint8_t *latin1 = utf8ToLatin1(clip->text, clip->textLength, &n, &lossy);

        if (!latin1)
            return false;
        if (target == a[A_TEXT] && lossy)
            put(side, requestor, property, a[A_UTF8_STRING], 8, clip->text, clip->textLength);
        else
            put(side, requestor, property, target == a[A_TEXT] ? a[A_STRING] : target, 8, latin1, n);
        free(latin1);
        return true;
    }
    return false;
}

void serveRequest(Side *side, xcb_selection_request_event_t *e)
{
    int selection = selectionIndex(side, e->selection);
    xcb_atom_t property = e->property ? e->property : e->target;    /* an old requestor's way */
    xcb_selection_notify_event_t reply;

    if (selection < 0 || e->owner != side->window || !side->owned[selection].owning ||
        !answer(side, selection, e->requestor, e->target, property))
        property = XCB_NONE;

    memset(&reply, 0, sizeof reply);
    reply.response_type = XCB_SELECTION_NOTIFY;
    reply.time = e->time;
    reply.requestor = e->requestor;
    reply.selection = e->selection;
    reply.target = e->target;
    reply.property = property;
    xcb_send_event(side->c, 0, e->requestor, XCB_EVENT_MASK_NO_EVENT, (const char *)&reply);
}

void serveClear(Side *side, xcb_selection_clear_event_t *e)
{
    int selection = selectionIndex(side, e->selection);

    if (selection >= 0 && e->owner == side->window) {
        side->owned[selection].owning = false;
        clipFree(&side->owned[selection].clip);
    }
}

void servePropertyNotify(Side *side, xcb_property_notify_event_t *e)
{
    Outgoing *o;

    if (e->state != XCB_PROPERTY_DELETE)
        return;
    for (o = outgoing; o; o = o->next)
        if (o->side == side && o->requestor == e->window && o->property == e->atom)
            break;
    if (!o)
        return;

    /* The requestor took the last piece: the next one, or the empty piece that ends it. */
    size_t n = o->length - o->offset < side->chunk ? o->length - o->offset : side->chunk;
    xcb_change_property(side->c, XCB_PROP_MODE_REPLACE, o->requestor, o->property, o->type, 8,
                        (uint32_t)n, o->data + o->offset);
    o->offset += n;
    o->deadline = nowMs() + XPB_TIMEOUT_MS;
    if (n == 0) {
        uint32_t none = 0;
        xcb_change_window_attributes(side->c, o->requestor, XCB_CW_EVENT_MASK, &none);
        removeOutgoing(o);
    }
}

void serveExpire(uint64_t now)
{
    Outgoing *o = outgoing, *next;

    for (; o; o = next) {
        next = o->next;
        if (now >= o->deadline) {
            xpbLog("a requestor on the %s display stopped reading an incremental transfer; "
                   "given up", o->side->name);
            removeOutgoing(o);
        }
    }
}
