// The list, hook and hash-table utilities of the window-plugin back end.
#include "x-list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

void *P(intptr_t v) { return reinterpret_cast<void *>(v); }
intptr_t V(void *p) { return reinterpret_cast<intptr_t>(p); }

std::vector<intptr_t> items(x_list *l)
{
    std::vector<intptr_t> out;
    for (; l; l = l->next)
        out.push_back(V(l->data));
    return out;
}

TEST(XList, BasicOperations)
{
    x_list *l = nullptr;
    for (intptr_t i : {3, 1, 2, 1})
        l = x_list_append(l, P(i));
    l = x_list_prepend(l, P(9));
    EXPECT_EQ(items(l), (std::vector<intptr_t>{9, 3, 1, 2, 1}));
    EXPECT_EQ(x_list_length(l), 5u);
    EXPECT_EQ(V(x_list_nth(l, 2)->data), 1);
    EXPECT_EQ(x_list_nth(l, 5), nullptr);
    EXPECT_EQ(x_list_nth(l, -1), nullptr);
    EXPECT_EQ(x_list_find(l, P(2)), x_list_nth(l, 3));
    l = x_list_remove(l, P(1));                       // every node with that data
    EXPECT_EQ(items(l), (std::vector<intptr_t>{9, 3, 2}));
    x_list *copy = x_list_copy(l);
    l = x_list_reverse(l);
    EXPECT_EQ(items(l), (std::vector<intptr_t>{2, 3, 9}));
    EXPECT_EQ(items(copy), (std::vector<intptr_t>{9, 3, 2}));
    x_list *odd = x_list_filter(copy, [](void *d, void *) { return int(V(d) % 2); }, nullptr);
    EXPECT_EQ(items(odd), (std::vector<intptr_t>{9, 3}));
    intptr_t sum = 0;
    x_list_foreach(copy, [](void *d, void *c) { *static_cast<intptr_t *>(c) += V(d); }, &sum);
    EXPECT_EQ(sum, 14);
    x_list_free(l);
    x_list_free(copy);
    x_list_free(odd);
}

TEST(XList, SortIsStable)
{
    // Pairs (key, order): sorting by key keeps equal keys in their first order.
    struct Item { int key, order; };
    std::vector<Item> data = {{2, 0}, {1, 1}, {2, 2}, {0, 3}, {1, 4}, {2, 5}, {0, 6}};
    x_list *l = nullptr;
    for (Item &i : data)
        l = x_list_append(l, &i);
    l = x_list_sort(l, [](void *a, void *b) {
        return int(static_cast<Item *>(a)->key < static_cast<Item *>(b)->key);
    });
    std::vector<int> order;
    for (x_list *n = l; n; n = n->next)
        order.push_back(static_cast<Item *>(n->data)->order);
    EXPECT_EQ(order, (std::vector<int>{3, 6, 1, 4, 0, 2, 5}));
    x_list_free(l);
}

struct HookLog {
    std::vector<intptr_t> calls;
    x_hook **hooks = nullptr;
};

void selfRemovingHook(void *arg, void *data)
{
    auto *log = static_cast<HookLog *>(arg);
    log->calls.push_back(V(data));
    *log->hooks = x_hook_remove(*log->hooks, selfRemovingHook, data);
}

TEST(XList, HooksRunNewestFirstAndMayRemoveThemselves)
{
    x_hook *hooks = nullptr;
    HookLog log;
    log.hooks = &hooks;
    for (intptr_t i : {1, 2, 3})
        hooks = x_hook_add(hooks, selfRemovingHook, P(i));
    x_hook_run(hooks, &log);
    EXPECT_EQ(log.calls, (std::vector<intptr_t>{3, 2, 1}));
    EXPECT_EQ(hooks, nullptr);
    x_hook_free(hooks);
}

TEST(XHash, GrowsAtTwiceItsBucketCount)
{
    x_hash_table *h = x_hash_table_new(nullptr, nullptr, nullptr, nullptr);
    for (intptr_t i = 1; i <= 58; i++)
        x_hash_table_insert(h, P(i), P(i * 10));
    EXPECT_EQ(x_hash_table_bucket_count(h), 29u);
    x_hash_table_insert(h, P(59), P(590));
    EXPECT_EQ(x_hash_table_bucket_count(h), 53u);
    EXPECT_EQ(x_hash_table_size(h), 59u);
    for (intptr_t i = 1; i <= 59; i++)
        EXPECT_EQ(V(x_hash_table_lookup(h, P(i), nullptr)), i * 10);
    x_hash_table_remove(h, P(7));
    EXPECT_EQ(x_hash_table_lookup(h, P(7), nullptr), nullptr);
    EXPECT_EQ(x_hash_table_size(h), 58u);
    x_hash_table_free(h);
}

std::vector<std::string> destroyed;
void destroyString(void *s)
{
    destroyed.push_back(*static_cast<std::string *>(s));
    delete static_cast<std::string *>(s);
}
unsigned hashString(const void *s) { return unsigned(std::hash<std::string>()(*static_cast<const std::string *>(s))); }
int compareString(const void *a, const void *b)
{
    return static_cast<const std::string *>(a)->compare(*static_cast<const std::string *>(b));
}

TEST(XHash, InsertKeepsTheStoredKeyAndReplaceTakesTheNewOne)
{
    destroyed.clear();
    x_hash_table *h = x_hash_table_new(hashString, compareString, destroyString, destroyString);
    auto *k1 = new std::string("k");
    x_hash_table_insert(h, k1, new std::string("v1"));
    x_hash_table_insert(h, new std::string("k"), new std::string("v2"));
    EXPECT_EQ(destroyed, (std::vector<std::string>{"k", "v1"}));   // the given key, the old value
    void *stored = nullptr;
    std::string probe("k");
    EXPECT_EQ(*static_cast<std::string *>(x_hash_table_lookup(h, &probe, &stored)), "v2");
    EXPECT_EQ(stored, k1);

    destroyed.clear();
    auto *k2 = new std::string("k");
    x_hash_table_replace(h, k2, new std::string("v3"));
    EXPECT_EQ(destroyed, (std::vector<std::string>{"k", "v2"}));   // the stored key, the old value
    x_hash_table_lookup(h, &probe, &stored);
    EXPECT_EQ(stored, k2);
    EXPECT_EQ(x_hash_table_size(h), 1u);
    x_hash_table_free(h);
}

TEST(XList, NodesFromManyThreads)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([] {
            for (int round = 0; round < 200; round++) {
                x_list *l = nullptr;
                for (intptr_t i = 0; i < 600; i++)
                    l = x_list_prepend(l, P(i));
                ASSERT_EQ(x_list_length(l), 600u);
                x_list_free(l);
            }
        });
    for (auto &t : threads)
        t.join();
}

} // namespace
