// The study recipes of docs/studies.md, taken from the page itself and run
// as written with bash in a study folder made for them: the runs with GNU
// parallel, with xargs, and as a Slurm array job on a one-node cluster
// that the test starts and stops (tests/slurm_cluster.sh), each with its
// rerun of the failed recordings; then merge-study.sh, whose grand
// averages per condition, differences per subject and paired test across
// subjects are checked against the test's own model of the recordings. A
// failed run, a lost or broken summary, a missing condition and a
// recording added since the runs must stop the merge by name with no study
// written; a deleted recording's summary must never be read.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e_support.h"
#include "nearest_double.h"
#include "recording_model.h"

namespace {

using json = nlohmann::json;
using nearest_double::cpp_int;
using nearest_double::cpp_rational;
using nearest_double::exactly;

constexpr int OFS_TO = 20, OFS_AFTER = 40;  // the recipe's window
constexpr size_t WINDOW_LENGTH = OFS_TO + OFS_AFTER;
constexpr int REJECT_LEVEL = 1000;  // the recipe's --reject
// The recipe's window options.
epoch_options recipe_options() {
    epoch_options options;
    options.clear_flags = true;
    options.contiguous = true;
    options.reject1 = options.reject2 = REJECT_LEVEL;
    options.baseline = true;
    return options;
}
// A recipe still running after this long has hung (on this machine the
// Slurm one takes about 10 s): it is ended, and the test fails and stops
// its cluster before CTest's own limit would leave the daemons running.
constexpr int RECIPE_TIME_LIMIT = 150;

// The fenced block after "<!-- recipe: NAME -->" in docs/studies.md.
std::string recipe(const std::string& name) {
    std::string page = read_file(KORDANIX_SOURCE_DIR "/docs/studies.md");
    std::string opening = "<!-- recipe: " + name + " -->\n```sh\n";
    size_t start = page.find(opening);
    size_t end = start == std::string::npos ? start : page.find("\n```\n", start + opening.size() - 1);
    if (end == std::string::npos) {
        ADD_FAILURE() << "docs/studies.md has no recipe " << name;
        return "exit 99\n";
    }
    start += opening.size();
    return page.substr(start, end + 1 - start);
}

// How a recording is made: a subject's offsets and response size, and the
// rates of events, artifacts and dropouts.
struct recording_recipe {
    uint64_t seed;
    int frame_count;
    int event_permille;     // frames with the event flag
    int offset1, offset2;   // the subject's level per channel
    int response;           // the peak of the response after an event
    int artifact_permille;  // frames with a spike that --reject must catch
    int dropout_permille;   // frames where a run of unkept frames begins
};

uint32_t sample_bits(long long sample) { return static_cast<uint32_t>(sample) & 0xFFFF; }

// A recording like an amplifier's: noise around the subject's levels, a
// response rising and falling over the 40 frames after each event, rare
// spikes, and rare dropouts of 5 to 20 unkept frames.
std::string make_recording(const recording_recipe& r) {
    generator random{r.seed};
    std::string bytes;
    int since_event = 1000, dropped = 0;
    for (int i = 0; i < r.frame_count; i++) {
        bool event = random.below(1000) < r.event_permille;
        if (event) since_event = 0;
        long long wave = since_event < OFS_AFTER ? r.response * since_event * (OFS_AFTER - since_event) / 400 : 0;
        long long spike = random.below(1000) < r.artifact_permille ? 3000 : 0;
        long long channel1 = r.offset1 + random.below(201) - 100 + wave + spike;
        long long channel2 = r.offset2 + random.below(201) - 100 - wave / 2;
        if (dropped == 0 && random.below(1000) < r.dropout_permille) dropped = 5 + random.below(16);
        uint32_t frame = (sample_bits(channel1) & ~0x11u) | sample_bits(channel2) << 16;
        if (dropped > 0) dropped--;
        else frame |= 1;
        if (event) frame |= 0x10;
        put_frame(bytes, frame);
        since_event++;
    }
    return bytes;
}

const std::string ODDBALL = "oddball", STANDARD = "standard", CONTRAST = "oddball-minus-standard";
const std::string CONDITIONS[] = {ODDBALL, STANDARD};  // as the merge recipe names them

struct study_recording {
    std::string subject, name;  // recordings/SUBJECT/NAME.raw
    std::string condition;      // "" for one the merge recipe does not ask for
    std::string bytes;
    std::string path() const { return "recordings/" + subject + "/" + name + ".raw"; }
    std::string run_folder() const { return "runs/" + subject + "/" + name; }  // where the recipe runs it
    std::string summary() const { return run_folder() + ".json"; }
};

// Three subjects in two conditions; the second has two sessions of each,
// one of them empty, the third a name with spaces, quotes,
// parentheses and a line break, the first a recording of another
// condition that must stay out of every merge.
const std::string SUBJECTS[] = {"sub-01", "sub-02", "sub 03 (pilot) \"it's\"\nretake"};
const std::vector<study_recording>& study_recordings() {
    static const std::vector<study_recording> made = {
        {SUBJECTS[0], "standard", STANDARD, make_recording({1, 3000, 20, 300, -200, 60, 1, 1})},
        {SUBJECTS[0], "oddball", ODDBALL, make_recording({2, 2500, 20, 300, -200, 160, 1, 1})},
        {SUBJECTS[0], "rest", "", make_recording({3, 2000, 20, 300, -200, 0, 1, 1})},
        {SUBJECTS[1], "standard", STANDARD, make_recording({4, 2000, 30, -400, 100, 20, 2, 1})},
        {SUBJECTS[1], "standard-2", STANDARD, ""},
        {SUBJECTS[1], "oddball", ODDBALL, make_recording({5, 1500, 15, -400, 100, 90, 1, 2})},
        {SUBJECTS[1], "oddball-2", ODDBALL, make_recording({6, 1200, 25, -350, 120, 90, 1, 1})},
        {SUBJECTS[2], "standard", STANDARD, make_recording({7, 2500, 25, 50, 400, 40, 1, 1})},
        {SUBJECTS[2], "oddball", ODDBALL, make_recording({8, 3000, 10, 50, 400, 250, 1, 1})},
    };
    return made;
}

struct script_run {
    int exit_status;     // -1 when bash did not exit normally
    std::string output;  // standard output and standard error
};

// A study folder holding only the recordings and the scripts that
// docs/studies.md says to save there; the tool on PATH, the recipes and
// their output are kept apart, in a folder of their own.
struct study_folder {
    temp_dir study, tools;
    std::vector<study_recording> recordings = study_recordings();

