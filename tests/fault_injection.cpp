// Preloaded into the tool by end-to-end tests to make faults that ordinary
// files do not make on demand:
//   KORDANIX_FAULT_READ_AFTER=N   read() of a file (descriptor 3 or more)
//                                 fails with EIO once N bytes have been read
//   KORDANIX_FAULT_CALLOC_FROM=N  calloc() of N bytes or more returns null
//   KORDANIX_FAULT_ICONV_OPEN=1   iconv_open() fails, as where the C
//                                 library's converter modules are missing
//                                 or no memory is left
//   KORDANIX_FAULT_SIGNAL_IN_TRUNCATE=S  the first ftruncate() raises
//                                 signal S once it has cut its file, as a
//                                 signal that comes while a large output of
//                                 an earlier run is being emptied
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <iconv.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

long long limit_from(const char* name) {
    const char* text = getenv(name);
    return text == nullptr ? -1 : atoll(text);
}

long long bytes_read_so_far = 0;

}  // namespace

extern "C" void* __libc_calloc(size_t, size_t);

extern "C" ssize_t read(int fd, void* data, size_t size) {
    using read_function = ssize_t (*)(int, void*, size_t);
    static read_function real_read = reinterpret_cast<read_function>(dlsym(RTLD_NEXT, "read"));
    static long long fail_after = limit_from("KORDANIX_FAULT_READ_AFTER");
    if (fd < 3 || fail_after < 0) return real_read(fd, data, size);
    if (bytes_read_so_far >= fail_after) {
        errno = EIO;
        return -1;
    }
    if (static_cast<long long>(size) > fail_after - bytes_read_so_far)
        size = static_cast<size_t>(fail_after - bytes_read_so_far);
    ssize_t got = real_read(fd, data, size);
    if (got > 0) bytes_read_so_far += got;
    return got;
}

extern "C" void* calloc(size_t count, size_t size) {
    static long long fail_from = limit_from("KORDANIX_FAULT_CALLOC_FROM");
    size_t bytes = 0;
    bool too_large = __builtin_mul_overflow(count, size, &bytes) || (fail_from >= 0 && bytes >= static_cast<size_t>(fail_from));
    return too_large ? nullptr : __libc_calloc(count, size);
}

extern "C" iconv_t iconv_open(const char* to, const char* from) {
    using open_function = iconv_t (*)(const char*, const char*);
    static open_function real_open = reinterpret_cast<open_function>(dlsym(RTLD_NEXT, "iconv_open"));
    if (getenv("KORDANIX_FAULT_ICONV_OPEN") != nullptr) {
        errno = EINVAL;
        return reinterpret_cast<iconv_t>(-1);
    }
    return real_open(to, from);
}

extern "C" int ftruncate(int fd, off_t length) {
    using truncate_function = int (*)(int, off_t);
    static truncate_function real_truncate = reinterpret_cast<truncate_function>(dlsym(RTLD_NEXT, "ftruncate"));
    static long long signal_number = limit_from("KORDANIX_FAULT_SIGNAL_IN_TRUNCATE");
    int result = real_truncate(fd, length);
    if (signal_number > 0) {
        int raised = static_cast<int>(signal_number);
        signal_number = -1;
        raise(raised);
    }
    return result;
}
