// The statistics summary against MNE-Python, the field's reference: the
// same recording cut into Epochs, baseline-corrected and rejected by MNE,
// must give the summary's events, mean and standard error at every window
// position.
//
// Where the two differ, and how the test meets it:
// - The edges: kordanix counts an event at kept index v only when
//   v > OFS_TO and v + OFS_AFTER < the kept count; MNE drops only windows
//   that run past the data (v >= OFS_TO and v + OFS_AFTER <= the count are
//   enough). Every event here is far from both ends.
// - Channel 1 carries the keep and event flags, and kordanix sums it with
//   them unless --clear-flags is given; MNE gets channel 1 with the flags
//   cleared, so the run uses --clear-flags.
// - Rejection: both reject a window whose range is strictly above the
//   level. MNE measures the range of the samples less their baseline in
//   floating point, kordanix the whole-number range; two windows sit at
//   exactly the level, and MNE keeping them as kordanix does shows that
//   the two ranges are the same there.
// - The window: kordanix's positions −OFS_TO … OFS_AFTER − 1 are MNE's
//   tmin = −OFS_TO / rate and tmax = (OFS_AFTER − 1) / rate, tmax being
//   included; --baseline's OFS_TO frames before the event are MNE's
//   baseline=(None, −1 / rate).
// - The spread: MNE's standard_error() divides by N (ddof 0), the
//   summary's se by N − 1; the script converts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "recording_model.h"

