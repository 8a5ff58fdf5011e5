/*
 * Drives history_append, history_list, history_delete and history_clear against
 * history/history.jsonl under the fixture's data directory and its injected clock. Each append
 * writes one line with sorted keys. It then trims the file to the last 200 lines and to entries no
 * older than HISTORY_MAX_AGE_MS before the clock, keeping JSON lines it cannot date. List returns
 * the readable entries, last line first, in field order. Delete rewrites the file without the
 * lines of one id, and each failure is a text naming the step that failed.
 */
#include "store/history_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "store/text_lines.h"
#include "store_fixture.h"

namespace vernel::store {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr std::int64_t NOW_MS = 1'704'067'200'123;  // the fixture's clock
// An entry at exactly CUTOFF survives a trim, and one at CUTOFF - 1 is dropped.
constexpr std::int64_t CUTOFF = NOW_MS - HISTORY_MAX_AGE_MS;

HistoryEntry entry(const std::string& id, std::int64_t created_at = NOW_MS) {
  return HistoryEntry{id, created_at, 3, "clean", "raw " + id, "Clean " + id, "delivered", "live", ""};
}

// A line as the store writes it after a trim.
std::string stored_line(const std::string& id, std::int64_t created_at) {
  // Keys are sorted and the texts follow entry(), so a line seeded here compares equal to the same
  // entry after a trim rewrites it.
  return R"({"created_at":)" + std::to_string(created_at) + R"(,"device_label":"","duration_sec":3.0,"id":")" + id +
         R"(","source":"live","status":"delivered","style":"clean","text_clean":"Clean )" + id + R"(","text_raw":"raw )" +
         id + R"("})";
}

class HistoryStore : public store_test::StoreTest {
 protected:
  fs::path file() const { return data_dir / "history" / "history.jsonl"; }

  void append(const HistoryEntry& e) {
    auto r = history_append(data_dir, clock, e);
    ASSERT_TRUE(r) << r.error();
  }
  // A failed list is reported through EXPECT and yields no ids, so the caller's comparison fails
  // as well.
  std::vector<std::string> listed_ids() {
    auto l = history_list(data_dir, clock);
    EXPECT_TRUE(l) << l.error();
    std::vector<std::string> ids;
    if (l)
      for (const auto& e : *l) ids.push_back(e["id"].get<std::string>());
    return ids;
  }
  std::vector<std::string> lines() {
    const std::string text = read(file());
    std::vector<std::string> out;
    for (auto l : split_lines(text)) out.emplace_back(l);
    return out;
  }
  // Writes raw text straight to the file to seed lines the store itself would never write.
  void put(const std::string& text) { write(file(), text); }
};

TEST_F(HistoryStore, AppendWritesOneSortedLineAndListShowsFieldOrder) {
  // With the umask cleared, the 0600 and 0700 modes can only come from the modes the store itself
  // requests.
  store_test::Umask open_umask(0);
  HistoryEntry e{"1-000000001", NOW_MS, 0, "clean", "сырой \"текст\"", "Чистый 🎤", "delivered", "live", ""};
  append(e);
  EXPECT_EQ(read(file()),
            R"({"created_at":1704067200123,"device_label":"","duration_sec":0.0,"id":"1-000000001","source":"live",)"
            R"("status":"delivered","style":"clean","text_clean":"Чистый 🎤","text_raw":"сырой \"текст\""})"
            "\n");
  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_EQ(mode_of(data_dir / "history"), 0700u);

  auto l = history_list(data_dir, clock);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->dump(),
            R"([{"id":"1-000000001","created_at":1704067200123,"duration_sec":0.0,"style":"clean",)"
            R"("text_raw":"сырой \"текст\"","text_clean":"Чистый 🎤","status":"delivered","source":"live",)"
            R"("device_label":""}])");
}

// The order follows the file, last line first, not created_at.
TEST_F(HistoryStore, ListsTheLastLineFirstWhateverTheTimes) {
  append(entry("a", NOW_MS));
  append(entry("b", NOW_MS - 10));
  append(entry("c", NOW_MS - 5));
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"c", "b", "a"}));
}

// 200 lines plus the new one make 201, so the trim drops e0 and the oldest line left is e1 at
// NOW_MS - 999.
TEST_F(HistoryStore, TrimKeepsTheLastTwoHundred) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += stored_line("e" + std::to_string(i), NOW_MS - 1000 + i) + "\n";
  put(text);
  append(entry("new"));
  const auto l = lines();
  ASSERT_EQ(l.size(), 200u);
  EXPECT_EQ(l.front(), stored_line("e1", NOW_MS - 999));
  EXPECT_EQ(l.back(), stored_line("new", NOW_MS));
}

TEST_F(HistoryStore, TrimDropsWhatIsOlderThanNinetyDays) {
  put(stored_line("at_cutoff", CUTOFF) + "\n" + stored_line("before_cutoff", CUTOFF - 1) + "\n");
  append(entry("new"));
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"new", "at_cutoff"}));
}

