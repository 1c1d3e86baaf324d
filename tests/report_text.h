// The whole text of a report, as the tool makes it: through the report's
// pieces, which pass it on as the buffer fills.
#pragma once

#include <string>

#include "stats/report_pieces.h"

inline std::string report_text(char* (*format)(char* out)) {
    static std::string made;
    made.clear();
    auto keep = [](const char* bytes, size_t length) {
        made.append(bytes, length);
        return true;
    };
    EXPECT_TRUE(finish_report(format(start_report(keep))));
    return made;
}
