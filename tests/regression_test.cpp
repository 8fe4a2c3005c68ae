// Whole outputs, pinned: for every example deck, the console text, the warnings and the five files
// of vorix; for every folder tests/regression/db-*/, the table of a small vorix-db grid. Each is
// compared byte for byte with its pinned file under tests/regression/<case>/; a mismatch prints
// a unified diff (diff -u) and leaves the whole outputs in the build folder's regression-actual/.
// After a deliberate change of an output, the update switch rewrites the pinned files:
//
//   VORIX_UPDATE_PINS=1 ctest --test-dir build -R Pinned
//
// Runs are made repeatable: vorix runs in process with a fixed seed and fixed clock readings
// (the timing lines then hold known values), vorix-db in process with a fixed --seed, and both
// are dispatched to SSE4, which every x86-64 machine of the last fifteen years has. The vector
// width sets the order in which the sample loop and the deterministic integrator add their terms,
// and with it the last digits.
//
// The point files of trial 1 (megabytes each) are pinned by their size, SHA-256 and an excerpt of
// their lines (the first ten, every thousandth and the last), which the diff shows.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <hwy/highway.h>
#include <stdio.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "db/program.h"
#include "io/env.h"
#include "run_util.h"

namespace {

namespace fs = std::filesystem;
using testing_util::lines_of;
using testing_util::read_file;
using testing_util::scratch;
using testing_util::write_file;

const fs::path source = VORIX_SOURCE_DIR;
const fs::path pins = source / "tests" / "regression";

// The seed and the clock readings of the pinned vorix runs. The tick count wraps past 2^31 in the
// timed interval, as a 32-bit count may: the report still shows the 2.5 s elapsed as 2.
constexpr std::uint64_t pinned_seed = 20240611;
constexpr io::ClockReadings pinned_clock{2147483000, -2147481796, 10.0, 12.345678901234};

bool updating() {
  const char* v = std::getenv("VORIX_UPDATE_PINS");
  return v != nullptr && std::string(v) == "1";
}

// Output of a shell command.
std::string command_output(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// A path as one shell word (the paths here hold no quote).
std::string quoted(const fs::path& p) {
  std::string q(1, '\'');
  q += p.string();
  q += '\'';
  return q;
}

// The pinned form of a point file: its size and SHA-256, then an excerpt of numbered lines.
std::string digest(const fs::path& file) {
  const std::string text = read_file(file);
  const auto lines = lines_of(text);
  const std::string sha = command_output("sha256sum < " + quoted(file)).substr(0, 64);
  std::string d = std::to_string(lines.size()) + " lines, " + std::to_string(text.size()) +
                  " bytes, sha256 " + sha + "\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t n = i + 1;
    if (n <= 10 || n % 1000 == 0 || n == lines.size())
      d += std::to_string(n) + ": " + lines[i] + "\n";
  }
  return d;
}

// One output of a case: the name of its pinned file and its text.
struct Output {
  std::string name, text;
};

// Where pins are kept: the pinned files of each case in dir/<case>/, the whole outputs of a case
// that differs in actual/<case>/, and whether to rewrite the pins instead of comparing.
struct Pins {
  fs::path dir = pins;
  fs::path actual = fs::path(VORIX_BINARY_DIR) / "regression-actual";
  bool update = updating();
};

// Compares the outputs of case `name` with its pinned files, or rewrites them when updating.
// `whole` holds the files to leave for inspection on a mismatch.
void check_pins(const std::string& name, const std::vector<Output>& outputs,
                const std::vector<fs::path>& whole, const Pins& where = {}) {
  const fs::path dir = where.dir / name;
  if (where.update) {
    fs::create_directories(dir);
    for (const Output& o : outputs)
      if (!fs::exists(dir / o.name) || read_file(dir / o.name) != o.text) {
        write_file(dir / o.name, o.text);
        std::printf("updated %s\n", (dir / o.name).c_str());
      }
    return;
  }
  const fs::path work = scratch("pin-" + name);
  bool mismatch = false;
  for (const Output& o : outputs) {
    const fs::path pinned = dir / o.name;
    if (!fs::exists(pinned)) {
      ADD_FAILURE() << pinned.string() << " is not pinned: VORIX_UPDATE_PINS=1 writes it";
      mismatch = true;
      continue;
    }
    if (read_file(pinned) == o.text) continue;
    mismatch = true;
    write_file(work / o.name, o.text);
    const std::string diff = command_output(
        "diff -u --label 'pinned " + name + "/" + o.name + "' --label 'now " + name + "/" + o.name +
        "' " + quoted(pinned) + " " + quoted(work / o.name) + " | head -n 200");
    ADD_FAILURE() << pinned.string() << " differs:\n"
                  << diff << "(VORIX_UPDATE_PINS=1 rewrites the pinned files after a deliberate "
                  << "change)";
  }
  if (mismatch) {
    const fs::path keep = where.actual / name;
    fs::remove_all(keep);
    fs::create_directories(keep);
    for (const Output& o : outputs) write_file(keep / o.name, o.text);
    for (const fs::path& f : whole) fs::copy_file(f, keep / f.filename());
    std::printf("the whole outputs of %s are in %s\n", name.c_str(), keep.c_str());
  }
}

// A field one column wider fails its pin with a diff of the lines it moved; the update switch
// rewrites the pin, and the same output then passes.
TEST(PinnedCases, AWiderFieldFailsWithItsDiffUntilUpdated) {
  const fs::path root = scratch("pins");
  const Pins compare{root / "pins", root / "actual", false}, update{root / "pins", {}, true};
  const std::string before = "  # coefficients\n     15.0000    1.40000\n",
                    after = "  # coefficients\n      15.0000    1.40000\n";
  check_pins("case", {{"row.dat", before}}, {}, update);
  check_pins("case", {{"row.dat", before}}, {}, compare);  // the same output passes
  EXPECT_NONFATAL_FAILURE(check_pins("case", {{"row.dat", after}}, {}, compare),
                          "--- pinned case/row.dat\n"
                          "+++ now case/row.dat\n"
                          "@@ -1,2 +1,2 @@\n"
                          "   # coefficients\n"
                          "-     15.0000    1.40000\n"
                          "+      15.0000    1.40000\n");
  EXPECT_EQ(read_file(root / "actual" / "case" / "row.dat"), after);
  check_pins("case", {{"row.dat", after}}, {}, update);
  EXPECT_EQ(read_file(root / "pins" / "case" / "row.dat"), after);
  check_pins("case", {{"row.dat", after}}, {}, compare);
  EXPECT_NONFATAL_FAILURE(check_pins("other", {{"row.dat", after}}, {}, compare),
                          "is not pinned: VORIX_UPDATE_PINS=1 writes it");
}

// The sample loop on SSE4 while it lives; dispatch chooses freely again when it ends.
class OnSse4 {
 public:
  OnSse4() {
    const auto targets = hwy::SupportedAndGeneratedTargets();
    available_ = std::find(targets.begin(), targets.end(), HWY_SSE4) != targets.end();
    if (available_) hwy::SetSupportedTargetsForTest(HWY_SSE4);
  }
  ~OnSse4() { hwy::SetSupportedTargetsForTest(0); }
  OnSse4(const OnSse4&) = delete;
  OnSse4& operator=(const OnSse4&) = delete;
  bool available() const { return available_; }

