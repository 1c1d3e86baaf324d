// The study's results: the grand average across units (--merge --across),
// the difference of two conditions (--difference) and the paired t test
// (--merge --across of the subjects' differences), run end to end on a
// small study and checked against exact rational arithmetic (Python's
// fractions, p to 60 digits with mpmath), SciPy's ttest_1samp and
// ttest_rel, and MNE-Python's grand_average; then the pooled results left
// as they are, any order of the units the same bytes, every refusal, and
// thousands of units in flat memory.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e_faults.h"
#include "e2e_support.h"
#include "recording_model.h"
#include "refusal_check.h"

namespace {

using json = nlohmann::json;

// OFS_TO and OFS_AFTER go to every summary run as its last two arguments. OFS_AFTER also sets how
// long each made-up response lasts, so a response fits in the part of the window after its event.
// FRAMES is the length of each recording.
constexpr int OFS_TO = 10, OFS_AFTER = 30, FRAMES = 3000;
// The peers' script gets this count on its command line. The plot titles checked below spell the
// number out as "5 units" and "5 differences", so they must change with it.
constexpr int SUBJECTS = 5;
// Index 0 is the oddball condition and gets the larger peak. The names are also file stems that
// the Python script loads as odd.json and std.json, so they must match it.
const char* const CONDITIONS[2] = {"odd", "std"};

// One subject's recording of a condition: every frame kept but about one
// in twenty, an event every 45 to 110 frames, channel 1 an offset of the
// subject's plus a response of `peak` after each event, channel 2 another
// offset less half of it, both over noise. The flags ride on channel 1.
std::string condition_recording(uint64_t seed, int offset, int peak) {
    // Each call builds its own generator from the seed, so a recording depends only on its three
    // arguments.
    generator random{seed};
    std::vector<unsigned> frames(FRAMES);
    // `since` starts at FRAMES, so no response shows before the first event. That event comes at
    // frame 60.
    int since = FRAMES, next_event = 60;
    for (int i = 0; i < FRAMES; i++) {
        // No event is marked in the last 60 frames, so the OFS_AFTER frames after any event still
        // lie inside the recording. next_event still moves on there, so the drawing of gaps stays
        // the same.
        bool event = i == next_event && i < FRAMES - 60;
        // The gaps run from 45 to 110 frames, as the comment above says. Even the shortest gap
        // exceeds OFS_TO + OFS_AFTER = 40, so the windows of two events never overlap.
        if (i == next_event) next_event += 45 + random.below(66);
        // Counts the frames since the latest event, and is 0 on the event's own frame.
        since = event ? 0 : since + 1;
        // A parabola that is 0 at since 0 and at since OFS_AFTER, with its top at since 15. For
        // peak 600: 600 * 4 * 15 * 15 / 900 = 600. The arithmetic is in int, and the largest peak,
        // 960, stays far inside its range.
        int response = since < OFS_AFTER ? peak * 4 * since * (OFS_AFTER - since) / (OFS_AFTER * OFS_AFTER) : 0;
        // Noise from -400 to 400 is added. With offsets down to -300, channel 1 is often negative.
        int channel1 = offset + response + random.below(801) - 400;
        // Channel 2 moves against channel 1: it falls by the offset and by half the response. So
        // the two channels carry different means, and both can go negative.
        int channel2 = 300 - offset - response / 2 + random.below(801) - 400;
        // Event frames are always kept, so every event can open a window. Only the other frames
        // are dropped, about one in twenty.
        bool kept = event || !random.chance(5);
        // Channel 2 takes the high 16 bits and channel 1 the low 16, through the unsigned casts.
        // Masking with 0xFFEE clears bits 0 and 4 of channel 1, so the kept flag (bit 0) and the
        // event flag (bit 4) take their places.
        frames[static_cast<size_t>(i)] = static_cast<unsigned>(channel2) << 16 |
                                         (static_cast<unsigned>(channel1) & 0xFFEEu) | (kept ? 0x1u : 0u) |
                                         (event ? 0x10u : 0u);
    }
    return frame_bytes(frames);
}

// A prefix and a number: written out, because GCC 12 warns of an overlap
// that is not there in "s" + std::to_string(s).
std::string numbered(const char* prefix, int number) {
    std::string name(prefix);
    name += std::to_string(number);
    return name;
}

// The folders are s0 to s4. The peers' script builds the same names with f's{s}/...', so the two
// must agree.
std::string subject_folder(int s) { return numbered("s", s); }

// The recordings of every subject and condition in s0 ... s4, and their
// summaries there (odd.json, std.json), run with `options` in `work`.
// Each subject's offset and the size of its responses differ, the oddball
// response more than the standard one.
void run_study(const temp_dir& dir, const std::vector<std::string>& options) {
    // The tool runs in `work`, and its stems start with "../sN/". So the recordings and summaries
    // land in each subject's folder, where the later --difference and --merge runs find them.
    ASSERT_EQ(system(("mkdir '" + dir.file("work") + "'").c_str()), 0);
    for (int s = 0; s < SUBJECTS; s++) {
        ASSERT_EQ(system(("mkdir '" + dir.file(subject_folder(s)) + "'").c_str()), 0);
        for (int c = 0; c < 2; c++) {
            std::string stem = "../" + subject_folder(s) + "/" + CONDITIONS[c];
            // Subject 0 has peaks of 600 (odd) and 250 (std); subject 4 has 960 and 610. So the
            // oddball response is always the larger one.
            int peak = (c == 0 ? 600 : 250) + 90 * s;
            // The seed 100 * s + c + 1 differs for every recording: 1 for s0/odd, up to 402 for
            // s4/std. Offsets run from -300 for s0 to 300 for s4 in steps of 150.
            write_file(dir.file("work/" + stem + ".raw"), condition_recording(100 * s + c + 1, 150 * s - 300, peak));
            std::vector<std::string> arguments = options;
            // The case's options come first. Then the summary, the recording, two outputs thrown
            // away into /dev/null, and the window's two sizes. Only the summaries are used later.
            arguments.insert(arguments.end(), {"--summary", stem + ".json", stem + ".raw", "/dev/null", "/dev/null",
                                               std::to_string(OFS_TO), std::to_string(OFS_AFTER)});
            tool_run run = run_tool(dir.file("work"), arguments);
            // An ASSERT leaves only this helper, so the test checks HasFatalFailure after calling
            // it.
            ASSERT_EQ(run.exit_status, 0) << run.output;
        }
    }
}

// Runs the tool in `folder` (made if missing) and expects it to succeed.
tool_run run_in(const temp_dir& dir, const std::string& folder, const std::vector<std::string>& arguments) {
    // mkdir -p lets the three across merges share the folder "grand". These EXPECTs record a
    // failure but go on, so the caller can still look at the run's output.
    EXPECT_EQ(system(("mkdir -p '" + dir.file(folder) + "'").c_str()), 0);
    tool_run run = run_tool(dir.file(folder), arguments);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    return run;
}

// "../s0/NAME", "../s1/NAME", ...; reversed, the last subject first.
std::vector<std::string> units_named(const std::string& name, bool reversed = false) {
    std::vector<std::string> names;
    for (int s = 0; s < SUBJECTS; s++) names.push_back("../" + subject_folder(s) + "/" + name);
    // Reversing the order gives the same units in another order, for the byte-for-byte order
    // check.
    if (reversed) std::reverse(names.begin(), names.end());
    return names;
}

// `first` is taken by value, so the caller's vector is left unchanged and the joined copy is
// returned.
std::vector<std::string> concatenated(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The summary without what --across adds: its pooled part.
json pooled_part(json summary) {
    // Only "units" and each position's "across" are removed. Everything else must then equal a
    // pooled merge's summary as it stands, key for key.
    summary.erase("units");
    for (json& position : summary.at("positions")) position.erase("across");
    return summary;
}

// Reads the summaries and tables of the study's folder and checks them
// against the peers. Prints one line starting "peers agree" and exits 0,
// or says what differs and exits 1 (2 when a package cannot be imported).
const char* const PEERS_SCRIPT = R"py(
import csv, json, math, sys, warnings
from fractions import Fraction as F
warnings.simplefilter('ignore')
try:
    import numpy as np
    import mpmath
    import scipy.stats
    import mne
except ImportError as error:
    print(f'{sys.executable} cannot import ({error}): .ci/install-base installs python3-mne, python3-scipy, python3-mpmath')
    sys.exit(2)
mne.set_log_level('ERROR')
mpmath.mp.dps = 60
folder, subjects = sys.argv[1], int(sys.argv[2])
problems = []
def expect(ok, what):
    if not ok:
        problems.append(what)
def load(name):
    return json.load(open(f'{folder}/{name}'))

def nearest_root(value, square):
    if value is None or value < 0:
        return False
    below = (F(value) + F(math.nextafter(value, -math.inf))) / 2
    above = (F(value) + F(math.nextafter(value, math.inf))) / 2
    return (below < 0 or below * below <= square) and square <= above * above

# A summary's exact mean and variance of the mean at position j of channel
# c, baseline-corrected where it is.
def exact_moments(summary, j, c):
    n, p = summary['events'], summary['positions'][j]
    t, s, q = 1, F(p['sum'][c]), F(p['sum_of_squares'][c])
    if summary['baseline']:
        t, b, bb = summary['ofs_to'], summary['baseline_sum'][c], summary['baseline_sum_of_squares'][c]
        s, q = t * s - b, t * t * q - 2 * t * p['sum_of_products'][c] + bb
    return s / (t * n), (n * q - s * s) / (t * t * n * n * (n - 1))

subjects_of = {condition: [load(f's{s}/{condition}.json') for s in range(subjects)] for condition in ('odd', 'std')}
differences = [load(f's{s}/diff.json') for s in range(subjects)]
width = subjects_of['odd'][0]['window_length']

# Each unit's mean is the double nearest its exact mean, as its summary says.
def unit_means(summary):
    means = np.zeros((2, width))
    for j in range(width):
        for c in range(2):
            exact = float(exact_moments(summary, j, c)[0])
            expect(summary['positions'][j]['mean'][c] == exact, f'unit mean at {j}, channel {c + 1}')
            means[c, j] = exact
    return means
means_of = {condition: [unit_means(s) for s in units] for condition, units in subjects_of.items()}

# The difference: the exact difference of the means and the root of the
# sum of the squared errors, each rounded once; the counts of each side.
for s, difference in enumerate(differences):
    odd, std = subjects_of['odd'][s], subjects_of['std'][s]
    expect(difference['difference'] is True and 'units' not in difference, f'subject {s}: the difference keys')
    for side, summary in (('minuend', odd), ('subtrahend', std)):
        for key in ('recordings', 'kept_frames', 'event_frames', 'events', 'skipped'):
            expect(difference[side][key] == summary[key], f'subject {s}: {side} {key}')
    for j in range(width):
        position = difference['positions'][j]
        for c in range(2):
            (m1, v1), (m2, v2) = exact_moments(odd, j, c), exact_moments(std, j, c)
            expect(position['mean'][c] == float(m1 - m2), f'subject {s}: difference mean at {j}, channel {c + 1}')
            expect(nearest_root(position['se'][c], v1 + v2), f'subject {s}: difference se at {j}, channel {c + 1}')
            expect(position['sd'][c] is None, f'subject {s}: difference sd at {j}')
means_of['diff'] = [np.array([d['positions'][j]['mean'] for j in range(width)]).T for d in differences]

# The across statistics against exact fractions of the units' doubles and
# a 60-digit p, then against SciPy.
def check_across(name, units, paired=None):
    merged = load(f'grand/{name}.json')
    k = len(units)
    expect(merged['units'] == k, f'{name}: units {merged.get("units")}')
    for j in range(width):
        across = merged['positions'][j]['across']
        for c in range(2):
            where = f'{name} at {j}, channel {c + 1}'
            u = [F(float(unit[c, j])) for unit in units]
            s, q = sum(u), sum(x * x for x in u)
            d = k * q - s * s
            expect(across['mean'][c] == float(s / k), f'{where}: mean')
            expect(nearest_root(across['sd'][c], d / (k * (k - 1))), f'{where}: sd')
            expect(nearest_root(across['se'][c], d / (k * k * (k - 1))), f'{where}: se')
            if d == 0:
                expect(across['t'][c] is None and across['p'][c] is None, f'{where}: t and p of no spread')
                continue
            t = across['t'][c]
            expect(nearest_root(abs(t), s * s * (k - 1) / d) and (t < 0) == (s < 0), f'{where}: t {t}')
            x = d / (k * q)
            p = mpmath.betainc(mpmath.mpf(k - 1) / 2, mpmath.mpf(1) / 2, 0, mpmath.mpf(x.numerator) / x.denominator,
                               regularized=True)
            expect(across['p'][c] == float(p), f'{where}: p {across["p"][c]!r}, exactly {mpmath.nstr(p, 20)}')
            values = [float(x) for x in u]
            test = scipy.stats.ttest_1samp(values, 0.0) if paired is None else scipy.stats.ttest_rel(*[[float(m[c, j]) for m in side] for side in paired])
            expect(math.isclose(t, test.statistic, rel_tol=1e-7), f'{where}: t {t} against SciPy {test.statistic}')
            expect(math.isclose(across['p'][c], test.pvalue, rel_tol=1e-6), f'{where}: p against SciPy {test.pvalue}')
    return merged

# MNE's grand average of the units' means as Evoked arrays.
def check_grand_average(name, units, merged):
    info = mne.create_info(['channel 1', 'channel 2'], 1000.0, ch_types='eeg')
    evokeds = [mne.EvokedArray(unit, info, tmin=-merged['ofs_to'] / 1000.0, nave=1) for unit in units]
    grand = mne.grand_average(evokeds).data
    ours = np.array([merged['positions'][j]['across']['mean'] for j in range(width)]).T
    expect(np.allclose(ours, grand, rtol=1e-13, atol=1e-12), f'{name}: MNE grand average differs by {np.abs(ours - grand).max()}')

# The table's across columns are the summary's numbers, empty where null.
def check_table(name, merged, leading):
    rows = list(csv.reader(open(f'{folder}/grand/{name}.csv')))
    header = rows[0]
    expect(header == ['index', 'offset'] + (['time'] if 'rate' in merged else []) + leading +
           ['units', 'across_mean', 'across_sd', 'across_se', 't', 'p'], f'{name}: header {header}')
    for row in rows[1:]:
        j, c = int(row[0]), int(row[header.index('channel')]) - 1
        across = merged['positions'][j]['across']
        expect(int(row[-6]) == merged['units'], f'{name}: units cell')
        for cell, key in zip(row[-5:], ('mean', 'sd', 'se', 't', 'p')):
            value = across[key][c]
            expect(cell == '' if value is None else float(cell) == value, f'{name}: {key} cell at {j}, {c + 1}: {cell}')

pooled_columns = ['channel', 'events', 'sum', 'sign', 'sum_of_squares', 'mean', 'sd', 'se']
for name, units, paired, leading in (
        ('odd', means_of['odd'], None, pooled_columns), ('std', means_of['std'], None, pooled_columns),
        ('diff', means_of['diff'], (means_of['odd'], means_of['std']), ['channel', 'minuend_events', 'subtrahend_events'])):
    merged = check_across(name, units, paired)
    check_grand_average(name, units, merged)
    check_table(name, merged, leading)
if problems:
    print('\n'.join(problems[:20] + ([f'... {len(problems)} differences'] if len(problems) > 20 else [])))
    sys.exit(1)
print(f'peers agree: {subjects} units, {width} positions')
)py";

// Runs the peers' script on the study's folder.
void expect_peers_agree(const temp_dir& dir) {
    // The script reads the folder passed as its first argument. Here that is ".", since the
    // command below cd's into the test's folder.
    write_file(dir.file("peers.py"), PEERS_SCRIPT);
    // MNE keeps its settings under HOME and may write there: a home of the
    // test's own, and no threads to spare.
    std::string command = "cd '" + dir.path + "' && mkdir -p home && env HOME='" + dir.path + "/home' TMPDIR='" +
                          dir.path + "/home' MNE_DONTWRITE_HOME=true MPLBACKEND=Agg MPLCONFIGDIR='" + dir.path +
                          "/home' OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 /usr/bin/python3 -E -s peers.py . " +
                          std::to_string(SUBJECTS) + " 2>&1";
    int status = 0;
    // `status` receives the exit status of the whole shell command, which ends with the script's
    // own status. 2>&1 brings the script's complaints into `said`.
    std::string said = command_output(command, &status);
    const std::string need = "(Debian's /usr/bin/python3 with python3-mne, python3-scipy and python3-mpmath is needed)";
    // Status 2 means a package could not be imported. The `need` note says what the test expects
    // to find installed.
    EXPECT_EQ(status, 0) << said << need;
    // rfind with position 0 can only match at the start, so this checks that the output begins
    // with the script's line of agreement.
    EXPECT_EQ(said.rfind("peers agree: ", 0), 0u) << said << need;
}

// Names the case for SCOPED_TRACE and gives the options passed to every summary run of the study.
struct study_case {
    const char* name;
    std::vector<std::string> options;
};

TEST(AcrossStudy, GrandAveragesAndThePairedContrastAgreeWithExactArithmeticAndThePeers) {
    // Only the first case passes --rate. The table headers checked below expect a time column
    // exactly when the options are not empty.
    const study_case cases[] = {
        {"window options and a rate", {"--clear-flags", "--contiguous", "--baseline", "--rate", "1000"}},
        {"plain windows", {}},
    };
    for (const study_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder, so the second case's study does not meet the first one's
        // files.
        temp_dir dir;
        run_study(dir, c.options);
        // run_study's ASSERTs only leave the helper. Stop here, rather than comparing files that
        // were never made.
        if (HasFatalFailure()) return;
        // Each subject's difference: only the files asked for, beside its
        // summaries.
        for (int s = 0; s < SUBJECTS; s++) {
            std::string folder = subject_folder(s);
            // This listing is taken before the difference run. Adding the three files asked for
            // and sorting must give the listing after it, so the run writes nothing else there.
            std::vector<std::string> before = directory_names(dir.file(folder));
            tool_run run = run_in(dir, folder, {"--difference", "--summary", "diff.json", "--table", "diff.csv",
                                                "--plot", "diff.svg", "odd.json", "std.json"});
            json odd = json::parse(read_file(dir.file(folder + "/odd.json")));
            json std_ = json::parse(read_file(dir.file(folder + "/std.json")));
            // The message reports the kept frames of both sides together, summed from the two
            // summaries.
            EXPECT_EQ(run.output, written(odd.at("kept_frames").get<long long>() + std_.at("kept_frames").get<long long>()));
            before.insert(before.end(), {"diff.csv", "diff.json", "diff.svg"});
            std::sort(before.begin(), before.end());
            EXPECT_EQ(directory_names(dir.file(folder)), before);
            std::string table = read_file(dir.file(folder + "/diff.csv"));
            // A difference's table has minuend and subtrahend event counts where a pooled table
            // has one events column. It ends with mean, sd and se.
            EXPECT_TRUE(table.starts_with(c.options.empty() ? "index,offset,channel,minuend_events,subtrahend_events,mean,sd,se\n"
                                                            : "index,offset,time,channel,minuend_events,subtrahend_events,mean,sd,se\n"))
                << table.substr(0, 100);
            std::string plot = read_file(dir.file(folder + "/diff.svg"));
            // The plot's title names the event counts of the minuend and the subtrahend, in that
            // order.
            EXPECT_NE(plot.find("<title>Difference of averages of " + std::to_string(odd.at("events").get<long long>()) +
                                " and " + std::to_string(std_.at("events").get<long long>()) + " events"),
                      std::string::npos);
            EXPECT_NE(plot.find("<g class=\"zero\">"), std::string::npos);
        }
        // Each of odd, std and diff is merged across units twice: in subject order into "grand",
        // and in reverse into its own folder. The three output files must be the same bytes.
        for (const std::string name : {"odd", "std", "diff"}) {
            std::string unit = name + ".json";
            std::vector<std::string> options = {"--merge", "--across", "--summary", unit, "--table", name + ".csv",
                                                "--plot", name + ".svg"};
            run_in(dir, "grand", concatenated(options, units_named(unit)));
            run_in(dir, "reversed-" + name, concatenated(options, units_named(unit, true)));
            // Any order of the units must give the same bytes. Otherwise a result would depend on
            // how a shell happens to list the files.
            for (const char* extension : {".json", ".csv", ".svg"})
                EXPECT_EQ(read_file(dir.file("grand/" + name + extension)),
                          read_file(dir.file("reversed-" + name + "/" + name + extension)))
                    << name << extension << ": another order of the units, other bytes";
        }
        // An across merge of differences has no sums to report: it writes
        // only the files asked for.
        EXPECT_EQ(directory_names(dir.file("reversed-diff")), (std::vector<std::string>{"diff.csv", "diff.json", "diff.svg"}));
        // Merging differences across units keeps the flag that marks the result as a difference.
        json paired = json::parse(read_file(dir.file("grand/diff.json")));
        EXPECT_EQ(paired.at("difference"), true);
        EXPECT_NE(read_file(dir.file("grand/diff.svg")).find("<title>Grand average of 5 differences, "), std::string::npos);
        // The pooled results of an across merge are the pooled merge's.
        run_in(dir, "pooled", concatenated({"--merge", "--summary", "odd.json", "--table", "odd.csv"}, units_named("odd.json")));
        // The same units and outputs as "pooled", plus --across. Each writes its reports into its
        // own folder, so the two sets can be compared.
        run_in(dir, "pooled-across",
               concatenated({"--merge", "--across", "--summary", "odd.json", "--table", "odd.csv"}, units_named("odd.json")));
        // stat.txt and stat.pcm are the pooled reports, and --across must leave them byte for byte
        // the same.
        for (const char* report : {"stat.txt", "stat.pcm"})
            EXPECT_EQ(read_file(dir.file("pooled-across/" + std::string(report))), read_file(dir.file("pooled/" + std::string(report))));
        json pooled = json::parse(read_file(dir.file("pooled/odd.json")));
        json across = json::parse(read_file(dir.file("pooled-across/odd.json")));
        EXPECT_EQ(pooled_part(across), pooled);
        // Each subject's odd.json counts once, so there are five units.
        EXPECT_EQ(across.at("units"), SUBJECTS);
        std::string pooled_table = read_file(dir.file("pooled/odd.csv")), across_table = read_file(dir.file("pooled-across/odd.csv"));
        // `at` walks the pooled table's lines and `from` walks the across table's lines beside
        // them. Each pooled line plus a comma must begin its across line, header included. So
        // --across only appends its columns.
        for (size_t at = 0, from = 0; at < pooled_table.size(); at = pooled_table.find('\n', at) + 1) {
            std::string line = pooled_table.substr(at, pooled_table.find('\n', at) - at);
            EXPECT_EQ(across_table.compare(from, line.size() + 1, line + ","), 0) << line;
            from = across_table.find('\n', from) + 1;
        }
        // An across merge's plot title counts the units and the pooled events of all of them.
        std::string title = "<title>Grand average of 5 units, " + std::to_string(pooled.at("events").get<long long>()) + " events";
        EXPECT_NE(read_file(dir.file("grand/odd.svg")).find(title), std::string::npos) << title;
        // Checked last, when every file the script reads (summaries, differences and the grand
        // tables) exists.
        expect_peers_agree(dir);
    }
}

// ------------------------------------------------------------ refusals

std::string message(const char* text, const std::string& name) {
    // A refusal is expected as a line of its own: the reason, then the name of the file or option
    // it concerns.
    std::string said("\n");
    said += text;
    said += name;
    return said + "\n";
}

// Summaries to refuse, each in the folder: two plain ones, one with no
// event, one with another window, one with other settings, a difference.
void make_refusal_inputs(const temp_dir& dir) {
    // Both recordings have offset 0 and differ only in their seeds and peaks, so they share a
    // window and settings.
    write_file(dir.file("a.raw"), condition_recording(1, 0, 500));
    write_file(dir.file("b.raw"), condition_recording(2, 0, 200));
    // Each frame has only bit 0 set: kept, with the event bit (bit 4) clear. So quiet.json counts
    // no event.
    std::vector<unsigned> quiet(400, 0x1u);  // kept frames, no event
    write_file(dir.file("quiet.raw"), frame_bytes(quiet));
    // window.json differs from b.json only in its window after the event (31 for 30). flags.json
    // differs only in --clear-flags. Each refusal below thus has a single cause.
    const struct {
        const char* summary;
        const char* recording;
        std::vector<std::string> options;
        const char* ofs_after;
    } runs[] = {{"a.json", "a.raw", {}, "30"},     {"b.json", "b.raw", {}, "30"},
                {"quiet.json", "quiet.raw", {}, "30"}, {"window.json", "b.raw", {}, "31"},
                {"flags.json", "b.raw", {"--clear-flags"}, "30"}};
    for (const auto& run : runs) {
        std::vector<std::string> arguments = run.options;
        arguments.insert(arguments.end(), {"--summary", run.summary, run.recording, "/dev/null", "/dev/null", "10", run.ofs_after});
        ASSERT_EQ(run_tool(dir.path, arguments).exit_status, 0) << run.summary;
    }
    ASSERT_EQ(run_tool(dir.path, {"--difference", "--summary", "d.json", "a.json", "b.json"}).exit_status, 0);
    // A second file with the same content. Giving the same file twice is refused, so the across
    // merge of two copies at the end needs its own file.
    ASSERT_EQ(system(("cp '" + dir.file("d.json") + "' '" + dir.file("d2.json") + "'").c_str()), 0);
    // A difference whose subtrahend counts more events than event frames,
    // and one with no minuend: counts no run has.
    std::string difference = read_file(dir.file("d.json"));
    std::string impossible = difference, one_sided = difference;
    // The search starts at "subtrahend", so the events count found is that side's. The match needs
    // the closing quote, so event_frames cannot match. The offset of 10 skips `"events": `, so a 9
    // is put before the count: 45 would become 945, more than the side's event frames.
    size_t events = impossible.find("\"events\": ", impossible.find("\"subtrahend\""));
    ASSERT_NE(events, std::string::npos);
    impossible.insert(events + 10, "9");
    write_file(dir.file("impossible.json"), impossible);
    size_t minuend = one_sided.find("\"minuend\"");
    ASSERT_NE(minuend, std::string::npos);
    // The 9 characters of "minuend" with its quotes are swapped for "minuends". The summary then
    // lacks that key but is otherwise as the tool wrote it.
    one_sided.replace(minuend, 9, "\"minuends\"");
    write_file(dir.file("one-sided.json"), one_sided);
    // The setup's runs may have left pooled reports here. Removing them lets the refusal cases,
    // and the check at the end, see whether anything writes them again.
    ASSERT_EQ(system(("cd '" + dir.path + "' && rm -f stat.txt stat.pcm").c_str()), 0);
}

TEST(AcrossStudy, RefusalsNameTheSummaryAndWriteNothing) {
    temp_dir dir;
    make_refusal_inputs(dir);
    if (HasFatalFailure()) return;
    const char* const NO_EVENTS = "нет событий ";
    const char* const DIFFERENCE = "сводка разности ";
    const char* const OTHER_SETTINGS = "другие настройки ";
    const char* const NOT_FOR_MODE = "ключ не для этого режима ";
    // All three outputs are asked for, so a refusal must leave none of them behind.
    const std::vector<std::string> out = {"--summary", "out.json", "--table", "out.csv", "--plot", "out.svg"};
    const refusal_case cases[] = {
        {"a pooled merge of a difference", concatenated({"--merge"}, {"a.json", "d.json"}), message(DIFFERENCE, "d.json")},
        {"a difference of a difference", concatenated(concatenated({"--difference"}, out), {"d.json", "a.json"}),
         message(DIFFERENCE, "d.json")},
        {"a unit with no event", concatenated(concatenated({"--merge", "--across"}, out), {"a.json", "quiet.json"}),
         message(NO_EVENTS, "quiet.json")},
        {"a side with no event", concatenated(concatenated({"--difference"}, out), {"a.json", "quiet.json"}),
         message(NO_EVENTS, "quiet.json")},
        {"a difference with impossible counts", concatenated({"--merge", "--across", "--summary", "o.json"}, {"d.json", "impossible.json"}),
         message("не сводка ", "impossible.json")},
        {"a difference without its minuend", concatenated({"--merge", "--across", "--summary", "o.json"}, {"one-sided.json"}),
         message("не сводка ", "one-sided.json")},
        {"differences among plain units", concatenated(concatenated({"--merge", "--across"}, out), {"d.json", "a.json"}),
         message(OTHER_SETTINGS, "a.json")},
        {"a plain unit among differences", concatenated(concatenated({"--merge", "--across"}, out), {"a.json", "d.json"}),
         message(OTHER_SETTINGS, "d.json")},
        {"sides of other windows", concatenated(concatenated({"--difference"}, out), {"a.json", "window.json"}),
         message("другое окно ", "window.json")},
        {"sides of other settings", concatenated(concatenated({"--difference"}, out), {"flags.json", "b.json"}),
         message(OTHER_SETTINGS, "b.json")},
        {"the same summary on both sides", concatenated(concatenated({"--difference"}, out), {"a.json", "./a.json"}),
         message("сводка дважды ", "./a.json")},
        {"--across outside a merge", {"--across", "a.json", "b.json"}, message(NOT_FOR_MODE, "--across")},
        {"--across in a run", {"--across", "--summary", "s.json", "a.raw", "k.raw", "m.raw", "1", "1"},
         message(NOT_FOR_MODE, "--across")},
        {"--difference in a merge", {"--merge", "--difference", "a.json", "b.json"}, message(NOT_FOR_MODE, "--difference")},
        {"--files0-from in a difference", {"--difference", "--summary", "o.json", "--files0-from", "a.json", "a.json", "b.json"},
         message(NOT_FOR_MODE, "--files0-from")},
        {"--rate in a difference", {"--difference", "--rate", "1000", "--summary", "o.json", "a.json", "b.json"},
         message(NOT_FOR_MODE, "--rate")},
        {"one side", {"--difference", "--summary", "o.json", "a.json"}, "\nнужны две сводки\n"},
        {"three sides", {"--difference", "--summary", "o.json", "a.json", "b.json", "d.json"}, "\nнужны две сводки\n"},
        {"no result asked for", {"--difference", "a.json", "b.json"}, "\nнет выходных файлов\n"},
    };
    // Each case runs on the same folder and inputs. The helper checks the refusal message and that
    // nothing was written or changed.
    for (const refusal_case& c : cases) expect_refused_untouched(dir, c);
    // A pooled merge of the other kind is refused as before; an across
    // merge of two copies of a difference takes both.
    tool_run copies = run_tool(dir.path, {"--merge", "--across", "--table", "paired.csv", "d.json", "d2.json"});
    EXPECT_EQ(copies.exit_status, 0) << copies.output;
    std::string table = read_file(dir.file("paired.csv"));
    EXPECT_TRUE(table.starts_with("index,offset,channel,minuend_events,subtrahend_events,units,across_mean,across_sd,"
                                  "across_se,t,p\n"))
        << table.substr(0, 120);
    // Two equal units: no spread, so t and p are empty cells.
    EXPECT_TRUE(table.find("\n0,-10,1,") != std::string::npos && table.find(",0.0,0.0,,\n") != std::string::npos)
        << table.substr(0, 300);
    // Neither the refusals nor the across merge of differences wrote the pooled report.
    EXPECT_FALSE(file_exists(dir.file("stat.txt")));
}

// ------------------------------------------------------------ many units

// 3,000 units read through a list take no more memory than a few: each
// unit's means are added into exact sums of a fixed size, never kept.
TEST(AcrossStudy, ThreeThousandUnitsThroughAListInFlatMemory) {
    // 3,000 is 1,000 copies of each of the 3 distinct units, which the comparison with three.json
    // at the end relies on.
    constexpr int UNITS = 3000, DISTINCT = 3;
    temp_dir dir;
    for (int i = 0; i < DISTINCT; i++) {
        std::string name = numbered("u", i);
        // Seeds 50 to 52, offsets 0, 40 and 80, and peaks 300, 400 and 500, so the three units
        // differ in their means.
        write_file(dir.file(name + ".raw"), condition_recording(50 + i, 40 * i, 300 + 100 * i));
        tool_run run = run_tool(dir.path, {"--summary", name + ".json", "--rate", "1000", name + ".raw", "/dev/null",
                                           "/dev/null", std::to_string(OFS_TO), std::to_string(OFS_AFTER)});
        ASSERT_EQ(run.exit_status, 0) << run.output;
    }
    // Copies, each a file of its own (the same file twice is refused), in
    // a NUL-separated list.
    std::string summaries[DISTINCT], list;
    // Each summary is read once and then written out 1,000 times under new names.
    for (int i = 0; i < DISTINCT; i++) summaries[i] = read_file(dir.file(numbered("u", i) + ".json"));
    ASSERT_EQ(system(("mkdir '" + dir.file("units") + "'").c_str()), 0);
    for (int i = 0; i < UNITS; i++) {
        // numbered with an empty prefix gives plain numbers: units/0.json to units/2999.json.
        std::string name = "units/" + numbered("", i) + ".json";
        write_file(dir.file(name), summaries[i % DISTINCT]);
        list += name;
        // Each name ends in a NUL, the separator --files0-from reads.
        list += '\0';
    }
    write_file(dir.file("list"), list);
    // The tool's peak resident memory, in KiB, as the kernel counts it.
    // Through a launcher (an emulator), or built with a sanitizer, the
    // process holds the emulator's or the sanitizer's memory too: the peak
    // of the same process only answering --version is taken off, and
    // AddressSanitizer keeps no freed memory in quarantine.
    auto peak_of = [&](const std::string& words, long long* exit_status) {
        // Python runs the tool as its child and prints the child's exit status and ru_maxrss from
        // RUSAGE_CHILDREN. That is the peak resident size, in KiB on Linux. Setting the quarantine
        // to 0 matters only under AddressSanitizer.
        std::string command = "cd '" + dir.path + "' && ASAN_OPTIONS=quarantine_size_mb=0 "
                              "/usr/bin/python3 -c 'import resource, subprocess, sys; "
                              "status = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL).returncode; "
                              "print(status, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' " +
                              tool_command() + " " + words;
        int status = 0;
        std::string said = command_output(command, &status);
        // peak_kib stays -1 unless sscanf reads both numbers, and the EXPECT below reports that
        // case.
        long long peak_kib = -1;
        EXPECT_EQ(status, 0) << said;
        EXPECT_EQ(sscanf(said.c_str(), "%lld %lld", exit_status, &peak_kib), 2) << said;
        return peak_kib;
    };
    const char* launcher = getenv("KORDANIX_LAUNCHER");
    long long exit_status = -1, version_status = -1;
    // An empty KORDANIX_LAUNCHER counts as no launcher. Only a hosted run measures the --version
    // baseline; otherwise it is 0.
    bool hosted = sanitized() || (launcher != nullptr && *launcher != '\0');
    long long launcher_kib = hosted ? peak_of("--version", &version_status) : 0;
    long long peak_kib = peak_of("--merge --across --summary many.json --files0-from list", &exit_status);
    EXPECT_EQ(exit_status, 0);
    // 16 MiB above the baseline for 3,000 units. If the means of each unit were kept, the peak
    // would grow with the count of units.
    EXPECT_LE(peak_kib - launcher_kib, 16 * 1024) << "peak resident memory of " << UNITS << " units";
    // Each distinct unit 1,000 times: the grand average of the three, the
    // units counted one by one.
    json many = json::parse(read_file(dir.file("many.json")));
    // units and recordings both count every listed file, copies included, not the three distinct
    // summaries.
    EXPECT_EQ(many.at("units"), UNITS);
    EXPECT_EQ(many.at("recordings"), UNITS);
    // With 1,000 copies of each, the grand mean of the 3,000 units equals that of the three.
    // Because the sums are exact, the compared JSON values must be equal, not just close.
    ASSERT_EQ(run_tool(dir.path, {"--merge", "--across", "--summary", "three.json", "u0.json", "u1.json", "u2.json"}).exit_status, 0);
    json three = json::parse(read_file(dir.file("three.json")));
    for (size_t j = 0; j < many.at("positions").size(); j++)
        EXPECT_EQ(many.at("positions")[j].at("across").at("mean"), three.at("positions")[j].at("across").at("mean")) << j;
}

// Many degrees of freedom and a p of every size: 2,000 difference units
// whose means Python draws at random (the tool's own difference summary
// with other means), the p of each position against mpmath's to 60 digits.
const char* const MANY_UNITS_SCRIPT = R"py(
import json, random, sys
from fractions import Fraction as F
try:
    import mpmath
except ImportError as error:
    print(f'{sys.executable} cannot import ({error}): .ci/install-base installs python3-mpmath')
    sys.exit(2)
mpmath.mp.dps = 60
action, count = sys.argv[1], int(sys.argv[2])
template = json.load(open('d.json'))
draw = random.Random(26)
if action == 'make':
    # Position j's mean lies j / 20 standard deviations from 0: p from
    # about 1 down to far below 1e-300 (0.0).
    units = []
    for i in range(count):
        for j, position in enumerate(template['positions']):
            position['mean'] = [draw.gauss(j / 20, 1.0), draw.gauss(-j / 8, 2.5) * 1e-9]
        json.dump(template, open(f'units/{i}.json', 'w'))
    open('list', 'wb').write(b''.join(f'units/{i}.json'.encode() + b'\0' for i in range(count)))
    sys.exit(0)
merged = json.load(open('many.json'))
units = [json.load(open(f'units/{i}.json'))['positions'] for i in range(count)]
problems, sizes = [], set()
for j, position in enumerate(merged['positions']):
    for c in range(2):
        u = [F(unit[j]['mean'][c]) for unit in units]
        s, q = sum(u), sum(x * x for x in u)
        x = (count * q - s * s) / (count * q)
        p = mpmath.betainc(mpmath.mpf(count - 1) / 2, mpmath.mpf(1) / 2, 0, mpmath.mpf(x.numerator) / x.denominator,
                           regularized=True)
        got = position['across']['p'][c]
        sizes.add(0 if got == 0 else -int(mpmath.log10(got)) // 50)
        if got != float(p):
            problems.append(f'p at {j}, channel {c + 1}: {got!r}, exactly {mpmath.nstr(p, 20)}')
        if position['across']['mean'][c] != float(s / count):
            problems.append(f'mean at {j}, channel {c + 1}')
if problems or len(sizes) < 4:
    print('\n'.join(problems[:20]) or f'too few sizes of p: {sizes}')
    sys.exit(1)
print(f'mpmath agrees: {count} units, {len(sizes)} sizes of p')
)py";

TEST(AcrossStudy, ThousandsOfUnitsGiveTheExactPOfEverySize) {
    // 2,000 units give 1,999 degrees of freedom, enough for the script's drawn means to spread p
    // over at least four of its size bands.
    constexpr int UNITS = 2000;
    temp_dir dir;
    write_file(dir.file("a.raw"), condition_recording(7, 0, 500));
    write_file(dir.file("b.raw"), condition_recording(8, 0, 200));
    // The window is 30 frames before and 30 after, with --rate 1000. These sums are only a
    // template: the script replaces every mean.
    for (const char* name : {"a", "b"})
        ASSERT_EQ(run_tool(dir.path, {"--summary", std::string(name) + ".json", "--rate", "1000", std::string(name) + ".raw",
                                      "/dev/null", "/dev/null", "30", "30"})
                      .exit_status,
                  0);
    // d.json is the template the script opens from the current folder, so it must exist before
    // "make".
    ASSERT_EQ(run_tool(dir.path, {"--difference", "--summary", "d.json", "a.json", "b.json"}).exit_status, 0);
    write_file(dir.file("many.py"), MANY_UNITS_SCRIPT);
    // -E and -s make Python ignore its PYTHON* environment variables and the user's site packages.
    // The "units" folder is made here because the script writes into it.
    std::string python = "cd '" + dir.path + "' && mkdir -p units && /usr/bin/python3 -E -s many.py ";
    int status = 0;
    // "make" writes units/0.json to units/1999.json and the NUL-separated list. Their random means
    // come from a fixed seed.
    std::string said = command_output(python + "make " + std::to_string(UNITS) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << said;
    // The merge reads the 2,000 units through the list into many.json, which "check" then reads.
    tool_run run = run_tool(dir.path, {"--merge", "--across", "--summary", "many.json", "--files0-from", "list"});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    // "check" recomputes every position's p with mpmath from the units' means, and prints "mpmath
    // agrees" only if every p matches and four or more size bands were seen.
    said = command_output(python + "check " + std::to_string(UNITS) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said.rfind("mpmath agrees: ", 0), 0u) << said;
}

}  // namespace
