// The README's study recipes, taken from README.md itself and run as
// written with bash in a study folder made for them: with GNU parallel,
// with xargs, and as a Slurm array job on a one-node cluster that the test
// starts and stops (tests/slurm_cluster.sh). The merged study must hold
// every recording once, with the sums of the recordings' own summaries,
// and a failed run or a lost summary must fail the recipe, never vanish.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e_support.h"
#include "recording_model.h"

namespace {

using json = nlohmann::json;

constexpr int OFS_TO = 20, OFS_AFTER = 40;  // the recipe's window
constexpr size_t WINDOW_LENGTH = OFS_TO + OFS_AFTER;
// A recipe still running after this long has hung (on this machine the
// Slurm one takes about 10 s): it is ended, and the test fails and stops
// its cluster before CTest's own limit would leave the daemons running.
constexpr int RECIPE_TIME_LIMIT = 150;

// The fenced block after "<!-- recipe: NAME -->" in README.md.
std::string recipe(const std::string& name) {
    std::string readme = read_file(KORDANIX_SOURCE_DIR "/README.md");
    std::string opening = "<!-- recipe: " + name + " -->\n```sh\n";
    size_t start = readme.find(opening);
    size_t end = start == std::string::npos ? start : readme.find("\n```\n", start + opening.size() - 1);
    if (end == std::string::npos) {
        ADD_FAILURE() << "README.md has no recipe " << name;
        return "exit 99\n";
    }
    start += opening.size();
    return readme.substr(start, end + 1 - start);
}

std::string random_frames(uint64_t seed, int frame_count, int event_percent) {
    generator random{seed};
    std::string bytes;
    for (int i = 0; i < frame_count; i++) {
        uint32_t frame = static_cast<uint32_t>(random.next()) & ~0x11u;
        if (random.chance(70)) frame |= 0x1;
        if (random.chance(event_percent)) frame |= 0x10;
        put_frame(bytes, frame);
    }
    return bytes;
}

struct study_recording {
    std::string path;  // recordings/SUBJECT/NAME.raw in the study folder
    std::string bytes;
    // runs/SUBJECT/NAME, where the recipe runs it
    std::string run_folder() const {
        const std::string folder = "recordings/", extension = ".raw";
        return "runs/" + path.substr(folder.size(), path.size() - folder.size() - extension.size());
    }
    std::string summary() const { return run_folder() + ".json"; }
};

// Two of one name in different subject folders, a name with spaces,
// parentheses, both quotes and a line break, one with no events and an
// empty file.
const std::vector<study_recording>& recordings() {
    static const std::vector<study_recording> made = {
        {"recordings/sub-01/oddball.raw", random_frames(1, 3000, 2)},
        {"recordings/sub-02/oddball.raw", random_frames(2, 2500, 3)},
        {"recordings/sub 03 (pilot)/it's a \"first\"\ntry.raw", random_frames(3, 2000, 2)},
        {"recordings/sub-04/rest.raw", random_frames(4, 1500, 0)},
        {"recordings/sub-04/empty.raw", ""},
    };
    return made;
}

struct script_run {
    int exit_status;     // -1 when bash did not exit normally
    std::string output;  // standard output and standard error
};

// A study folder holding only the recordings and the scripts that the
// README says to save there; the tool on PATH, the recipes and their
// output are kept apart, in a folder of their own.
struct study_folder {
    temp_dir study, tools;

    study_folder() {
        for (const study_recording& rec : recordings()) {
            std::filesystem::create_directories(std::filesystem::path(study.file(rec.path)).parent_path());
            write_file(study.file(rec.path), rec.bytes);
        }
        write_file(study.file("run-recording.sh"), recipe("run-recording"));
        write_file(study.file("study.sbatch"), recipe("slurm-job"));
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
};

json read_json(const std::string& path) {
    json value = json::parse(read_file(path), nullptr, false);
    if (value.is_discarded()) ADD_FAILURE() << path << " is not JSON";
    return value;
}

// The study's totals, added from the runs' own summaries.
struct summed_runs {
    long long recordings = 0, kept_frames = 0, event_frames = 0, events = 0;
    std::vector<long long> sums = std::vector<long long>(2 * WINDOW_LENGTH);
    std::vector<unsigned long long> squares = std::vector<unsigned long long>(2 * WINDOW_LENGTH);

