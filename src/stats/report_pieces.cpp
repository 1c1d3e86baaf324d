/*
 * One static buffer is handed out by start_report; report_room and finish_report pass its filled
 * part to the taker, and after one refusal nothing more is passed.
 */
#include "stats/report_pieces.h"

alignas(8) static char report_buffer[REPORT_PIECE_BYTES];
static report_taker* report_to = nullptr;
static bool report_taken = true;  // every piece so far

static void pass_on(const char* end) {
    // An empty piece is never passed on.
    if (end > report_buffer && report_taken)
        report_taken = report_to(report_buffer, static_cast<size_t>(end - report_buffer));
}

char* start_report(report_taker* take) {
    report_to = take;
    report_taken = true;
    return report_buffer;
}

char* report_room(char* out, size_t most) {
    if (static_cast<size_t>(report_buffer + REPORT_PIECE_BYTES - out) >= most) return out;
    pass_on(out);
    return report_buffer;
}

bool finish_report(char* out) {
    pass_on(out);
    return report_taken;
}