// The trim runs after the new line is written, so an entry older than the cutoff removes itself
// and leaves an empty file.
TEST_F(HistoryStore, AnOldEntryIsRemovedByItsOwnAppend) {
  append(entry("old", CUTOFF - 1));
  EXPECT_EQ(read(file()), "");
  EXPECT_TRUE(listed_ids().empty());
}

TEST_F(HistoryStore, TheCutoffFollowsTheInjectedClock) {
  put(stored_line("a", NOW_MS) + "\n");
  // Advancing the clock by the maximum age plus 1 ms puts the cutoff at NOW_MS + 1, so a at NOW_MS
  // is dropped.
  clock.advance(std::chrono::milliseconds(HISTORY_MAX_AGE_MS) + 1ms);
  append(entry("b", NOW_MS + HISTORY_MAX_AGE_MS + 1));
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"b"});
}

TEST_F(HistoryStore, AClockBefore1970CutsAtMinusNinetyDays) {
  // The clock reads -1000 ms here. Keeping -HISTORY_MAX_AGE_MS while dropping the value one below
  // it holds only if the cutoff is exactly -HISTORY_MAX_AGE_MS, so the trim measures from 0.
  clock.set_wall(-1s);
  put(stored_line("kept", -HISTORY_MAX_AGE_MS) + "\n" + stored_line("dropped", -HISTORY_MAX_AGE_MS - 1) + "\n");
  append(entry("new", 0));
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"new", "kept"}));
}

TEST_F(HistoryStore, TrimRetainsValuesItCannotDateAndRewritesThemSorted) {
  put("not json\n"
      "   \n"
      "\u00A0\n"
      R"({"id":"text_time","created_at":"1","style":"s"})" "\n"
      R"({"id":"exp_time","created_at":1e3})" "\n"
      R"({"id":"huge_time","created_at":9223372036854775808})" "\n"
      "[1, 2]\n"
      "{}\n"
      "null\n"
      R"({"z":1,"a":{"y":2,"b":3}})" "\r\n");
  append(entry("new"));
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         R"({"created_at":"1","id":"text_time","style":"s"})",
                         R"({"created_at":1000.0,"id":"exp_time"})",
                         R"({"created_at":9223372036854775808,"id":"huge_time"})",
                         "[1,2]",
                         "{}",
                         "null",
                         R"({"a":{"b":3,"y":2},"z":1})",
                         stored_line("new", NOW_MS),
                     }));
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"new"});
}

TEST_F(HistoryStore, ListReadsArraysAndRefusesRepeatedKeys) {
  // Only the array line lists. The repeated style key and the fractional created_at each hide
  // their line, and the blank line is skipped.
  put(R"(["arr",1,2.5,"clean","r","c","delivered","retry"])" "\n"
      R"({"id":"twice","created_at":1,"duration_sec":1,"style":"a","style":"b","text_raw":"","text_clean":"","status":"d","source":"l"})" "\n"
      R"({"id":"frac","created_at":1.7e12,"duration_sec":1,"style":"a","text_raw":"","text_clean":"","status":"d","source":"l"})" "\n"
      "\n");
  auto l = history_list(data_dir, clock);
  ASSERT_TRUE(l);
  ASSERT_EQ(l->size(), 1u);
  EXPECT_EQ((*l)[0]["id"], "arr");
  EXPECT_EQ((*l)[0]["device_label"], "");
  EXPECT_EQ((*l)[0]["duration_sec"], 2.5);
}

TEST_F(HistoryStore, DurationZeroIsStoredWithAFraction) {
  append(HistoryEntry{"z", NOW_MS, 0, "clean", "", "", "cancelled", "retry", ""});
  EXPECT_NE(read(file()).find(R"("duration_sec":0.0)"), std::string::npos);
  auto l = history_list(data_dir, clock);
  EXPECT_EQ((*l)[0]["duration_sec"], 0);
}

// Delete keeps lines it cannot parse, and the next append's trim drops them.
TEST_F(HistoryStore, ANonJsonLineSurvivesDeleteAndGoesAtTheNextAppend) {
  put(stored_line("a", NOW_MS) + "\nnot json\n" + stored_line("b", NOW_MS) + "\n");
  ASSERT_TRUE(history_delete(data_dir, clock, "a"));
  EXPECT_EQ(read(file()), "not json\n" + stored_line("b", NOW_MS) + "\n");
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"b"});
  append(entry("c"));
  EXPECT_EQ(lines(), (std::vector<std::string>{stored_line("b", NOW_MS), stored_line("c", NOW_MS)}));
}

