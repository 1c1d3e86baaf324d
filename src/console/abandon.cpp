/*
 * Closes the given open files, waits for a key, then exits with status 1.
 */
#include "console/abandon.h"

#include <cstdlib>

void abandon_run(std::initializer_list<os_file> open_files) {
    for (os_file file : open_files)
        if (file != NO_FILE) close_file(file);
    wait_key();
    exit(1);
}
