// Which sanitizer the test is built with, for the tests that cannot run
// under one: a sanitizer reserves far more address space than a process
// uses, so a test that limits the address space (its own or a child's)
// skips under it.
#ifndef DIDEROZ_TESTS_SUPPORT_SANITIZERS_H_
#define DIDEROZ_TESTS_SUPPORT_SANITIZERS_H_

// GCC says __SANITIZE_ADDRESS__ / __SANITIZE_THREAD__, clang __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define DIDEROZ_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DIDEROZ_UNDER_ASAN 1
#endif
#endif

#if defined(DIDEROZ_UNDER_ASAN) || defined(__SANITIZE_THREAD__)
#define DIDEROZ_SANITIZER_RESERVES_ADDRESS_SPACE 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DIDEROZ_SANITIZER_RESERVES_ADDRESS_SPACE 1
#endif
#endif

#endif  // DIDEROZ_TESTS_SUPPORT_SANITIZERS_H_
