// stream_floor FILE_IN FILE_OUT KEPT_FRAMES [FILE_OBN]
// stream_floor --piece-bytes
//
// The least any streaming run can do: read FILE_IN in pieces of kordanix's
// own size (PIECE_BYTES) into one small reused buffer and, after each
// piece, write its share of the KEPT_FRAMES frames to FILE_OUT and, when
// given, to FILE_OBN. No filtering: the share of the frames read so far is
// KEPT_FRAMES x frames read / frames in FILE_IN, rounded down, so the
// pieces together write exactly KEPT_FRAMES frames to each output. The
// benchmark measures kordanix against this. --piece-bytes prints the piece
// size it was built with, which is the tool's.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frames/frames.h"

namespace {

alignas(64) char piece[PIECE_BYTES];

// Fills the piece as kordanix does: up to its size or the end of the
// input. The bytes read, -1 on an error.
int64_t read_piece(int fd, uint64_t left) {
    size_t wanted = left < PIECE_BYTES ? static_cast<size_t>(left) : PIECE_BYTES;
    size_t filled = 0;
    while (filled < wanted) {
        ssize_t got = read(fd, piece + filled, wanted - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        filled += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(filled);
}

int open_output_file(const char* path) { return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); }

[[noreturn]] void fail(const char* what) {
    perror(what);
    exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--piece-bytes") == 0) {
        printf("%zu\n", PIECE_BYTES);
        return 0;
    }
    char* end = nullptr;
    unsigned long long kept = argc == 4 || argc == 5 ? strtoull(argv[3], &end, 10) : 0;
    if ((argc != 4 && argc != 5) || end == argv[3] || *end != '\0') {
        fprintf(stderr, "usage: stream_floor FILE_IN FILE_OUT KEPT_FRAMES [FILE_OBN]\n");
        return 2;
    }
    int in = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (in < 0 || fstat(in, &status) != 0 || !S_ISREG(status.st_mode)) fail(argv[1]);
    uint64_t total_frames = static_cast<uint64_t>(status.st_size) / sizeof(uint32_t);
    if (kept > total_frames) {
        fprintf(stderr, "stream_floor: %llu kept frames do not fit in %s\n", kept, argv[1]);
        return 2;
    }
    int out = open_output_file(argv[2]);
    if (out < 0) fail(argv[2]);
    int obn = argc == 5 ? open_output_file(argv[4]) : -1;
    if (argc == 5 && obn < 0) fail(argv[4]);

    uint64_t frames_read = 0, kept_written = 0;
    uint64_t bytes_left = total_frames * sizeof(uint32_t);
    while (bytes_left > 0) {
        int64_t got = read_piece(in, bytes_left);
        if (got <= 0) fail(argv[1]);  // shorter than its length: no whole-input total to share out
        bytes_left -= static_cast<uint64_t>(got);
        frames_read += static_cast<uint64_t>(got) / sizeof(uint32_t);
        auto kept_so_far = static_cast<uint64_t>(static_cast<unsigned __int128>(kept) * frames_read / total_frames);
        size_t bytes = static_cast<size_t>(kept_so_far - kept_written) * sizeof(uint32_t);
        kept_written = kept_so_far;
        if (!write_all(out, piece, bytes)) fail(argv[2]);
        if (obn >= 0 && !write_all(obn, piece, bytes)) fail(argv[4]);
    }
    close(in);
    if (!close_file(out)) fail(argv[2]);
    if (obn >= 0 && !close_file(obn)) fail(argv[4]);
    return 0;
}