    void add(const json& summary) {
        recordings += summary.at("recordings").get<long long>();
        kept_frames += summary.at("kept_frames").get<long long>();
        event_frames += summary.at("event_frames").get<long long>();
        events += summary.at("events").get<long long>();
        for (size_t j = 0; j < WINDOW_LENGTH; j++) {
            for (size_t channel = 0; channel < 2; channel++) {
                const json& position = summary.at("positions").at(j);
                sums[2 * j + channel] += position.at("sum").at(channel).get<long long>();
                squares[2 * j + channel] += position.at("sum_of_squares").at(channel).get<unsigned long long>();
            }
        }
    }
};

// Each recording has its own run folder and summary, of its own frames,
// and study.json holds every recording once with the runs' summed sums.
void expect_study_of_its_runs(const study_folder& folder) {
    summed_runs runs;
    for (const study_recording& rec : recordings()) {
        SCOPED_TRACE(rec.path);
        EXPECT_TRUE(file_exists(folder.study.file(rec.run_folder() + "/stat.txt")));
        json summary = read_json(folder.study.file(rec.summary()));
        ASSERT_FALSE(summary.is_discarded());
        model_run expected = model(rec.bytes, OFS_TO, OFS_AFTER);
        EXPECT_EQ(summary.at("kept_frames").get<long long>(), expected.kept_count);
        EXPECT_EQ(summary.at("events").get<long long>(), expected.events);
        runs.add(summary);
    }
    EXPECT_GT(runs.events, 0);
    json study = read_json(folder.study.file("study.json"));
    ASSERT_FALSE(study.is_discarded());
    EXPECT_EQ(study.at("recordings").get<long long>(), static_cast<long long>(recordings().size()));
    EXPECT_EQ(study.at("recordings").get<long long>(), runs.recordings);
    EXPECT_EQ(study.at("kept_frames").get<long long>(), runs.kept_frames);
    EXPECT_EQ(study.at("event_frames").get<long long>(), runs.event_frames);
    EXPECT_EQ(study.at("events").get<long long>(), runs.events);
    for (size_t j = 0; j < WINDOW_LENGTH; j++) {
        for (size_t channel = 0; channel < 2; channel++) {
            const json& position = study.at("positions").at(j);
            EXPECT_EQ(position.at("sum").at(channel).get<long long>(), runs.sums[2 * j + channel])
                << "position " << j << " channel " << channel + 1;
            EXPECT_EQ(position.at("sum_of_squares").at(channel).get<unsigned long long>(),
                      runs.squares[2 * j + channel])
                << "position " << j << " channel " << channel + 1;
        }
    }
    EXPECT_GT(file_size(folder.study.file("study.svg")), 0);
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
    const char* recipe;  // the runs of every recording, before the merge
    bool on_slurm;
};

void PrintTo(const variant& v, std::ostream* out) { *out << v.name; }

const variant VARIANTS[] = {
    {"GnuParallel", "parallel", false},
    {"Xargs", "xargs", false},
    {"SlurmArrayJob", "slurm", true},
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

TEST_P(StudyRecipe, MergesEveryRecordingOnce) {
    script_run study = folder.run(recipe(GetParam().recipe) + recipe("merge"), environment);
    ASSERT_EQ(study.exit_status, 0) << study.output;
    expect_study_of_its_runs(folder);
}

// A run that fails (its stat.txt cannot be written: a folder is in the
// way) fails the recipe, and the merge after it too.
TEST_P(StudyRecipe, FailsWhenARunFails) {
    std::filesystem::create_directories(folder.study.file(recordings()[1].run_folder() + "/stat.txt"));
    script_run runs = folder.run(recipe(GetParam().recipe), environment);
    EXPECT_NE(runs.exit_status, 0) << runs.output;
    script_run merge = folder.run(recipe("merge"));
    EXPECT_NE(merge.exit_status, 0) << merge.output;
}

INSTANTIATE_TEST_SUITE_P(Variants, StudyRecipe, testing::ValuesIn(VARIANTS),
                         [](const testing::TestParamInfo<variant>& info) { return std::string(info.param.name); });

// The merge recipe's count check fails when a summary is missing, though
// the merge of the others succeeds; an empty one the merge refuses.
TEST(StudyCountCheck, FailsWhenASummaryIsLost) {
    struct lost_summary {
        const char* name;
        bool remove;             // the file is gone, or left empty
        long long merged_count;  // recordings in study.json after the merge; 0: none written
    };
    const long long all = static_cast<long long>(recordings().size());
    const lost_summary cases[] = {{"missing", true, all - 1}, {"empty", false, 0}};
    for (const lost_summary& c : cases) {
        SCOPED_TRACE(c.name);
        study_folder folder;
        script_run study = folder.run(recipe("xargs"));
        ASSERT_EQ(study.exit_status, 0) << study.output;
        std::string summary = folder.study.file(recordings()[2].summary());
        if (c.remove) std::filesystem::remove(summary);
        else write_file(summary, "");
        script_run merge = folder.run(recipe("merge"));
        EXPECT_NE(merge.exit_status, 0) << merge.output;
        if (c.merged_count == 0) {
            EXPECT_FALSE(file_exists(folder.study.file("study.json")));
        } else {
            json merged = read_json(folder.study.file("study.json"));
            ASSERT_FALSE(merged.is_discarded());
            EXPECT_EQ(merged.at("recordings").get<long long>(), c.merged_count);
        }
    }
}

}  // namespace
