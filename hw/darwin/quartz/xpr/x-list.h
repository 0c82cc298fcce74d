/*
 * Small list, hook and hash-table utilities shared by the window-plugin back end and the
 * direct-rendering layer. Usable from any thread: nodes come from one free list under a lock;
 * a list or table itself has no lock.
 */
#ifndef X_LIST_H
#define X_LIST_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct x_list_struct x_list;
struct x_list_struct {
    void *data;
    x_list *next;
};

x_list *x_list_prepend(x_list *lst, void *data);
x_list *x_list_append(x_list *lst, void *data);
x_list *x_list_remove(x_list *lst, void *data);
void x_list_free(x_list *lst);
void x_list_free_1(x_list *node);
unsigned int x_list_length(x_list *lst);
x_list *x_list_reverse(x_list *lst);
x_list *x_list_copy(x_list *lst);
x_list *x_list_nth(x_list *lst, int n);
x_list *x_list_find(x_list *lst, void *data);
x_list *x_list_filter(x_list *lst, int (*pred)(void *data, void *closure), void *closure);
void x_list_foreach(x_list *lst, void (*f)(void *data, void *closure), void *closure);
x_list *x_list_sort(x_list *lst, int (*less)(void *a, void *b));

/* A hook is a node holding data with its function as the second word. */
typedef x_list x_hook;
x_hook *x_hook_add(x_hook *hooks, void (*fun)(void *arg, void *data), void *data);
x_hook *x_hook_remove(x_hook *hooks, void (*fun)(void *arg, void *data), void *data);
void x_hook_run(x_hook *hooks, void *arg);
void x_hook_free(x_hook *hooks);

typedef struct x_hash_table_struct x_hash_table;
typedef unsigned int (*x_hash_fun)(const void *key);
typedef int (*x_compare_fun)(const void *a, const void *b);
typedef void (*x_destroy_fun)(void *x);

x_hash_table *x_hash_table_new(x_hash_fun hash, x_compare_fun compare,
                               x_destroy_fun key_destroy, x_destroy_fun value_destroy);
void x_hash_table_free(x_hash_table *h);
unsigned int x_hash_table_size(x_hash_table *h);
/* The number of buckets (for tests and statistics). */
unsigned int x_hash_table_bucket_count(x_hash_table *h);
void x_hash_table_insert(x_hash_table *h, void *k, void *v);
void x_hash_table_replace(x_hash_table *h, void *k, void *v);
void x_hash_table_remove(x_hash_table *h, void *k);
void *x_hash_table_lookup(x_hash_table *h, void *k, void **k_ret);
void x_hash_table_foreach(x_hash_table *h, void (*fun)(void *k, void *v, void *data), void *data);

#ifdef __cplusplus
}
#endif

#endif
