// The log scan under appends, truncations, rotations, copies and time changes in random order,
// checked against a plain carver written here: every run the game wrote whole is announced once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "watch/watch_commands.hpp"
#include "watch/watch_state.hpp"
#include "watch_test_util.hpp"

using namespace quellmir::watch;
using namespace quellmir::watch::testing;
namespace fs = std::filesystem;

namespace {

std::string event_of(const std::string& line) {
    const auto blank = line.find("  ");
    const auto comma = line.find(',');
    if (blank == std::string::npos || comma == std::string::npos || comma < blank) return {};
    return line.substr(blank + 2, comma - blank - 2);
}

// Runs from a start line to the next end line, after the first version line. The game's logs
// written below never nest runs, so one open run is enough.
std::vector<std::string> reference_runs(const std::string& log) {
    std::vector<std::string> runs;
    std::string header;
    std::optional<std::string> open;
    for (std::size_t pos = 0, lf; (lf = log.find('\n', pos)) != std::string::npos; pos = lf + 1) {
        const std::string line = log.substr(pos, lf + 1 - pos);
        const std::string name = event_of(line);
        if (name == "COMBAT_LOG_VERSION" && header.empty()) header = line;
        if (name == "CHALLENGE_MODE_START" || name == "ENCOUNTER_START") {
            open = line;
        } else if (open) {
            *open += line;
            if (name == "CHALLENGE_MODE_END" || name == "ENCOUNTER_END") {
                runs.push_back(header + *open);
                open.reset();
            }
        }
    }
    return runs;
}

// What the game writes: numbered runs, some abandoned, with numbered lines between them.
class Game {
  public:
    explicit Game(std::mt19937& rng) : m_rng(rng) {}

    std::string more() {
        const int n = ++m_counter;
        const std::string id = std::to_string(n);
        const std::string filler = "5/9 22:07:04.000  SPELL_DAMAGE,Player-" + id + ",\"A\",0x511,0x0\r\n";
        switch (pick(5)) {
        case 0: return filler;
        case 1: // a run never finished: the next start drops it
            return "5/9 22:07:05.000  CHALLENGE_MODE_START,\"Dungeon " + id + "\",2451,403,7,[9]\r\n" + filler;
        case 2:
            return "2/16/2026 23:14:31.7940  ENCOUNTER_START," + id + ",\"Boss " + id + "\",14,24,2810\n" + filler +
                   "2/16/2026 23:16:11.7260  ENCOUNTER_END," + id + ",\"Boss " + id + "\",14,24,1,99873\n";
        default: {
            std::string run = "5/9 22:07:05.000  CHALLENGE_MODE_START,\"Dungeon " + id + "\",2451,403,10,[9]\r\n";
            for (int i = pick(4); i >= 0; --i) run += filler;
            return run + "5/9 22:37:05.000  CHALLENGE_MODE_END,2451,1,10,1800000," + id + "\r\n";
        }
        }
    }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

  private:
    std::mt19937& m_rng;
    int m_counter = 0;
};

struct Sim {
    explicit Sim(unsigned seed)
        : rng(seed), game(rng),
          state(sink, posix_file_system(),
                WatchOptions{std::chrono::milliseconds(1500), std::vector<std::size_t>{61, 4096, 1 << 20}[seed % 3],
                             [](const std::string&) {}}) {
        state.tail()->emplace().watch_dir = dir.path();
    }

    // The game's log: a file it appends to, and everything it wrote there since its start or truncation.
    struct Log {
        fs::path path;
        std::string planned;
        std::size_t written = 0;
        std::size_t lineage = 0;
    };

    void start_log(const fs::path& path) {
        lineages.emplace_back();
        current = Log{path, kHeader, 0, lineages.size() - 1};
        write_file(path, "");
        append(kHeader.size());
    }
    void append(std::size_t n) {
        while (current.planned.size() < current.written + n) current.planned += game.more();
        const std::string bytes = current.planned.substr(current.written, n);
        append_file(current.path, bytes);
        lineages[current.lineage] += bytes;
        current.written += n;
        set_mtime(current.path, ++clock);
    }
    void scan() { scan_logs(state, false); }

    std::vector<fs::path> logs() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir.path())) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }

    void step(std::string& trace) {
        const int op = game.pick(100);
        const int n = ++files;
        if (op < 40) {
            trace += "a";
            append(1 + game.pick(400));
        } else if (op < 65) {
            trace += "s";
            scan();
        } else if (op < 72) { // a new session: a new log
            trace += "n";
            start_log(dir / ("WoWCombatLog-" + std::to_string(n) + ".txt"));
        } else if (op < 77) { // rotated: renamed away, a new log under the name
            trace += "r";
            const fs::path at = current.path;
            fs::rename(at, dir / ("WoWCombatLog-" + std::to_string(n) + "-old.txt"));
            start_log(at);
        } else if (op < 83) { // truncated and refilled, maybe past its old length, before the next scan
            trace += "t";
            scan();
            const std::size_t old = current.written;
            lineages.emplace_back();
            current = Log{current.path, kHeader, 0, lineages.size() - 1};
            write_file(current.path, "");
            append(kHeader.size() + game.pick(static_cast<int>(2 * old + 1)));
        } else if (op < 90) { // an old log copied in, as the newest or keeping its time
            trace += "c";
            const auto all = logs();
            const fs::path from = all[game.pick(static_cast<int>(all.size()))];
            const fs::path to = dir / ("WoWCombatLog-" + std::to_string(n) + "-copy.txt");
            fs::copy_file(from, to);
            set_mtime(to, game.pick(2) ? ++clock : 0);
        } else { // a log's time flips: an old one looks newest, or the current one looks old
            trace += "f";
            const auto all = logs();
            if (game.pick(2)) {
                set_mtime(all[game.pick(static_cast<int>(all.size()))], ++clock);
            } else {
                set_mtime(current.path, 0);
            }
        }
    }

    std::mt19937 rng;
    Game game;
    TempDir dir;
    RecordingSink sink;
    WatchState state;
    Log current;
    std::vector<std::string> lineages;
    int clock = 100;
    int files = 0;
};

} // namespace

TEST(RandomScan, EveryRunWrittenWholeIsAnnouncedOnce) {
    for (unsigned seed = 1; seed <= 30; ++seed) {
        Sim sim(seed);
        sim.start_log(sim.dir / "WoWCombatLog.txt");
        sim.scan(); // watching starts with the one log there is
        std::string trace;
        for (int i = 0; i < 150; ++i) sim.step(trace);
        sim.scan();
        sim.scan();

        std::vector<std::string> want;
        for (const auto& text : sim.lineages) {
            for (auto& run : reference_runs(text)) want.push_back(std::move(run));
        }
        std::vector<std::string> got;
        for (const auto& run : sim.sink.runs()) {
            auto bytes = take_carved_run(sim.state, run["id"].get<RunId>());
            ASSERT_TRUE(bytes.ok()) << bytes.error();
            got.push_back(bytes.value().str());
        }
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        ASSERT_FALSE(want.empty());
        std::vector<std::string> missing, extra;
        std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
        std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
        const auto first_lines = [](const std::vector<std::string>& runs) {
            std::string out;
            for (const auto& r : runs) out += "\n  " + r.substr(kHeader.size(), r.find('\n', kHeader.size()) - kHeader.size());
            return out;
        };
        ASSERT_TRUE(missing.empty() && extra.empty() && got.size() == want.size())
            << "seed " << seed << ", steps " << trace << "\nmissing:" << first_lines(missing) << "\nextra:" << first_lines(extra)
            << "\n" << got.size() << " announced, " << want.size() << " written";
    }
}
