// The handlers a vtable's pure-virtual and deleted entries point at, for the
// core's freestanding check (the DOS program brings its own, which reports
// the error). With freestanding_memory.cpp, all the check links besides the
// core and the compiler's own helpers: anything else the core calls must come
// from the core.

extern "C" {

// Reached only by a call through a vtable slot that is still pure.
void __cxa_pure_virtual() { __builtin_trap(); }

// Clang's counterpart for deleted virtual functions.
void __cxa_deleted_virtual() { __builtin_trap(); }

}  // extern "C"
