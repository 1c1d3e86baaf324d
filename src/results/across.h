// The grand average of an across merge (--merge --across): each summary
// read is one unit (a subject, a recording, a subject's difference of two
// conditions), weighted equally whatever its number of events. At every
// window position and channel the unit's mean u (the double the unit's
// summary states) is added into the exact sums of u and u^2; from them
// and the number of units K:
//   mean  sum(u) / K
//   sd    sqrt(sum((u - mean)^2) / (K - 1))     K >= 2
//   se    sd / sqrt(K)                          K >= 2
//   t     mean / se                             K >= 2 and sd > 0
//   p     two-sided, Student's t with K - 1 degrees of freedom
// each the double nearest to its exact value: any order of the units gives
// the same bits, and the memory is the same whatever their number.
#pragma once

#include <cstdint>

#include "stats/stats.h"

// True from start_across on: the summaries read are noted as units.
extern bool across_merge;

// K, the units noted so far.
extern int64_t across_units;

struct across_statistics {
    bool has_mean;    // K >= 1
    bool has_spread;  // K >= 2: sd and se
    bool has_test;    // and sd > 0: t and p
    double mean;
    double sd;
    double se;
    double t;
    double p;
};
// The statistics at a window position of a channel (1 or 2), once
// finish_across has made them.
const across_statistics& across_at(int channel, int position);

// The statistics in the order the summary and the table write them: mean,
// sd, se, t, p; *known false where the statistic is null.
constexpr int ACROSS_STATISTICS = 5;
double across_statistic(const across_statistics& statistics, int which, bool* known);

// Clears the sums: the merge that follows is an across merge.
void start_across();

// One unit's mean at a window position of a channel (1 or 2); once every
// position of the unit is added, unit_added counts it.
void add_unit_mean(int position, int channel, double mean);
void unit_added();

// Once every unit is in: the statistics of every position of the window,
// each in place of the sums it is made from.
void finish_across();