namespace {

// LEVEL has bits 0 and 4 clear, so that a flag-cleared sample plus LEVEL
// is flag-cleared too.
constexpr int OFS_TO = 20, OFS_AFTER = 40, LEVEL = 1504, FRAMES = 3600;

// Every frame kept, about forty events at least 150 frames from either
// end, some close enough that windows overlap. Each channel is a slow
// drift (which the baseline takes out), noise and a response after each
// event; a quarter of the events have a burst of three frames somewhere in
// their window on channel 1, channel 2 or both, of an amplitude around
// LEVEL, so that some windows are rejected on either channel alone and
// some bursts stay below it; then one window on each channel is given a
// range of exactly LEVEL.
std::string mne_recording() {
    generator random{20260611};
    std::vector<int> events;
    for (int at = 150; at < FRAMES - 150; at += 45 + random.below(66)) events.push_back(at);
    std::vector<int> channel[2] = {std::vector<int>(FRAMES), std::vector<int>(FRAMES)};
    const int response_peak[2] = {300, -200};
    for (int c = 0; c < 2; c++) {
        int drift = c == 0 ? -2000 : 1500;
        size_t next_event = 0;
        int last_event = -FRAMES;
        for (int i = 0; i < FRAMES; i++) {
            drift = std::clamp(drift + random.below(7) - 3, -6000, 6000);
            if (next_event < events.size() && events[next_event] == i) last_event = events[next_event++];
            int since = i - last_event, response = 0;
            if (since < OFS_AFTER) response = response_peak[c] * 4 * since * (OFS_AFTER - since) / (OFS_AFTER * OFS_AFTER);
            channel[c][i] = drift + random.below(301) - 150 + response;
        }
    }
    for (int event : events) {
        if (!random.chance(25)) continue;
        int channels = 1 + random.below(3);  // 1: channel 1, 2: channel 2, 3: both
        int at = event - OFS_TO + random.below(OFS_TO + OFS_AFTER - 2);
        int amplitude = (1000 + random.below(1601)) * (random.chance(50) ? 1 : -1);
        for (int c = 0; c < 2; c++)
            if (channels & (1 << c))
                for (int i = at; i < at + 3; i++) channel[c][i] += amplitude;
    }
    // Channel 1 as the run sums it with --clear-flags; the flags go in below.
    for (int& value : channel[0]) value = static_cast<int16_t>(value & 0xFFEE);
    // One window on each channel, below LEVEL on both and apart from the
    // other, gets a range of exactly LEVEL: its largest sample is raised to
    // its smallest plus LEVEL.
    auto extremes = [&](int c, int event) {
        auto first = channel[c].begin() + (event - OFS_TO);
        return std::minmax_element(first, first + OFS_TO + OFS_AFTER);
    };
    int c = 0, after = 0;
    for (int event : events) {
        if (c == 2 || event < after) continue;
        auto [low1, high1] = extremes(0, event);
        auto [low2, high2] = extremes(1, event);
        if (*high1 - *low1 >= LEVEL || *high2 - *low2 >= LEVEL) continue;
        auto [low, high] = extremes(c, event);
        *high = *low + LEVEL;
        after = event + OFS_TO + OFS_AFTER;
        c++;
    }
    std::vector<unsigned> frames(FRAMES);
    for (int i = 0; i < FRAMES; i++) {
        bool event = std::binary_search(events.begin(), events.end(), i);
        frames[i] = static_cast<unsigned>(channel[1][i]) << 16 | (static_cast<unsigned>(channel[0][i]) & 0xFFFFu) | 0x1u |
                    (event ? 0x10u : 0u);
    }
    return frame_bytes(frames);
}

// Reads the recording and the summary, cuts the kept frames into MNE
// Epochs and compares. Prints one line starting "MNE agrees" and exits 0,
// or says what differs and exits 1 (2 when MNE cannot be imported).
const char* const MNE_SCRIPT = R"py(
import json, sys, warnings
warnings.simplefilter('ignore')
try:
    import numpy as np
    import mne
except ImportError as error:
    print(f'{sys.executable} cannot import mne ({error}): .ci/install-base installs python3-mne')
    sys.exit(2)
mne.set_log_level('ERROR')

def fail(message):
    print(message)
    sys.exit(1)

recording, summary_name = sys.argv[1], sys.argv[2]
ofs_to, ofs_after, level = (int(word) for word in sys.argv[3:6])
rate = float(sys.argv[6])
summary = json.load(open(summary_name))

frames = np.fromfile(recording, dtype='<u4')
low = (frames & 0xFFFF).astype(np.uint16)
kept = (low & 1) == 1
low, high = low[kept], (frames[kept] >> 16).astype(np.uint16)
events = np.flatnonzero(low & 0x10)
data = np.vstack([(low & np.uint16(0xFFEE)).view(np.int16), high.view(np.int16)]).astype(np.float64)

# The windows as kordanix defines them, to check the call to MNE and the
# recording itself.
offsets = np.arange(-ofs_to, ofs_after)
windows = data[:, events[:, None] + offsets].transpose(1, 0, 2)  # event, channel, position
ranges = windows.max(axis=2) - windows.min(axis=2)
above = ranges > level
rejected = above.any(axis=1)
at_level = (ranges == level) & ~rejected[:, None]
if not ((above & ~above[:, ::-1]).any(axis=0).all() and at_level.any(axis=0).all()):
    fail(f'the recording has no window rejected on one channel alone, or none kept at exactly {level}, on each channel')

info = mne.create_info(['channel 1', 'channel 2'], rate, ch_types='eeg')
raw = mne.io.RawArray(data, info)
epochs = mne.Epochs(raw, np.column_stack([events, np.zeros_like(events), np.ones_like(events)]),
                    tmin=-ofs_to / rate, tmax=(ofs_after - 1) / rate, baseline=(None, -1 / rate),
                    reject=dict(eeg=level), proj=False, detrend=None, decim=1,
                    reject_by_annotation=False, preload=True)
if [bool(reasons) for reasons in epochs.drop_log] != list(rejected):
    fail(f'MNE dropped other epochs than the windows whose range is above {level} '
         f'(one at exactly {level}, by the floating-point range?): {epochs.drop_log}')
if not set(sum(epochs.drop_log, ())) <= {'channel 1', 'channel 2'}:
    fail(f'MNE dropped epochs for reasons other than their range: {epochs.drop_log}')
good = windows[~rejected]
corrected = good - good[:, :, :ofs_to].mean(axis=2, keepdims=True)
if epochs.get_data().shape != corrected.shape or not np.allclose(epochs.get_data(), corrected, rtol=0, atol=1e-9):
    fail('MNE\'s epochs are not the windows less their baseline: the call to mne.Epochs is wrong for this MNE')

evoked, error = epochs.average(), epochs.standard_error()
n = len(epochs)
mean = evoked.data
se = error.data * np.sqrt(n / (n - 1))  # MNE's ddof 0 to the summary's N − 1

problems = []
def compare(what, got, expected):
    if not isinstance(got, (int, float)) or abs(got - expected) > 1e-9 * abs(expected) + 1e-9:
        problems.append(f'{what}: kordanix {got!r}, MNE {expected!r}')

for key, expected in [('ofs_to', ofs_to), ('ofs_after', ofs_after), ('kept_frames', len(low)),
                      ('events', n), ('skipped', {'dropout': 0, 'amplitude': int(rejected.sum())})]:
    if summary.get(key) != expected:
        problems.append(f'{key}: kordanix {summary.get(key)!r}, MNE {expected!r}')
if evoked.nave != n or error.nave != n:
    problems.append(f'nave {evoked.nave}, {error.nave} for {n} epochs')
positions = summary.get('positions', [])
if len(positions) != len(epochs.times):
    problems.append(f'{len(positions)} positions, MNE has {len(epochs.times)} times')
for j, position in enumerate(positions[:len(epochs.times)]):
    if position.get('offset') != j - ofs_to:
        problems.append(f'position {j}: offset {position.get("offset")!r}')
    for c in range(2):
        compare(f'mean at position {j}, channel {c + 1}', position['mean'][c], mean[c, j])
        compare(f'se at position {j}, channel {c + 1}', position['se'][c], se[c, j])
if problems:
    fail('\n'.join(problems[:20] + ([f'... {len(problems)} differences'] if len(problems) > 20 else [])))
print(f'MNE agrees: {n} events averaged, {int(rejected.sum())} rejected')
)py";

