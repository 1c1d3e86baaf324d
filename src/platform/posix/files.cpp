// Files through the system's own calls, so every error is seen.
#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/worker.h"

static int fd_of(os_file file) { return static_cast<int>(file); }

os_file open_input(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return NO_FILE;
    struct stat status;
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(fd);
        return NO_FILE;
    }
    return fd;
}

os_file open_output(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    return fd < 0 ? NO_FILE : fd;
}

bool truncate_file(os_file file) {
    struct stat status;
    if (fstat(fd_of(file), &status) != 0) return false;
    return !S_ISREG(status.st_mode) || ftruncate(fd_of(file), 0) == 0;
}

int64_t regular_file_length(os_file file) {
    struct stat status;
    if (fstat(fd_of(file), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return static_cast<int64_t>(status.st_size);
}

int64_t read_some(os_file file, void* data, size_t size) {
    for (;;) {
        ssize_t got = read(fd_of(file), data, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

bool write_all(os_file file, const void* data, size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        worker_write_starts();
        ssize_t written = write(fd_of(file), next, size);
        worker_write_ends();
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        next += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool close_file(os_file file) { return close(fd_of(file)) == 0; }

static file_kind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return kind_regular;
    if (S_ISBLK(mode)) return kind_block_device;
    if (S_ISCHR(mode)) return kind_character_device;
    if (S_ISFIFO(mode) || S_ISSOCK(mode)) return kind_pipe;
    if (S_ISDIR(mode)) return kind_directory;
    return kind_unknown;
}

// A block device is known by the device it names, so two device nodes of
// one disk are the same file; anything else by its device and inode.
static file_identity identity_of(const struct stat& status) {
    file_kind kind = kind_of(status.st_mode);
    if (kind == kind_block_device) return {kind, 0, static_cast<uint64_t>(status.st_rdev)};
    return {kind, static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

file_identity identify_file(os_file file) {
    struct stat status;
    if (fstat(fd_of(file), &status) != 0) return {kind_unknown, 0, 0};
    return identity_of(status);
}

file_identity identify_path(const char* path) {
    struct stat status;
    if (stat(path, &status) != 0) return {kind_unknown, 0, 0};
    return identity_of(status);
}

file_identity identify_folder_of(const char* path, size_t* name_start) {
    const char* slash = strrchr(path, '/');
    *name_start = slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
    if (slash == nullptr) return identify_path(".");
    if (slash == path) return identify_path("/");
    std::string folder(path, slash);
    return identify_path(folder.c_str());
}

os_file standard_input() { return 0; }
os_file standard_output() { return 1; }
os_file standard_error() { return 2; }
