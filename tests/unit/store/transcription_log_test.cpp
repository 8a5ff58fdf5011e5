/*
 * append_transcription_log adds one entry and a newline to transcription-log.jsonl in the data
 * directory, then keeps only the last 500 lines and rewrites their breaks as "\n". It returns
 * nothing, so the tests judge it only by the file: its mode, its trimmed contents, and what is
 * left when the folder or the file is unusable.
 */
#include "store/transcription_log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "store/text_lines.h"
#include "store_fixture.h"

namespace vernel::store {
namespace {

namespace fs = std::filesystem;

std::string numbered_lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "line " + std::to_string(i) + "\n";
  return out;
}

class TranscriptionLog : public store_test::StoreTest {
 protected:
  // The data directory exists in every test here. WithoutADataDirectoryNothingIsWritten points at
  // a subfolder of it instead.
  void SetUp() override {
    StoreTest::SetUp();
    fs::create_directories(data_dir);
  }
  fs::path file() const { return data_dir / "transcription-log.jsonl"; }
  void log(std::string_view entry) { append_transcription_log(data_dir, clock, entry); }
};

TEST_F(TranscriptionLog, FirstEventMakesAPrivateFile) {
  log(R"({"event":"final"})");
  EXPECT_EQ(read(file()), "{\"event\":\"final\"}\n");
  EXPECT_EQ(mode_of(file()), 0600u);
}

TEST_F(TranscriptionLog, KeepsTheLastFiveHundredLines) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"five_hundred_plus_one", numbered_lines(1, 500), numbered_lines(2, 500) + "new\n"},
      {"four_hundred_ninety_nine_plus_one", numbered_lines(1, 499), numbered_lines(1, 499) + "new\n"},
      {"far_over", numbered_lines(1, 700), numbered_lines(202, 700) + "new\n"},
      {"crlf_becomes_lf", "a\r\nb\r\n", "a\nb\nnew\n"},
      {"empty_line_counts", "a\n\nb\n", "a\n\nb\nnew\n"},
      {"no_final_break", "a\nb", "a\nb\nnew\n"},
      {"line_not_utf8_is_kept", "a\n\xFF\xFE\nb\n", "a\n\xFF\xFE\nb\nnew\n"},
  };
  for (const auto& c : cases) {
    write(file(), c.before);
    log("new");
    EXPECT_EQ(read(file()), c.after) << c.name;
  }
}

TEST_F(TranscriptionLog, EmptyLinesCountTowardsTheLimit) {
  // The empty lines count like any others, so the first of them is the one that drops.
  write(file(), std::string(499, '\n') + "x\n");  // 500 lines, 499 of them empty
  log("new");
  EXPECT_EQ(read(file()), std::string(498, '\n') + "x\nnew\n");
}

// Each entry is written as given plus one "\n", so an empty entry still adds a line. Line breaks
// inside an entry are not counted until a later call reads the file.
TEST_F(TranscriptionLog, EntriesAreOpaque) {
  log("two\nlines");
  log("");
  EXPECT_EQ(read(file()), "two\nlines\n\n");
  write(file(), numbered_lines(1, 498));
  log("a\nb");  // one line in its own call: 499
  log("c");     // now counted as two: 501, the first drops
  EXPECT_EQ(read(file()), numbered_lines(2, 498) + "a\nb\nc\n");
}

TEST_F(TranscriptionLog, WithoutADataDirectoryNothingIsWritten) {
  const auto missing = data_dir / "absent";
  // The call must not create the missing directory, nor write the log in it.
  append_transcription_log(missing, clock, "x");
  EXPECT_FALSE(fs::exists(missing));
}

// The folder in place of the log is neither removed nor replaced, and nothing else, such as a
// temporary file, is left beside it.
TEST_F(TranscriptionLog, AFolderInThePlaceOfTheFileIsLeftAlone) {
  fs::create_directories(file());
  log("x");
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_EQ(names_in(data_dir), std::vector<std::string>{"transcription-log.jsonl"});
}

// Forty calls from four threads must leave forty lines, so no append or trim overwrites another.
TEST_F(TranscriptionLog, ConcurrentCallsLoseNoLine) {
  constexpr int kThreads = 4;
  constexpr int kEach = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) log(std::to_string(t) + "/" + std::to_string(i));
    });
  for (auto& th : threads) th.join();
  const auto text = read(file());
  EXPECT_EQ(split_lines(text).size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace vernel::store
