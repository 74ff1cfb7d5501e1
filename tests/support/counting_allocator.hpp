// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A counting allocator for a test binary: every operator new and, outside the
// sanitizer builds (they own malloc), every malloc, calloc and realloc is
// counted in `allocations` while `allocation_counted()` says so. Include it
// in exactly one file of a binary; that file defines allocation_counted()
// (for the whole process, or per thread).
#include <atomic>
#include <cstdlib>
#include <new>

namespace corvane::test {
bool allocation_counted();
inline std::atomic<long> allocations{0};
}  // namespace corvane::test

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVANE_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CORVANE_COUNT_MALLOC 0
#endif
#endif
#ifndef CORVANE_COUNT_MALLOC
#define CORVANE_COUNT_MALLOC 1
#endif
#if CORVANE_COUNT_MALLOC
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
}
#endif

namespace {
void note() {
    if (corvane::test::allocation_counted()) corvane::test::allocations.fetch_add(1, std::memory_order_relaxed);
}
// Not counted twice when malloc counts too.
void* raw_malloc(std::size_t n) {
#if CORVANE_COUNT_MALLOC
    return __libc_malloc(n);
#else
    return std::malloc(n);
#endif
}
void* allocate(std::size_t n) {
    note();
    if (void* p = raw_malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void* allocate_aligned(std::size_t n, std::align_val_t a) {
    note();
    const auto align = static_cast<std::size_t>(a);
    if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { try { return allocate(n); } catch (...) { return nullptr; } }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { try { return allocate(n); } catch (...) { return nullptr; } }
void* operator new(std::size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

#if CORVANE_COUNT_MALLOC
extern "C" {
void* malloc(std::size_t n) noexcept {
    note();
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) noexcept {
    note();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) noexcept {
    note();
    return __libc_realloc(p, n);
}
}
#endif
