// Benchmarks' count of every heap allocation of the process (malloc, calloc,
// realloc), and each thread's own (t_allocs: what the measured code on the
// benchmark's thread allocates, without the worker threads' asynchronous
// work). Included by exactly one source file of a benchmark binary.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
static std::atomic<uint64_t> s_allocs{0};
static thread_local uint64_t t_allocs = 0;
extern "C" void* malloc(size_t n) {
    s_allocs.fetch_add(1, std::memory_order_relaxed);
    ++t_allocs;
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t m) {
    s_allocs.fetch_add(1, std::memory_order_relaxed);
    ++t_allocs;
    return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, size_t n) {
    s_allocs.fetch_add(1, std::memory_order_relaxed);
    ++t_allocs;
    return __libc_realloc(p, n);
}
