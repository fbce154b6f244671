#pragma once

// Whether this test program was built with AddressSanitizer or
// ThreadSanitizer. Under either, the time a call takes and the memory a
// process holds are the sanitizer's as much as ours: its checks slow every
// call, and its allocator keeps freed blocks in quarantine. Tests that check
// such figures still run their code there, under the sanitizer's eye, but
// leave the figures unchecked.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool builtWithSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool builtWithSanitizer = true;
#else
constexpr bool builtWithSanitizer = false;
#endif
#else
constexpr bool builtWithSanitizer = false;
#endif