 private:
  bool available_ = false;
};

#define REQUIRE_SSE4(on)                                                                     \
  do {                                                                                       \
    if (!(on).available()) {                                                                 \
      if (HWY_ARCH_X86_64) FAIL() << "the pins are taken on SSE4, which this machine lacks"; \
      GTEST_SKIP() << "the pins are taken on x86-64 with SSE4";                              \
    }                                                                                        \
  } while (false)

// The cases: every example deck, and every db-* folder of pins (its `args` holds the command line
// of vorix-db, with the deck relative to the source folder).
std::vector<std::string> vorix_cases() {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(source / "examples"))
    if (e.path().extension() == ".deck") v.push_back(e.path().stem().string());
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<std::string> db_cases() {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(pins))
    if (e.path().filename().string().rfind("db-", 0) == 0) v.push_back(e.path().filename());
  std::sort(v.begin(), v.end());
  return v;
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
  std::string n = info.param;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

class PinnedVorix : public testing::TestWithParam<std::string> {};

TEST_P(PinnedVorix, ConsoleAndFiles) {
  const OnSse4 on;
  REQUIRE_SSE4(on);
  const std::string name = GetParam();
  const fs::path dir = scratch("pinned");
  const std::string deck = read_file(source / "examples" / (name + ".deck"));

  const auto r = testing_util::run_in_process(deck, dir, pinned_seed, pinned_clock);
  ASSERT_EQ(r.status, 0) << r.err;

  std::vector<Output> outputs = {{"console.txt", r.out}, {"stderr.txt", r.err}};
  std::vector<fs::path> whole;
  for (const char* f : {"NEW_aero_coefs.dat", "MN_aero_coefs.dat", "convergence.dat"})
    outputs.push_back({f, read_file(dir / f)});
  for (const char* f : {"visible_points.dat", "hidden_points.dat"}) {
    outputs.push_back({std::string(f) + ".digest", digest(dir / f)});
    whole.push_back(dir / f);
  }
  check_pins(name, outputs, whole);
}

INSTANTIATE_TEST_SUITE_P(Examples, PinnedVorix, testing::ValuesIn(vorix_cases()), test_name);

// vorix-db in process on the command-line words `args` (a database or trim; a deck under examples/
// named relative to the source folder), its table written to `table`: in process, so that the
// forced instruction set holds for its workers too. Returns the status; messages go to `err`.
int run_db(const std::string& args, const fs::path& table, std::ostream& err) {
  std::vector<std::string> words = {"vorix-db"};
  std::istringstream in(args);
  for (std::string w; in >> w;)
    words.push_back(w.rfind("examples/", 0) == 0 ? (source / w).string() : w);
  for (const char* w : {"--quiet", "-o"}) words.emplace_back(w);
  words.push_back(table.string());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return db::main_program(static_cast<int>(words.size()), argv.data(), err);
}

class PinnedDb : public testing::TestWithParam<std::string> {};

TEST_P(PinnedDb, Table) {
  const OnSse4 on;
  REQUIRE_SSE4(on);
  const std::string name = GetParam();
  const fs::path table = scratch("pinned-db") / "table.csv";
  std::ostringstream err;
  ASSERT_EQ(run_db(read_file(pins / name / "args"), table, err), 0) << err.str();
  check_pins(name, {{"table.csv", read_file(table)}, {"stderr.txt", err.str()}}, {});
}

INSTANTIATE_TEST_SUITE_P(Grids, PinnedDb, testing::ValuesIn(db_cases()), test_name);

// Every folder of pins belongs to a case: pins of a removed example do not linger.
TEST(PinnedCases, EveryFolderHasItsCase) {
  const auto decks = vorix_cases();
  for (const auto& e : fs::directory_iterator(pins)) {
    const std::string n = e.path().filename();
    if (n.rfind("db-", 0) == 0)
      EXPECT_TRUE(fs::exists(e.path() / "args")) << e.path() << " has no args";
    else
      EXPECT_NE(std::find(decks.begin(), decks.end(), n), decks.end())
          << e.path() << " pins no example deck (examples/" << n << ".deck)";
  }
}

// The README's examples of vorix-db and its output ("$ vorix-db ARGS | FILTER" and the lines after
// it in a text block) show what vorix-db writes now, on the pinned instruction set (the README
// says which), the filter run by the shell on its table.
TEST(PinnedReadme, ExamplesShowWhatTheProgramWrites) {
  const OnSse4 on;
  REQUIRE_SSE4(on);
  const auto lines = lines_of(read_file(source / "README.md"));
  const std::string prompt = "$ vorix-db ";
  int examples = 0;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != "```text" || lines[i + 1].rfind(prompt, 0) != 0) continue;
    const std::string cmd = lines[i + 1].substr(prompt.size());
    std::string want;
    std::size_t j = i + 2;
    for (; j < lines.size() && lines[j] != "```"; ++j) want += lines[j] + "\n";
    const std::size_t bar = cmd.find(" | ");
    const fs::path table = scratch("readme") / "table.csv";
    std::ostringstream err;
    ASSERT_EQ(run_db(cmd.substr(0, bar), table, err), 0) << lines[i + 1] << ": " << err.str();
    const std::string got = bar == std::string::npos
                                ? read_file(table)
                                : command_output(cmd.substr(bar + 3) + " < " + quoted(table));
    EXPECT_EQ(got, want) << "README.md line " << i + 2 << ": " << lines[i + 1];
    ++examples;
    i = j;
  }
  EXPECT_GE(examples, 1) << "no example of vorix-db found in README.md";
}

}  // namespace
