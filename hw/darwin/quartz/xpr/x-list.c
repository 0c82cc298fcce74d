/* List, hook and hash-table utilities (any thread; the node free list has its own lock). */
#include "x-list.h"

#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>

/* Nodes are carved from blocks of about 4 KiB, sized by the real node size. */
#define NODE_BLOCK_BYTES 4064
#define NODES_PER_BLOCK (NODE_BLOCK_BYTES / sizeof(x_list))

static pthread_mutex_t freelist_lock = PTHREAD_MUTEX_INITIALIZER;
static x_list *freelist;

static x_list *
alloc_node(void)
{
    x_list *node;

    pthread_mutex_lock(&freelist_lock);
    if (!freelist) {
        x_list *block = malloc(NODES_PER_BLOCK * sizeof(x_list));
        size_t i;

        if (!block) {
            /* No memory: the caller's list stays as it was. */
            pthread_mutex_unlock(&freelist_lock);
            return NULL;
        }
        for (i = 0; i < NODES_PER_BLOCK - 1; i++)
            block[i].next = &block[i + 1];
        block[NODES_PER_BLOCK - 1].next = NULL;
        freelist = block;
    }
    node = freelist;
    freelist = node->next;
    pthread_mutex_unlock(&freelist_lock);
    node->data = NULL;
    node->next = NULL;
    return node;
}

void
x_list_free_1(x_list *node)
{
    if (!node)
        return;
    pthread_mutex_lock(&freelist_lock);
    node->next = freelist;
    freelist = node;
    pthread_mutex_unlock(&freelist_lock);
}

void
x_list_free(x_list *lst)
{
    while (lst) {
        x_list *next = lst->next;

        x_list_free_1(lst);
        lst = next;
    }
}

x_list *
x_list_prepend(x_list *lst, void *data)
{
    x_list *node = alloc_node();

    if (!node)
        return lst;
    node->data = data;
    node->next = lst;
    return node;
}

x_list *
x_list_append(x_list *lst, void *data)
{
    x_list *node = alloc_node(), *last;

    if (!node)
        return lst;
    node->data = data;
    if (!lst)
        return node;
    for (last = lst; last->next; last = last->next)
        ;
    last->next = node;
    return lst;
}

x_list *
x_list_remove(x_list *lst, void *data)
{
    x_list **p = &lst;

    while (*p) {
        if ((*p)->data == data) {
            x_list *gone = *p;

            *p = gone->next;
            x_list_free_1(gone);
        }
        else
            p = &(*p)->next;
    }
    return lst;
}

unsigned int
x_list_length(x_list *lst)
{
    unsigned int n = 0;

    for (; lst; lst = lst->next)
        n++;
    return n;
}

x_list *
x_list_reverse(x_list *lst)
{
    x_list *prev = NULL;

    while (lst) {
        x_list *next = lst->next;

        lst->next = prev;
        prev = lst;
        lst = next;
    }
    return prev;
}

x_list *
x_list_copy(x_list *lst)
{
    x_list *copy = NULL;

    for (; lst; lst = lst->next)
        copy = x_list_prepend(copy, lst->data);
    return x_list_reverse(copy);
}

x_list *
x_list_nth(x_list *lst, int n)
{
    if (n < 0)
        return NULL;
    while (lst && n-- > 0)
        lst = lst->next;
    return lst;
}

x_list *
x_list_find(x_list *lst, void *data)
{
    for (; lst; lst = lst->next)
        if (lst->data == data)
            return lst;
    return NULL;
}

x_list *
x_list_filter(x_list *lst, int (*pred)(void *data, void *closure), void *closure)
{
    x_list *out = NULL;

    for (; lst; lst = lst->next)
        if (pred(lst->data, closure))
            out = x_list_prepend(out, lst->data);
    return x_list_reverse(out);
}

void
x_list_foreach(x_list *lst, void (*f)(void *data, void *closure), void *closure)
{
    for (; lst; lst = lst->next)
        f(lst->data, closure);
}

/* Stable merge: on equal elements the one from a comes first. */
static x_list *
merge(x_list *a, x_list *b, int (*less)(void *, void *))
{
    x_list head = { NULL, NULL }, *tail = &head;

    while (a && b) {
        if (less(b->data, a->data)) {
            tail->next = b;
            b = b->next;
        }
        else {
            tail->next = a;
            a = a->next;
        }
        tail = tail->next;
    }
    tail->next = a ? a : b;
    return head.next;
}

