/*
 * Composes catalogue messages into a bounded buffer and writes them out: compose_message splices
 * the raw argument between converted pieces of the text, and show_message sends the result to
 * message_stream.
 */
#include "console/messages.h"

#include <cstring>

#include "platform/platform.h"

// Appends `length` bytes, as many as fit.
static size_t append_raw(char* out, size_t used, const char* bytes, size_t length) {
    // The minus 1 keeps a byte for the closing NUL; once used reaches MESSAGE_BYTES - 1, nothing
    // more is copied.
    size_t room = MESSAGE_BYTES - 1 - used;
    size_t taken = length < room ? length : room;
    memcpy(out + used, bytes, taken);
    return used + taken;
}

static size_t append_converted(char* out, size_t used, const char* text, size_t length) {
    return used + convert_catalogue_text(text, length, out + used, MESSAGE_BYTES - 1 - used);
}

size_t compose_message(const char* text, const char* argument, char* out) {
    const char* slot = strstr(text, "%s");
    // %s is sought first, so it wins even when a %d comes earlier in the text.
    if (slot == nullptr) slot = strstr(text, "%d");
    size_t used = 0;
    if (slot == nullptr || argument == nullptr) {
        used = append_converted(out, used, text, strlen(text));
    } else {
        used = append_converted(out, used, text, static_cast<size_t>(slot - text));
        used = append_raw(out, used, argument, strlen(argument));
        used = append_converted(out, used, slot + 2, strlen(slot + 2));
    }
    used = character_prefix(out, used, MESSAGE_LIMIT);
    out[used] = '\0';
    return used;
}

os_file message_stream = standard_output();

void show_message(const char* text, const char* argument) {
    if (message_stream == NO_FILE) return;
    // Static, so the large buffer stays off the stack; every call shares it.
    static char message[MESSAGE_BYTES];
    size_t length = compose_message(text, argument, message);
    write_text(message_stream, message, length);
}