    study_folder() {
        for (const study_recording& rec : recordings) {
            std::filesystem::create_directories(study.file("recordings/" + rec.subject));
            write_file(study.file(rec.path()), rec.bytes);
        }
        write_file(study.file("run-recording.sh"), recipe("run-recording"));
        write_file(study.file("study.sbatch"), recipe("slurm-job"));
        write_file(study.file("merge-study.sh"), recipe("merge-study"));
        std::filesystem::create_directories(tools.file("bin"));
        // The built tool under the name the recipes call: the binary that
        // KORDANIX_TEST_BINARY names, through KORDANIX_LAUNCHER's words,
        // when they are set. Only the native g++ build registers these
        // tests (tests/CMakeLists.txt says why), so under qemu and Wine
        // they do not run.
        write_file(tools.file("bin/kordanix"), "#!/bin/sh\nexec " + tool_command() + " \"$@\"\n");
        chmod(tools.file("bin/kordanix").c_str(), 0755);
    }

    // Runs `script` with bash in the study folder, the tool first on PATH
    // and `environment` ("NAME=value ...", quoted for the shell) added.
    script_run run(const std::string& script, const std::string& environment = "") const {
        write_file(tools.file("recipe.sh"), script);
        std::string command = "cd '" + study.path + "' && env PATH='" + tools.file("bin") + "':\"$PATH\" " +
                              environment + " timeout -k 5 " + std::to_string(RECIPE_TIME_LIMIT) + " bash '" +
                              tools.file("recipe.sh") + "' >'" + tools.file("output.txt") + "' 2>&1 </dev/null";
        int status = system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(tools.file("output.txt"))};
    }

    // Takes a recording out of the study, its run's summary left behind.
    void delete_recording(const std::string& subject, const std::string& name) {
        for (auto rec = recordings.begin(); rec != recordings.end(); ++rec) {
            if (rec->subject != subject || rec->name != name) continue;
            std::filesystem::remove(study.file(rec->path()));
            recordings.erase(rec);
            return;
        }
        ADD_FAILURE() << "no recording " << subject << "/" << name;
    }
};

