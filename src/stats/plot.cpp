// Placeholder until the plot writer lands: an empty picture.
#include <cstring>

#include "stats/summary.h"

size_t format_plot(char* out) {
    const char* empty = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";
    memcpy(out, empty, strlen(empty));
    return strlen(empty);
}