x_list *
x_list_sort(x_list *lst, int (*less)(void *a, void *b))
{
    x_list *slow, *fast, *second;

    if (!lst || !lst->next)
        return lst;
    slow = lst;
    fast = lst->next;
    while (fast && fast->next) {
        slow = slow->next;
        fast = fast->next->next;
    }
    second = slow->next;
    slow->next = NULL;
    return merge(x_list_sort(lst, less), x_list_sort(second, less), less);
}

/* ---------------------------------------------------------------- hooks */

typedef void (*hook_fun)(void *arg, void *data);

/* A hook node keeps its function in the second word: a small record of data and function
 * hangs off the node so that the list stays a plain list of two-word nodes. */
typedef struct {
    hook_fun fun;
    void *data;
} hook_rec;

x_hook *
x_hook_add(x_hook *hooks, hook_fun fun, void *data)
{
    hook_rec *rec = malloc(sizeof *rec);
    x_hook *out;

    if (!rec)
        return hooks;
    rec->fun = fun;
    rec->data = data;
    out = x_list_prepend(hooks, rec);
    if (out == hooks)
        free(rec);
    return out;
}

x_hook *
x_hook_remove(x_hook *hooks, hook_fun fun, void *data)
{
    x_hook **p = &hooks;

    while (*p) {
        hook_rec *rec = (*p)->data;

        if (rec->fun == fun && rec->data == data) {
            x_hook *gone = *p;

            *p = gone->next;
            free(rec);
            x_list_free_1(gone);
        }
        else
            p = &(*p)->next;
    }
    return hooks;
}

void
x_hook_run(x_hook *hooks, void *arg)
{
    /* Copy the functions first, so that a hook may remove itself (or others) while running. */
    unsigned int n = x_list_length(hooks), i = 0;
    hook_rec *copy;
    x_hook *h;

    if (n == 0)
        return;
    copy = malloc(n * sizeof *copy);
    if (!copy)
        return;
    for (h = hooks; h; h = h->next)
        copy[i++] = *(hook_rec *) h->data;
    for (i = 0; i < n; i++)
        copy[i].fun(arg, copy[i].data);
    free(copy);
}

void
x_hook_free(x_hook *hooks)
{
    x_hook *h;

    for (h = hooks; h; h = h->next)
        free(h->data);
    x_list_free(hooks);
}

/* ---------------------------------------------------------------- hash tables */

static const unsigned int bucket_sizes[] = {
    29, 53, 97, 193, 389, 769, 1543, 3079, 6151, 12289, 24593, 49157, 98317, 196613, 393241,
    786433, 1572869, 3145739, 6291469, 12582917, 25165843, 50331653, 100663319, 201326611,
    402653189, 805306457, 1610612741
};
#define N_BUCKET_SIZES (sizeof bucket_sizes / sizeof bucket_sizes[0])

/* An entry: a node holding the value, with the key beside it. */
typedef struct {
    void *key;
    void *value;
} hash_entry;

struct x_hash_table_struct {
    unsigned int bucket_index;
    unsigned int total;
    x_hash_fun hash;
    x_compare_fun compare;
    x_destroy_fun destroy_key;
    x_destroy_fun destroy_value;
    x_list **buckets;
};

static unsigned int
bucket_of(x_hash_table *h, const void *key, unsigned int size)
{
    unsigned int hv = h->hash ? h->hash(key) : (unsigned int) (uintptr_t) key;

    return hv % size;
}

static int
keys_equal(x_hash_table *h, const void *a, const void *b)
{
    return h->compare ? h->compare(a, b) == 0 : a == b;
}

x_hash_table *
x_hash_table_new(x_hash_fun hash, x_compare_fun compare, x_destroy_fun key_destroy,
                 x_destroy_fun value_destroy)
{
    x_hash_table *h = calloc(1, sizeof *h);

    if (!h)
        return NULL;
    h->buckets = calloc(bucket_sizes[0], sizeof(x_list *));
    if (!h->buckets) {
        free(h);
        return NULL;
    }
    h->hash = hash;
    h->compare = compare;
    h->destroy_key = key_destroy;
    h->destroy_value = value_destroy;
    return h;
}

