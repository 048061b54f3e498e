#pragma once
// VM_CHECKING_ALLOCATOR is defined in the checking build, whose heap is the address checker's
// (g++ names that build with a macro, clang with a feature test).
#if defined(__SANITIZE_ADDRESS__)
#define VM_CHECKING_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VM_CHECKING_ALLOCATOR 1
#endif
#endif