json read_json(const std::string& path) {
    json value = json::parse(read_file(path), nullptr, false);
    if (value.is_discarded()) ADD_FAILURE() << path << " is not JSON";
    return value;
}

cpp_int wide(__int128 value) {
    return value < 0 ? -nearest_double::wide(static_cast<unsigned __int128>(-value))
                     : nearest_double::wide(static_cast<unsigned __int128>(value));
}

// One channel's sums at one window position over a unit's summed windows.
struct channel_sums {
    cpp_int count, sum, squares, products, base_sum, base_squares;
};

// A subject's recordings of one condition, as the model runs them with the
// recipe's options: events, and per position and channel the sums.
struct unit_model {
    long long recordings = 0, events = 0;
    std::vector<channel_sums> sums = std::vector<channel_sums>(2 * WINDOW_LENGTH);

    void add(const model_run& run) {
        recordings++;
        events += run.events;
        for (size_t j = 0; j < WINDOW_LENGTH; j++) {
            add_channel(sums[2 * j], run, run.sum1[j], run.squares1[j], run.products1[j], run.baseline_sum1,
                        run.baseline_squares1);
            add_channel(sums[2 * j + 1], run, run.sum2[j], run.squares2[j], run.products2[j], run.baseline_sum2,
                        run.baseline_squares2);
        }
    }
    static void add_channel(channel_sums& s, const model_run& run, long long sum, unsigned __int128 squares,
                            __int128 products, long long base_sum, unsigned __int128 base_squares) {
        s.count += run.events;
        s.sum += sum;
        s.squares += nearest_double::wide(squares);
        s.products += wide(products);
        s.base_sum += base_sum;
        s.base_squares += nearest_double::wide(base_squares);
    }
};

// The baseline-corrected mean of the windows, and its squared standard
// error, exactly.
cpp_rational mean_of(const channel_sums& s) {
    cpp_int t = OFS_TO;
    return cpp_rational(t * s.sum - s.base_sum) / cpp_rational(t * s.count);
}
cpp_rational squared_se_of(const channel_sums& s) {
    const cpp_int& n = s.count;
    cpp_int t = OFS_TO;
    cpp_int centred = t * s.sum - s.base_sum;
    cpp_int spread = n * (t * t * s.squares - 2 * t * s.products + s.base_squares) - centred * centred;
    return cpp_rational(spread) / cpp_rational(t * t * n * n * (n - 1));
}

// Each subject's unit per condition, from the recordings the study holds.
std::map<std::string, std::map<std::string, unit_model>> model_units(const study_folder& folder) {
    std::map<std::string, std::map<std::string, unit_model>> units;
    for (const study_recording& rec : folder.recordings) {
        if (rec.condition.empty()) continue;
        units[rec.subject][rec.condition].add(model(rec.bytes, OFS_TO, OFS_AFTER, recipe_options()));
    }
    return units;
}

double number_at(const json& position, const char* key, size_t channel) {
    const json& value = position.at(key).at(channel);
    if (!value.is_number()) ADD_FAILURE() << key << " channel " << channel + 1 << " is " << value.dump();
    return value.is_number() ? value.get<double>() : 0.0;
}

// The subject's unit of a condition: the recordings, events and, per
// position, the mean of its pooled windows. Gives the means as written.
std::vector<double> expect_unit(const json& summary, const unit_model& unit) {
    std::vector<double> means(2 * WINDOW_LENGTH);
    EXPECT_EQ(summary.at("recordings").get<long long>(), unit.recordings);
    EXPECT_EQ(summary.at("events").get<long long>(), unit.events);
    for (size_t i = 0; i < means.size(); i++) {
        const json& position = summary.at("positions").at(i / 2);
        means[i] = number_at(position, "mean", i % 2);
        EXPECT_TRUE(nearest_double::is_nearest(means[i], mean_of(unit.sums[i])))
            << "position " << i / 2 << " channel " << i % 2 + 1;
    }
    return means;
}

