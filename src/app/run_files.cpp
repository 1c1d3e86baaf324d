#include "app/run_files.h"

#include "console/messages.h"

constexpr int RUN_FILE_LIMIT = 8;
static file_identity run_files[RUN_FILE_LIMIT];
static int run_file_count = 0;

static bool same_file(const file_identity& a, const file_identity& b) {
    return a.kind == b.kind && a.volume == b.volume && a.index == b.index;
}

// Data that a message must not land in: anything but a character device.
static bool holds_data(const file_identity& id) { return id.kind != kind_unknown && id.kind != kind_character_device; }

static bool may_clash(const file_identity& id) { return id.kind == kind_regular || id.kind == kind_block_device; }

void remember_run_file(os_file file) {
    file_identity id = identify_file(file);
    if (holds_data(id) && same_file(id, identify_file(standard_output()))) message_stream = standard_error();
    if (run_file_count < RUN_FILE_LIMIT) run_files[run_file_count++] = id;
}

bool clashes_with_run_file(os_file file) {
    file_identity id = identify_file(file);
    if (!may_clash(id)) return false;
    for (int i = 0; i < run_file_count; i++)
        if (same_file(run_files[i], id)) return true;
    return false;
}

bool path_is_file(const char* path, os_file file) {
    file_identity id = identify_file(file);
    return may_clash(id) && same_file(identify_path(path), id);
}

os_file open_run_output(const char* path) {
    os_file file = open_output(path);
    if (file == NO_FILE) return NO_FILE;
    if (clashes_with_run_file(file)) {
        close_file(file);
        return NO_FILE;
    }
    remember_run_file(file);
    return file;
}
