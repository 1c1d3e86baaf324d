#include "app/run_files.h"

#include <cstring>
#include <vector>

#include "console/messages.h"

constexpr int RUN_FILE_LIMIT = 16;
static file_identity run_files[RUN_FILE_LIMIT];
static int run_file_count = 0;

static bool same_file(const file_identity& a, const file_identity& b) {
    return a.kind == b.kind && a.volume == b.volume && a.index == b.index;
}

// Data that a message must not land in: anything but a character device.
static bool holds_data(const file_identity& id) { return id.kind != kind_unknown && id.kind != kind_character_device; }

static bool may_clash(const file_identity& id) {
    return id.kind == kind_regular || id.kind == kind_block_device || id.kind == kind_pipe;
}

static bool is_remembered(const file_identity& id) {
    for (int i = 0; i < run_file_count; i++)
        if (same_file(run_files[i], id)) return true;
    return false;
}

// Whether a file of the run is standard output's or standard error's: once
// one is, it stays so for the rest of the run.
static bool output_is_data = false;
static bool error_is_data = false;

static void route_messages_around(const file_identity& id) {
    if (!holds_data(id)) return;
    output_is_data = output_is_data || same_file(id, identify_file(standard_output()));
    error_is_data = error_is_data || same_file(id, identify_file(standard_error()));
    message_stream = !output_is_data ? standard_output() : !error_is_data ? standard_error() : NO_FILE;
}

void remember_run_file(os_file file) {
    file_identity id = identify_file(file);
    if (run_file_count < RUN_FILE_LIMIT) run_files[run_file_count++] = id;
    route_messages_around(id);
}

void keep_messages_out_of(os_file file) { route_messages_around(identify_file(file)); }

void keep_messages_out_of_path(const char* path) { route_messages_around(identify_path(path)); }

bool clashes_with_run_file(os_file file) {
    file_identity id = identify_file(file);
    return may_clash(id) && is_remembered(id);
}

bool path_is_file(const char* path, os_file file) {
    file_identity id = identify_file(file);
    return may_clash(id) && same_file(identify_path(path), id);
}

bool paths_name_same_file(const char* a, const char* b) {
    file_identity id_a = identify_path(a), id_b = identify_path(b);
    if (id_a.kind != kind_unknown || id_b.kind != kind_unknown) return may_clash(id_a) && same_file(id_a, id_b);
    size_t name_a = 0, name_b = 0;
    file_identity folder_a = identify_folder_of(a, &name_a), folder_b = identify_folder_of(b, &name_b);
    return folder_a.kind == kind_directory && same_file(folder_a, folder_b) && strcmp(a + name_a, b + name_b) == 0;
}

// Files read, by volume and index, in an open-addressing table that doubles
// when seven eighths full: about 2 MiB for a hundred thousand summaries. A
// free slot is all zero, which names no file.
struct file_place {
    uint64_t volume;
    uint64_t index;
};
static std::vector<file_place> files_read;
static size_t files_read_count = 0;

static bool is_free(const file_place& slot) { return slot.volume == 0 && slot.index == 0; }

// True when `place` was not in the table, which now holds it.
static bool insert_file_read(std::vector<file_place>& table, const file_place& place) {
    size_t mask = table.size() - 1;
    uint64_t mixed = (place.volume * 0x9E3779B97F4A7C15u) ^ (place.index * 0xC2B2AE3D27D4EB4Fu);
    size_t slot = static_cast<size_t>(mixed ^ (mixed >> 31)) & mask;
    for (; !is_free(table[slot]); slot = (slot + 1) & mask)
        if (table[slot].volume == place.volume && table[slot].index == place.index) return false;
    table[slot] = place;
    return true;
}

static void grow_files_read() {
    std::vector<file_place> larger(files_read.empty() ? 1024 : files_read.size() * 2, file_place{0, 0});
    for (const file_place& place : files_read)
        if (!is_free(place)) insert_file_read(larger, place);
    files_read.swap(larger);
}

bool first_reading_of(os_file file) {
    file_identity id = identify_file(file);
    if (!may_clash(id)) return true;
    if (8 * (files_read_count + 1) > 7 * files_read.size()) grow_files_read();
    if (!insert_file_read(files_read, {id.volume, id.index})) return false;
    files_read_count++;
    return true;
}

// Outputs this run created and has not started to write: a refusal
// removes them again.
static os_file created_outputs[RUN_FILE_LIMIT];
static int created_count = 0;

static void forget_created(os_file file) {
    for (int i = 0; i < created_count; i++)
        if (created_outputs[i] == file) created_outputs[i] = created_outputs[--created_count];
}

os_file open_run_output(const char* path) {
    bool created = false;
    os_file file = open_output(path, &created);
    if (file == NO_FILE) return NO_FILE;
    if (clashes_with_run_file(file)) {
        if (created) remove_created_output(file);
        close_file(file);
        return NO_FILE;
    }
    remember_run_file(file);
    if (created && created_count < RUN_FILE_LIMIT) created_outputs[created_count++] = file;
    return file;
}

void remove_created_outputs() {
    for (int i = 0; i < created_count; i++) remove_created_output(created_outputs[i]);
    created_count = 0;
}

void guard_run_output(os_file file) {
    forget_created(file);
    guard_output(file);
}

bool empty_run_output(os_file file) { return truncate_file(file); }

void output_complete(os_file file) { release_output(file); }