// The subject's difference oddball - standard: the exact difference of
// the means and √(se₁² + se₂²), each rounded once, no sd. Gives the
// differences as written.
std::vector<double> expect_difference(const json& summary, const unit_model& oddball, const unit_model& standard) {
    std::vector<double> differences(2 * WINDOW_LENGTH);
    EXPECT_EQ(summary.value("difference", false), true);
    for (size_t i = 0; i < differences.size(); i++) {
        SCOPED_TRACE("position " + std::to_string(i / 2) + " channel " + std::to_string(i % 2 + 1));
        const json& position = summary.at("positions").at(i / 2);
        differences[i] = number_at(position, "mean", i % 2);
        EXPECT_TRUE(
            nearest_double::is_nearest(differences[i], mean_of(oddball.sums[i]) - mean_of(standard.sums[i])));
        EXPECT_TRUE(nearest_double::is_nearest_root(number_at(position, "se", i % 2),
                                                    squared_se_of(oddball.sums[i]) + squared_se_of(standard.sums[i])));
        EXPECT_TRUE(position.at("sd").at(i % 2).is_null());
    }
    return differences;
}

// The grand average of units u₁…u_K (their written means) at each
// position: mean Σu/K, sd, se = sd/√K, t = mean/se and p, two-sided, of
// Student's t with K - 1 degrees of freedom, worked out here for K = 3:
// p = 1 - |t|/√(t² + 2).
void expect_across(const json& summary, const std::vector<std::vector<double>>& units) {
    ASSERT_EQ(units.size(), 3u);
    const cpp_rational k(3);
    EXPECT_EQ(summary.value("units", -1), 3);
    for (size_t i = 0; i < 2 * WINDOW_LENGTH; i++) {
        SCOPED_TRACE("position " + std::to_string(i / 2) + " channel " + std::to_string(i % 2 + 1));
        const json& across = summary.at("positions").at(i / 2).at("across");
        cpp_rational sum, squares;
        for (const std::vector<double>& unit : units) sum += exactly(unit[i]);
        cpp_rational mean = sum / k;
        for (const std::vector<double>& unit : units) squares += (exactly(unit[i]) - mean) * (exactly(unit[i]) - mean);
        cpp_rational variance = squares / (k - 1);
        EXPECT_TRUE(nearest_double::is_nearest(number_at(across, "mean", i % 2), mean));
        EXPECT_TRUE(nearest_double::is_nearest_root(number_at(across, "sd", i % 2), variance));
        EXPECT_TRUE(nearest_double::is_nearest_root(number_at(across, "se", i % 2), variance / k));
        ASSERT_NE(variance, 0) << "the study's units are all alike";
        double t = number_at(across, "t", i % 2);
        EXPECT_EQ(t < 0, mean < 0);
        EXPECT_TRUE(nearest_double::is_nearest_root(std::fabs(t), mean * mean * k / variance));
        long double r = std::sqrt(static_cast<long double>(t) * t + 2);
        long double p = 2 / (r * (r + std::fabs(static_cast<long double>(t))));  // 1 - |t|/r without cancellation
        EXPECT_NEAR(number_at(across, "p", i % 2) / p, 1.0L, 1e-13L) << "t " << t;
    }
}

// What merge-study.sh wrote to study/: per subject its units and its
// difference, per condition the grand average of the subjects' units, and
// the paired test across their differences, all of the recordings the
// study holds now.
void expect_study(const study_folder& folder) {
    auto units = model_units(folder);
    ASSERT_EQ(units.size(), std::size(SUBJECTS));
    std::map<std::string, std::vector<std::vector<double>>> unit_means;
    for (const std::string& subject : SUBJECTS) {
        SCOPED_TRACE(subject);
        const std::string subject_folder = folder.study.file("study/subjects/" + subject + "/");
        for (const std::string& condition : CONDITIONS) {
            SCOPED_TRACE(condition);
            json summary = read_json(subject_folder + condition + ".json");
            ASSERT_FALSE(summary.is_discarded());
            unit_means[condition].push_back(expect_unit(summary, units[subject][condition]));
        }
        json difference = read_json(subject_folder + CONTRAST + ".json");
        ASSERT_FALSE(difference.is_discarded());
        unit_means[CONTRAST].push_back(expect_difference(difference, units[subject][ODDBALL], units[subject][STANDARD]));
    }
    for (const auto& [result, means] : unit_means) {
        SCOPED_TRACE(result);
        json summary = read_json(folder.study.file("study/" + result + ".json"));
        ASSERT_FALSE(summary.is_discarded());
        expect_across(summary, means);
        if (result != CONTRAST) {  // the pooled part: every recording of the condition, once
            long long recordings = 0, events = 0;
            for (const std::string& subject : SUBJECTS) {
                recordings += units[subject][result].recordings;
                events += units[subject][result].events;
            }
            EXPECT_EQ(summary.at("recordings").get<long long>(), recordings);
            EXPECT_EQ(summary.at("events").get<long long>(), events);
        }
        std::string plot = read_file(folder.study.file("study/" + result + ".svg"));
        std::string title = result == CONTRAST ? "Grand average of 3 differences" : "Grand average of 3 units";
        EXPECT_NE(plot.find(title), std::string::npos) << plot.substr(0, 300);
        std::string table = read_file(folder.study.file("study/" + result + ".csv"));
        EXPECT_NE(table.substr(0, table.find('\n')).find(",units,across_mean,across_sd,across_se,t,p"),
                  std::string::npos)
            << table.substr(0, 200);
    }
    EXPECT_FALSE(file_exists(folder.study.file("study.partial")));
}

