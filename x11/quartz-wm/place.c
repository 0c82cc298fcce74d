/* Placement of new windows that carry no position of their own. */
#include "wm.h"

#include <stdlib.h>

enum { MAX_AREAS = 16, CASCADE_STEP = 24, SAME_SPOT = 4, CORNER = 8 };

typedef struct { int x, y, w, h; } area_t;

/* The usable area of every display ("_TQ_WORKAREA": four CARDINALs per display), else the
 * whole screen. */
static int work_areas(area_t *out)
{
    int n = 0;
    xcb_get_property_reply_t *r = xcb_get_property_reply(
        conn, xcb_get_property(conn, 0, root, atoms[A_TQ_WORKAREA], XCB_ATOM_CARDINAL, 0,
                               4 * MAX_AREAS),
        NULL);
    if (r && r->format == 32) {
        const int32_t *v = xcb_get_property_value(r);
        int count = xcb_get_property_value_length(r) / 16;
        for (int i = 0; i < count && n < MAX_AREAS; i++)
            if (v[4 * i + 2] > 0 && v[4 * i + 3] > 0)
                out[n++] = (area_t){v[4 * i], v[4 * i + 1], v[4 * i + 2], v[4 * i + 3]};
    }
    free(r);
    if (n == 0)
        out[n++] = (area_t){0, 0, screen->width_in_pixels, screen->height_in_pixels};
    return n;
}

static bool area_contains(const area_t *a, int x, int y)
{
    return x >= a->x && y >= a->y && x < a->x + a->w && y < a->y + a->h;
}

/* The display holding the point, else the first. */
static area_t area_at(int x, int y)
{
    area_t areas[MAX_AREAS];
    int n = work_areas(areas);
    for (int i = 0; i < n; i++)
        if (area_contains(&areas[i], x, y))
            return areas[i];
    return areas[0];
}

static area_t area_under_pointer(void)
{
    int x = 0, y = 0;
    xcb_query_pointer_reply_t *p =
        xcb_query_pointer_reply(conn, xcb_query_pointer(conn, root), NULL);
    if (p) {
        x = p->root_x;
        y = p->root_y;
    }
    free(p);
    return area_at(x, y);
}

/* A window's frame on the root: title bar and client area. */
static area_t frame_of(const client_t *c)
{
    return (area_t){c->x, c->y - c->title_h, c->w, c->h + c->title_h};
}

static bool overlaps(const area_t *a, const area_t *b)
{
    return a->x < b->x + b->w && b->x < a->x + a->w && a->y < b->y + b->h && b->y < a->y + a->h;
}

static bool shown(const client_t *o, const client_t *c)
{
    return o != c && o->framed && !o->minimized && !o->hidden;
}

/* Whether the frame at (x, y) lies inside the area and over no shown window. */
static bool free_at(const client_t *c, const area_t *area, int x, int y)
{
    area_t f = {x, y, c->w, c->h + c->title_h};
    if (f.x < area->x || f.y < area->y || f.x + f.w > area->x + area->w ||
        f.y + f.h > area->y + area->h)
        return false;
    for (const client_t *o = clients; o; o = o->next) {
        if (!shown(o, c))
            continue;
        area_t g = frame_of(o);
        if (overlaps(&f, &g))
            return false;
    }
    return true;
}

/* The topmost, then leftmost free spot among the area's corner and the right and bottom
 * edges of the shown windows. */
static bool free_space(const client_t *c, const area_t *area, int *fx, int *fy)
{
    int n = 1;
    for (const client_t *o = clients; o; o = o->next)
        n += shown(o, c);
    int *xs = malloc(sizeof(int) * (size_t)n), *ys = malloc(sizeof(int) * (size_t)n);
    bool found = false;
    if (xs && ys) {
        int k = 0;
        xs[k] = area->x;
        ys[k++] = area->y;
        for (const client_t *o = clients; o; o = o->next) {
            if (!shown(o, c))
                continue;
            area_t g = frame_of(o);
            xs[k] = g.x + g.w;
            ys[k++] = g.y + g.h;
        }
        for (int i = 0; i < n; i++) {
            for (int j = 0; j < n; j++) {
                if (!free_at(c, area, xs[j], ys[i]))
                    continue;
                if (!found || ys[i] < *fy || (ys[i] == *fy && xs[j] < *fx)) {
                    *fx = xs[j];
                    *fy = ys[i];
                    found = true;
                }
            }
        }
    }
    free(xs);
    free(ys);
    return found;
}

static bool spot_taken(const client_t *c, int x, int y)
{
    for (const client_t *o = clients; o; o = o->next) {
        if (!shown(o, c))
            continue;
        area_t g = frame_of(o);
        if (abs(g.x - x) <= SAME_SPOT && abs(g.y - y) <= SAME_SPOT)
            return true;
    }
    return false;
}

/* Down and to the right from the area's corner until a spot no window's corner holds. */
static void cascade(const client_t *c, const area_t *area, int *fx, int *fy)
{
    int h = c->h + c->title_h;
    int x = area->x, y = area->y;
    for (int k = 0; k < 64; k++) {
        if (x + c->w > area->x + area->w || y + h > area->y + area->h) {
            if (k == 0)
                break;
            /* Off the bottom or the right: a new column of the cascade. */
            x = area->x + (k % 8) * CASCADE_STEP;
            y = area->y;
        }
        if (!spot_taken(c, x, y))
            break;
        x += CASCADE_STEP;
        y += CASCADE_STEP;
    }
    *fx = x;
    *fy = y;
}

/* Keeps the frame's title bar inside the area, the frame too where it fits. */
static void keep_inside(const client_t *c, const area_t *area, int *fx, int *fy)
{
    int h = c->h + c->title_h;
    if (*fx + c->w > area->x + area->w)
        *fx = area->x + area->w - c->w;
    if (*fy + h > area->y + area->h)
        *fy = area->y + area->h - h;
    if (*fx < area->x)
        *fx = area->x;
    if (*fy < area->y)
        *fy = area->y;
}

void place_client(client_t *c)
{
    if (!c->framed || c->user_position)
        return;
    client_t *parent = c->transient_for ? client_find(c->transient_for) : NULL;
    int fx, fy;
    if (parent && parent != c && parent->framed && !parent->minimized) {
        /* Centred over the parent's client area. */
        area_t area = area_at(parent->x + parent->w / 2, parent->y + parent->h / 2);
        fx = parent->x + (parent->w - c->w) / 2;
        fy = parent->y + (parent->h - c->h) / 2 - c->title_h;
        keep_inside(c, &area, &fx, &fy);
    } else {
        /* A program's position is its own, except at the top-left corner of the root, which
         * toolkits give when nobody chose a position (Wine's windows come a few pixels off it,
         * their frame's edge taken off). */
        if (c->program_position && (c->x > CORNER || c->y > CORNER))
            return;
        area_t area = area_under_pointer();
        if (!free_space(c, &area, &fx, &fy)) {
            cascade(c, &area, &fx, &fy);
            keep_inside(c, &area, &fx, &fy);
        }
    }
    c->x = fx;
    c->y = fy + c->title_h;
}