TEST(MNE, EpochsAverageAndStandardErrorMatchTheSummary) {
    temp_dir dir;
    write_file(dir.file("rec.raw"), mne_recording());
    tool_run run = run_tool(dir.path, {"--summary", "s.json", "--rate", "1000", "--clear-flags", "--reject",
                                       std::to_string(LEVEL), "--baseline", "rec.raw", "/dev/null", "/dev/null",
                                       std::to_string(OFS_TO), std::to_string(OFS_AFTER)});
    ASSERT_EQ(run.exit_status, 0) << run.output << run.errors;
    EXPECT_EQ(run.output, written(FRAMES));
    write_file(dir.file("compare.py"), MNE_SCRIPT);
    // MNE keeps its settings under HOME and may write there; it gets a
    // home of its own inside the test's folder, and no threads to spare.
    std::string command = "cd '" + dir.path + "' && mkdir home && env HOME='" + dir.path +
                          "/home' TMPDIR='" + dir.path + "/home' MNE_DONTWRITE_HOME=true MPLBACKEND=Agg"
                          " MPLCONFIGDIR='" + dir.path + "/home' OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1"
                          " /usr/bin/python3 -E -s compare.py rec.raw s.json ";
    command += std::to_string(OFS_TO);
    command += ' ';
    command += std::to_string(OFS_AFTER);
    command += ' ';
    command += std::to_string(LEVEL);
    command += " 1000 2>&1";
    int status = 0;
    std::string said = command_output(command, &status);
    const std::string need = "(Debian's /usr/bin/python3 with python3-mne is needed: .ci/install-base installs it)";
    EXPECT_EQ(status, 0) << said << need;
    EXPECT_EQ(said.rfind("MNE agrees: ", 0), 0u) << said << need;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

}  // namespace