// A one-node Slurm cluster under `folder`, stopped by the destructor.
class slurm_cluster {
  public:
    explicit slurm_cluster(const temp_dir& folder) : directory(folder.file("cluster")) {}
    ~slurm_cluster() {
        std::string stop = command("stop") + " >/dev/null 2>&1";
        if (system(stop.c_str()) != 0) ADD_FAILURE() << "the Slurm cluster in " << directory << " did not stop";
    }
    slurm_cluster(const slurm_cluster&) = delete;
    slurm_cluster& operator=(const slurm_cluster&) = delete;

    // Starts it and waits until its node is idle; on failure `log` has
    // the reason and the daemons' logs.
    bool start(std::string& log) const {
        std::string start = command("start") + " >'" + directory + ".log' 2>&1";
        bool started = system(start.c_str()) == 0;
        log = read_file(directory + ".log");
        return started;
    }

    std::string environment() const { return "SLURM_CONF='" + directory + "/slurm.conf'"; }

  private:
    std::string directory;
    std::string command(const std::string& action) const {
        return "bash '" KORDANIX_SOURCE_DIR "/tests/slurm_cluster.sh' " + action + " '" + directory + "'";
    }
};

struct variant {
    const char* name;
    const char* runs;   // the runs of every recording in the list, before the merge
    const char* rerun;  // the runs again of those that failed
    bool on_slurm;
};

void PrintTo(const variant& v, std::ostream* out) { *out << v.name; }

const variant VARIANTS[] = {
    {"GnuParallel", "parallel", "parallel-rerun", false},
    {"Xargs", "xargs", "xargs-rerun", false},
    {"SlurmArrayJob", "slurm", "slurm-rerun", true},
};

class StudyRecipe : public testing::TestWithParam<variant> {
  protected:
    study_folder folder;
    std::optional<slurm_cluster> cluster;
    std::string environment;

    void SetUp() override {
        if (!GetParam().on_slurm) return;
        cluster.emplace(folder.tools);
        std::string log;
        ASSERT_TRUE(cluster->start(log)) << "the Slurm cluster did not start:\n" << log;
        environment = cluster->environment();
    }
};

TEST_P(StudyRecipe, GivesTheGrandAveragesAndThePairedTest) {
    script_run study = folder.run(recipe("list") + recipe(GetParam().runs) + recipe("merge"), environment);
    ASSERT_EQ(study.exit_status, 0) << study.output;
    for (const study_recording& rec : folder.recordings) {
        EXPECT_TRUE(file_exists(folder.study.file(rec.run_folder() + "/stat.txt"))) << rec.path();
    }
    expect_study(folder);
}

