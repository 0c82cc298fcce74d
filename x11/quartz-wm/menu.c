/* The application's Window menu kept in step with the managed windows, and the actions the
 * application sends back (menu items, the Window menu's commands, the host's close button). */
#include "wm.h"

#include <stdlib.h>
#include <string.h>

/* The windows the menu lists, oldest first; count in *n. */
static client_t **listed(int *n)
{
    int count = 0;
    for (client_t *c = clients; c; c = c->next)
        if (c->framed)
            count++;
    client_t **v = calloc((size_t)count + 1, sizeof *v);
    *n = 0;
    if (!v)
        return NULL;
    for (client_t *c = clients; c; c = c->next)
        if (c->framed)
            v[(*n)++] = c;
    /* clients is newest first; serials give the order of arrival. */
    for (int i = 1; i < *n; i++)
        for (int j = i; j > 0 && v[j - 1]->serial > v[j]->serial; j--) {
            client_t *t = v[j];
            v[j] = v[j - 1];
            v[j - 1] = t;
        }
    return v;
}

void menu_update(void)
{
    static char *lastSent;
    static size_t lastLength;
    static int lastCheck = -2;
    int n = 0, check = -1;
    client_t **v = listed(&n);
    if (!v)
        return;
    const char **titles = calloc((size_t)n + 1, sizeof *titles);
    char *keys = calloc((size_t)n + 1, 1);
    if (!titles || !keys) {
        free(v);
        free(titles);
        free(keys);
        return;
    }
    /* The first nine windows get the shortcuts 1 to 9. */
    size_t length = 0;
    for (int i = 0; i < n; i++) {
        titles[i] = v[i]->title && *v[i]->title ? v[i]->title
                    : v[i]->res_class           ? v[i]->res_class : "Untitled";
        keys[i] = i < 9 ? (char)('1' + i) : 0;
        length += strlen(titles[i]) + 2;
        if (v[i] == focused)
            check = i;
    }
    /* Sent again only when it changed. */
    char *flat = malloc(length + 1);
    if (flat) {
        size_t pos = 0;
        for (int i = 0; i < n; i++) {
            flat[pos++] = keys[i];
            size_t l = strlen(titles[i]) + 1;
            memcpy(flat + pos, titles[i], l);
            pos += l;
        }
        if (!lastSent || lastLength != length || memcmp(flat, lastSent, length) != 0) {
            awm_set_window_menu(n, titles, keys);
            free(lastSent);
            lastSent = flat;
            lastLength = length;
            lastCheck = -2;
        } else {
            free(flat);
        }
    }
    if (check != lastCheck) {
        awm_set_window_menu_check(check);
        lastCheck = check;
    }
    free(v);
    free(titles);
    free(keys);
    menu_update_can_quit();
}

void menu_update_can_quit(void)
{
    static int last = -1;
    int can = 1;
    for (client_t *c = clients; c; c = c->next)
        if (c->framed)
            can = 0;
    if (can != last) {
        awm_set_can_quit(can);
        last = can;
    }
}

static void bring_forward(client_t *c)
{
    if (!c)
        return;
    client_restore(c);
    client_raise(c);
    client_focus(c);
}

/* The next (or previous) listed window after the focused one. */
static client_t *cycle(int step)
{
    int n = 0;
    client_t **v = listed(&n), *r = NULL;
    if (!v || n == 0) {
        free(v);
        return NULL;
    }
    int at = -1;
    for (int i = 0; i < n; i++)
        if (v[i] == focused)
            at = i;
    r = v[((at < 0 ? 0 : at + step) % n + n) % n];
    free(v);
    return r;
}

void menu_controller(int kind, uint32_t arg)
{
    int n = 0;
    client_t **v;
    client_t *target = arg ? client_find((xcb_window_t)arg) : focused;

    switch (kind) {
    case WM_KIND_MINIMIZE:
        client_minimize(target);
        break;
    case WM_KIND_ZOOM:
        client_zoom(target);
        break;
    case WM_KIND_CLOSE:
        client_close(target);
        break;
    case WM_KIND_BRING_ALL:
        for (client_t *c = clients; c; c = c->next)
            if (c->framed && !c->minimized)
                client_raise(c);
        if (focused)
            client_raise(focused);
        break;
    case WM_KIND_HIDE_ALL:
        /* The application was hidden: its windows go with it. */
        for (client_t *c = clients; c; c = c->next) {
            if (c->framed && !c->minimized && !c->hidden) {
                c->hidden = true;
                xcb_unmap_window(conn, c->frame);
            }
        }
        break;
    case WM_KIND_SHOW_ALL:
        for (client_t *c = clients; c; c = c->next) {
            if (c->hidden) {
                c->hidden = false;
                xcb_map_window(conn, c->frame);
                client_draw(c);
            }
        }
        if (focused)
            client_raise(focused);
        break;
    case WM_KIND_TAGGED:
        /* The windows of one program (its process id, or the window tag its launcher gave
         * it), brought forward. */
        for (client_t *c = clients; c; c = c->next) {
            if (c->framed && arg && (c->pid == arg || c->tag == arg)) {
                client_restore(c);
                client_raise(c);
            }
        }
        break;
    case WM_KIND_MENU_ITEM:
        v = listed(&n);
        if (v && (int)arg >= 0 && (int)arg < n)
            bring_forward(v[arg]);
        free(v);
        break;
    case WM_KIND_NEXT:
        bring_forward(cycle(1));
        break;
    case WM_KIND_PREVIOUS:
        bring_forward(cycle(-1));
        break;
    default:
        break;
    }
}
