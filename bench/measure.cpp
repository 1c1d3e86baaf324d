// measure [--output FILE] PROGRAM [ARGUMENTS...]
//
// Runs one program in a session of its own (no controlling terminal, so no
// key wait can block), with standard input and output on /dev/null (its
// standard output on FILE instead when given, to read its message), and
// prints its wall time in seconds, its peak resident memory in KiB and the
// processor time it used (user and system) in seconds.
// Exits 1 when the program fails or is killed.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* output = "/dev/null";
    int first = 1;
    if (argc > 2 && strcmp(argv[1], "--output") == 0) {
        output = argv[2];
        first = 3;
    }
    if (argc <= first) {
        fprintf(stderr, "usage: measure [--output FILE] PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    timespec start{}, stop{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = fork();
    if (child < 0) {
        perror("fork");
        return 1;
    }
    if (child == 0) {
        setsid();
        int null_fd = open("/dev/null", O_RDONLY);
        int output_fd = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (null_fd < 0 || output_fd < 0) {
            perror(output);
            _exit(127);
        }
        dup2(null_fd, 0);
        dup2(output_fd, 1);
        execvp(argv[first], argv + first);
        perror(argv[first]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        perror("wait4");
        return 1;
    }
    clock_gettime(CLOCK_MONOTONIC, &stop);
    double seconds = static_cast<double>(stop.tv_sec - start.tv_sec) + static_cast<double>(stop.tv_nsec - start.tv_nsec) * 1e-9;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "measure: %s failed (status %d)\n", argv[first], status);
        return 1;
    }
    double processor = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    printf("%.6f %ld %.6f\n", seconds, usage.ru_maxrss, processor);
    return 0;
}
