// Files through the system's own calls, so every error is seen.
#include <cerrno>
#include <climits>
#include <cstdlib>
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

// The outputs created by open_output, each by the path of the file itself,
// its links resolved: a file created through a link to a missing file is
// removed, not the link.
constexpr int CREATED_SLOTS = 16;
static int created_fds[CREATED_SLOTS];
static char created_paths[CREATED_SLOTS][PATH_MAX];
static int created_count = 0;

static void forget_created(int slot) {
    created_fds[slot] = created_fds[--created_count];
    memcpy(created_paths[slot], created_paths[created_count], PATH_MAX);
}

// A slot of the same descriptor is stale: that file was closed since.
static void note_created(int fd, const char* path) {
    for (int i = 0; i < created_count; i++)
        if (created_fds[i] == fd) forget_created(i);
    if (created_count == CREATED_SLOTS) return;
    char* resolved = created_paths[created_count];
    if (realpath(path, resolved) == nullptr) {
        if (strlen(path) >= PATH_MAX) return;
        strcpy(resolved, path);
    }
    created_fds[created_count++] = fd;
}

// O_EXCL tells a new file from an existing one. It refuses any symbolic
// link, so a link is then opened as before: one to a missing file creates
// that file.
os_file open_output(const char* path, bool* created) {
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    *created = fd >= 0;
    if (fd < 0 && errno == EEXIST) {
        struct stat status;
        bool dangling = stat(path, &status) != 0 && errno == ENOENT;
        fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        *created = fd >= 0 && dangling;
    }
    if (fd < 0) return NO_FILE;
    if (*created) note_created(fd, path);
    return fd;
}

static bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void remove_created_output(os_file file) {
    for (int i = 0; i < created_count; i++) {
        if (created_fds[i] != fd_of(file)) continue;
        struct stat opened, named;
        if (fstat(fd_of(file), &opened) == 0 && lstat(created_paths[i], &named) == 0 && same_inode(opened, named))
            unlink(created_paths[i]);
        forget_created(i);
        return;
    }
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

bool rewind_regular_file(os_file file) {
    struct stat status;
    if (fstat(fd_of(file), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    return lseek(fd_of(file), 0, SEEK_SET) == 0;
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
        worker_write_starts(fd_of(file));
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