static void
destroy_entry(x_hash_table *h, hash_entry *e)
{
    if (h->destroy_key)
        h->destroy_key(e->key);
    if (h->destroy_value)
        h->destroy_value(e->value);
    free(e);
}

void
x_hash_table_free(x_hash_table *h)
{
    unsigned int i;

    if (!h)
        return;
    for (i = 0; i < bucket_sizes[h->bucket_index]; i++) {
        x_list *node;

        for (node = h->buckets[i]; node; node = node->next)
            destroy_entry(h, node->data);
        x_list_free(h->buckets[i]);
    }
    free(h->buckets);
    free(h);
}

unsigned int
x_hash_table_size(x_hash_table *h)
{
    return h->total;
}

unsigned int
x_hash_table_bucket_count(x_hash_table *h)
{
    return bucket_sizes[h->bucket_index];
}

static x_list **
find_node(x_hash_table *h, const void *key)
{
    x_list **p = &h->buckets[bucket_of(h, key, bucket_sizes[h->bucket_index])];

    for (; *p; p = &(*p)->next)
        if (keys_equal(h, ((hash_entry *) (*p)->data)->key, key))
            return p;
    return NULL;
}

static void
grow(x_hash_table *h)
{
    unsigned int old_size = bucket_sizes[h->bucket_index];
    unsigned int new_size = bucket_sizes[h->bucket_index + 1];
    x_list **buckets = calloc(new_size, sizeof(x_list *));
    unsigned int i;

    if (!buckets)
        return;   /* stay at the current size */
    for (i = 0; i < old_size; i++) {
        x_list *node = h->buckets[i];

        while (node) {
            x_list *next = node->next;
            unsigned int b = bucket_of(h, ((hash_entry *) node->data)->key, new_size);

            node->next = buckets[b];
            buckets[b] = node;
            node = next;
        }
    }
    free(h->buckets);
    h->buckets = buckets;
    h->bucket_index++;
}

static void
insert(x_hash_table *h, void *k, void *v, int replace)
{
    x_list **p = find_node(h, k);
    hash_entry *e;
    unsigned int b;
    x_list *node;

    if (p) {
        e = (*p)->data;
        if (replace) {
            if (h->destroy_key)
                h->destroy_key(e->key);
            e->key = k;
        }
        else if (h->destroy_key && k != e->key)
            h->destroy_key(k);
        if (h->destroy_value && v != e->value)
            h->destroy_value(e->value);
        e->value = v;
        return;
    }

    if (h->total + 1 > 2 * bucket_sizes[h->bucket_index] && h->bucket_index + 1 < N_BUCKET_SIZES)
        grow(h);

    e = malloc(sizeof *e);
    if (!e)
        return;
    e->key = k;
    e->value = v;
    b = bucket_of(h, k, bucket_sizes[h->bucket_index]);
    node = x_list_prepend(h->buckets[b], e);
    if (node == h->buckets[b]) {
        free(e);
        return;
    }
    h->buckets[b] = node;
    h->total++;
}

void
x_hash_table_insert(x_hash_table *h, void *k, void *v)
{
    insert(h, k, v, 0);
}

void
x_hash_table_replace(x_hash_table *h, void *k, void *v)
{
    insert(h, k, v, 1);
}

void
x_hash_table_remove(x_hash_table *h, void *k)
{
    x_list **p = find_node(h, k);
    x_list *gone;

    if (!p)
        return;
    gone = *p;
    *p = gone->next;
    destroy_entry(h, gone->data);
    x_list_free_1(gone);
    h->total--;
}

void *
x_hash_table_lookup(x_hash_table *h, void *k, void **k_ret)
{
    x_list **p = find_node(h, k);
    hash_entry *e;

    if (!p)
        return NULL;
    e = (*p)->data;
    if (k_ret)
        *k_ret = e->key;
    return e->value;
}

void
x_hash_table_foreach(x_hash_table *h, void (*fun)(void *k, void *v, void *data), void *data)
{
    unsigned int i;

    for (i = 0; i < bucket_sizes[h->bucket_index]; i++) {
        x_list *node;

        for (node = h->buckets[i]; node; node = node->next) {
            hash_entry *e = node->data;

            fun(e->key, e->value, data);
        }
    }
}