TEST_F(HistoryStore, DeleteRemovesEveryMatchAndNormalisesLines) {
  const std::string a = R"({"id":"a","x":1})";
  const std::string b = R"({ "id" : "b" })";
  // Even a delete that matches nothing rewrites the file. CRLF becomes LF, blank lines go and a
  // final line break is added, while the text of each kept line stays as written.
  put(a + "\r\n\r\n" + b + "\n   \n" + a + "\n" + R"({"id":"A"})");
  ASSERT_TRUE(history_delete(data_dir, clock, "absent"));
  EXPECT_EQ(read(file()), a + "\n" + b + "\n" + a + "\n" + R"({"id":"A"})" "\n");  // text unchanged, blanks gone
  ASSERT_TRUE(history_delete(data_dir, clock, "a"));
  EXPECT_EQ(read(file()), b + "\n" + R"({"id":"A"})" "\n");  // both, and letter case counts
}

TEST_F(HistoryStore, DeletingTheEmptyIdRemovesLinesWithoutATextId) {
  // Lines without a string id, such as an array, an empty object, a numeric id or a bare string,
  // count as having the empty id and go along with the line whose id is empty.
  put("[1,2]\n{}\n" R"({"id":5})" "\n" R"({"id":""})" "\n\"text\"\n" + stored_line("keep", NOW_MS) + "\n");
  ASSERT_TRUE(history_delete(data_dir, clock, ""));
  EXPECT_EQ(read(file()), stored_line("keep", NOW_MS) + "\n");
}

TEST_F(HistoryStore, DeletingTheOnlyEntryLeavesALineBreak) {
  append(entry("only"));
  ASSERT_TRUE(history_delete(data_dir, clock, "only"));
  EXPECT_EQ(read(file()), "\n");
  EXPECT_TRUE(listed_ids().empty());
}

TEST_F(HistoryStore, DeleteWithoutAFileCreatesNone) {
  ASSERT_TRUE(history_delete(data_dir, clock, "x"));
  EXPECT_TRUE(fs::is_directory(data_dir / "history"));
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(HistoryStore, Clear) {
  ASSERT_TRUE(history_clear(data_dir, clock));
  EXPECT_TRUE(fs::is_directory(data_dir / "history"));
  EXPECT_FALSE(fs::exists(file()));

  append(entry("a"));
  store_test::Umask open_umask(0);
  // Clearing an existing file truncates it to empty and leaves it at 0600.
  ASSERT_TRUE(history_clear(data_dir, clock));
  EXPECT_EQ(read(file()), "");
  EXPECT_EQ(mode_of(file()), 0600u);

  fs::remove(file());
  fs::create_directories(file());
  auto r = history_clear(data_dir, clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "clear history: Is a directory");
}

TEST_F(HistoryStore, ALineThatIsNotUtf8HidesOnlyItself) {
  const std::string bad = "{\"id\":\"bad\",\"text_raw\":\"\xFF\xFE\"}";
  put(stored_line("a", NOW_MS) + "\n" + bad + "\n" + stored_line("b", NOW_MS) + "\n");
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"b", "a"}));

  ASSERT_TRUE(history_delete(data_dir, clock, "a"));
  EXPECT_EQ(read(file()), bad + "\n" + stored_line("b", NOW_MS) + "\n");  // kept byte for byte

  append(entry("c"));  // the trim goes on and drops what it cannot read
  EXPECT_EQ(lines(), (std::vector<std::string>{stored_line("b", NOW_MS), stored_line("c", NOW_MS)}));
}

TEST_F(HistoryStore, PathAndTrimErrors) {
  // A plain file where the history directory belongs makes all four calls fail with the same
  // directory-creation error.
  write(data_dir / "history", "a file");
  const std::string error = "create history dir: Not a directory";
  EXPECT_EQ(history_append(data_dir, clock, entry("a")).error(), error);
  EXPECT_EQ(history_list(data_dir, clock).error(), error);
  EXPECT_EQ(history_delete(data_dir, clock, "a").error(), error);
  EXPECT_EQ(history_clear(data_dir, clock).error(), error);

  fs::remove(data_dir / "history");
  fs::create_directories(file());
  EXPECT_EQ(history_append(data_dir, clock, entry("a")).error(), "open history for append: Is a directory");
}

// A missing file and one that cannot be read both list as no entries rather than as an error.
TEST_F(HistoryStore, AMissingOrUnreadableFileListsAsEmpty) {
  EXPECT_TRUE(listed_ids().empty());
  fs::create_directories(file());
  EXPECT_TRUE(listed_ids().empty());
}

// Each delete rewrites the whole file, so 40 ids remain only if no rewrite overlaps an append and
// drops its line. 40 stays under the 200-line trim.
TEST_F(HistoryStore, ConcurrentAppendsAndDeletesLoseNoLine) {
  constexpr int kThreads = 4;
  constexpr int kEach = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        ASSERT_TRUE(history_append(data_dir, clock, entry(std::to_string(t) + "-" + std::to_string(i))));
        ASSERT_TRUE(history_delete(data_dir, clock, "none"));
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(listed_ids().size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace vernel::store
