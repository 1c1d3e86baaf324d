// floor FILE_IN FILE_OUT KEPT_FRAMES [FILE_OBN]
//
// The least any whole-file run can do: read FILE_IN whole into one buffer
// of the kind kordanix used before it streamed (an anonymous mapping
// advised for huge pages, used as it is where the advice is refused), with
// large reads, then write the first KEPT_FRAMES frames to FILE_OUT in one
// write and, when given, to FILE_OBN in another. No filtering: KEPT_FRAMES
// is known beforehand. The benchmark measures kordanix against this.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

constexpr size_t READ_CHUNK = size_t{1} << 30;

bool read_all(int fd, char* bytes, size_t size) {
    size_t filled = 0;
    while (filled < size) {
        size_t wanted = size - filled < READ_CHUNK ? size - filled : READ_CHUNK;
        ssize_t got = read(fd, bytes + filled, wanted);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        filled += static_cast<size_t>(got);
    }
    return true;
}

bool write_file(const char* path, const void* bytes, size_t size) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool written = write_all(fd, bytes, size);
    return close_file(fd) && written;
}

// The whole input's buffer: zero-filled, and advised for huge pages, which
// makes the first touch of a large buffer several times cheaper than with
// 4 KiB pages. Null when it cannot be mapped.
char* map_buffer(size_t size) {
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    madvise(block, size, MADV_HUGEPAGE);  // only advice: refused is fine
    return static_cast<char*>(block);
}

[[noreturn]] void fail(const char* what) {
    perror(what);
    exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    unsigned long long kept = argc == 4 || argc == 5 ? strtoull(argv[3], &end, 10) : 0;
    if ((argc != 4 && argc != 5) || end == argv[3] || *end != '\0') {
        fprintf(stderr, "usage: floor FILE_IN FILE_OUT KEPT_FRAMES [FILE_OBN]\n");
        return 2;
    }
    int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0) fail(argv[1]);
    size_t bytes = static_cast<size_t>(status.st_size) / sizeof(uint32_t) * sizeof(uint32_t);
    size_t kept_bytes = static_cast<size_t>(kept) * sizeof(uint32_t);
    if (kept_bytes > bytes) {
        fprintf(stderr, "floor: %llu kept frames do not fit in %s\n", kept, argv[1]);
        return 2;
    }
    char* buffer = nullptr;
    if (bytes > 0) {
        buffer = map_buffer(bytes);
        if (buffer == nullptr) fail("mmap");
        if (!read_all(fd, buffer, bytes)) fail(argv[1]);
    }
    close(fd);
    if (!write_file(argv[2], buffer, kept_bytes)) fail(argv[2]);
    if (argc == 5 && !write_file(argv[4], buffer, kept_bytes)) fail(argv[4]);
    if (buffer != nullptr) munmap(buffer, bytes);
    return 0;
}