// A run that fails (its stat.txt cannot be written: a folder is in the
// way) fails the runs, and the merge names its recording and writes
// nothing; once mended, the rerun runs that recording alone, and the
// merge succeeds.
TEST_P(StudyRecipe, RerunsOnlyTheFailedRecording) {
    const study_recording& failing = folder.recordings[5];
    std::string obstacle = folder.study.file(failing.run_folder() + "/stat.txt");
    std::filesystem::create_directories(obstacle);
    script_run runs = folder.run(recipe("list") + recipe(GetParam().runs), environment);
    EXPECT_NE(runs.exit_status, 0) << runs.output;
    script_run refused = folder.run(recipe("merge"));
    EXPECT_NE(refused.exit_status, 0) << refused.output;
    EXPECT_NE(refused.output.find(failing.path() + ": no summary"), std::string::npos) << refused.output;
    EXPECT_FALSE(file_exists(folder.study.file("study")));
    EXPECT_FALSE(file_exists(folder.study.file("study.partial")));

    std::filesystem::remove(obstacle);
    std::map<std::string, std::filesystem::file_time_type> written;
    for (const study_recording& rec : folder.recordings) {
        if (&rec != &failing) written[rec.summary()] = std::filesystem::last_write_time(folder.study.file(rec.summary()));
    }
    script_run rerun = folder.run(recipe(GetParam().rerun), environment);
    ASSERT_EQ(rerun.exit_status, 0) << rerun.output;
    for (const auto& [summary, time] : written) {
        EXPECT_EQ(std::filesystem::last_write_time(folder.study.file(summary)), time) << summary << " was run again";
    }
    script_run merged = folder.run(recipe("merge"));
    ASSERT_EQ(merged.exit_status, 0) << merged.output;
    expect_study(folder);
}

INSTANTIATE_TEST_SUITE_P(Variants, StudyRecipe, testing::ValuesIn(VARIANTS),
                         [](const testing::TestParamInfo<variant>& info) { return std::string(info.param.name); });

// A study that is not whole is refused by name, and the merge leaves no
// study behind, not even the one an earlier merge wrote.
TEST(StudyMerge, RefusesAStudyThatIsNotWholeByName) {
    struct fault {
        const char* name;
        void (*make)(study_folder&);
        std::string named;  // in the merge's messages
        bool found_first;   // by merge-study.sh's checks, before it writes anything
    };
    const std::string root = "recordings/" + SUBJECTS[0] + "/";
    const fault faults[] = {
        {"summary lost",
         [](study_folder& f) { std::filesystem::remove(f.study.file(f.recordings[3].summary())); },
         "recordings/sub-02/standard.raw: no summary", true},
        {"summary empty", [](study_folder& f) { write_file(f.study.file(f.recordings[7].summary()), ""); },
         "recordings/" + SUBJECTS[2] + "/standard.raw: no summary", true},
        {"recording added since the runs",
         [](study_folder& f) { write_file(f.study.file("recordings/sub-01/oddball-2.raw"), f.recordings[1].bytes); },
         root + "oddball-2.raw: no summary", true},
        {"a subject without a condition",
         [](study_folder& f) { f.delete_recording("sub-01", "oddball"); }, "sub-01: no recording of oddball", true},
        // Broken after the checks' reach: the tool refuses it by its name.
        {"summary broken", [](study_folder& f) { write_file(f.study.file(f.recordings[0].summary()), "{\n"); },
         "runs/sub-01/standard.json", false},
    };
    for (const fault& c : faults) {
        SCOPED_TRACE(c.name);
        study_folder folder;
        script_run study = folder.run(recipe("list") + recipe("xargs") + recipe("merge"));
        ASSERT_EQ(study.exit_status, 0) << study.output;
        ASSERT_TRUE(file_exists(folder.study.file("study/oddball.json")));
        c.make(folder);
        script_run merge = folder.run(recipe("merge"));
        EXPECT_NE(merge.exit_status, 0) << merge.output;
        EXPECT_NE(merge.output.find(c.named), std::string::npos) << merge.output;
        EXPECT_FALSE(file_exists(folder.study.file("study")));
        if (c.found_first) {
            EXPECT_FALSE(file_exists(folder.study.file("study.partial")));
        }
    }
}

// The summary of a recording deleted since the runs, left behind whole, is
// never read: the study is that of the recordings left.
TEST(StudyMerge, ReadsNoSummaryOfADeletedRecording) {
    study_folder folder;
    script_run runs = folder.run(recipe("list") + recipe("xargs"));
    ASSERT_EQ(runs.exit_status, 0) << runs.output;
    folder.delete_recording("sub-02", "oddball-2");
    script_run merge = folder.run(recipe("merge"));
    ASSERT_EQ(merge.exit_status, 0) << merge.output;
    expect_study(folder);
}

}  // namespace
