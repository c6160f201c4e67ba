// The block fills and copies that the compiler itself calls in a program
// without a C library.
using size_t = __SIZE_TYPE__;

extern "C" {

void* memset(void* dest, int value, size_t n) {
    auto* d = static_cast<unsigned char*>(dest);
    while (n-- != 0) *d++ = static_cast<unsigned char>(value);
    return dest;
}

void* memcpy(void* dest, const void* src, size_t n) {
    auto* d = static_cast<unsigned char*>(dest);
    const auto* s = static_cast<const unsigned char*>(src);
    while (n-- != 0) *d++ = *s++;
    return dest;
}

void* memmove(void* dest, const void* src, size_t n) {
    auto* d = static_cast<unsigned char*>(dest);
    const auto* s = static_cast<const unsigned char*>(src);
    if (d < s) {
        while (n-- != 0) *d++ = *s++;
    } else {
        while (n-- != 0) d[n] = s[n];
    }
    return dest;
}

}  // extern "C"
