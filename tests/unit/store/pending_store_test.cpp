/*
 * Exercises the on-disk pending queue under data_dir/pending, where each item is an id.wav file
 * with an id.json metadata document beside it. Every command takes the data directory and a clock,
 * so the fixture's FakeClock fixes the ids and timestamps. pending_save returns the new id,
 * pending_list returns a JSON array built from the metadata files, and the mark, bump, update and
 * discard commands rewrite or remove one item's files by id. The tests check the id format and
 * uniqueness, file modes, which files a listing skips, error texts, and that concurrent saves and
 * bumps lose no update.
 */
#include "store/pending_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "store_fixture.h"

namespace vernel::store {
namespace {

using namespace std::chrono_literals;
using store_test::NEW_YEAR_NS;
using store_test::repeat;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// This builds WAV payload bytes. The default fill of 7 is what MarkCachedAndUpdates compares the
// file against.
std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t fill = 7) { return std::vector<std::uint8_t>(n, fill); }

class PendingStore : public store_test::StoreTest {
 protected:
  fs::path pending() const { return data_dir / "pending"; }

  // The helpers record a failure with EXPECT rather than stopping, and return an empty id or a
  // null JSON value so the test can go on.
  std::string save(std::size_t size = 100, const char* style = "clean") {
    auto id = pending_save(data_dir, clock, bytes(size), style);
    EXPECT_TRUE(id) << id.error();
    return id ? *id : std::string();
  }
  Json list() {
    auto l = pending_list(data_dir, clock);
    EXPECT_TRUE(l) << l.error();
    return l ? *l : Json();
  }
  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    for (const auto& item : list()) ids.push_back(item["id"].get<std::string>());
    return ids;
  }
  // Parses the item's metadata straight from disk without the store's reader, so tests see exactly
  // what was written.
  Json meta(const std::string& id) { return Json::parse(read(pending() / (id + ".json"))); }
  // A metadata document as another version of the program may have left it.
  void put_meta(const std::string& name, const std::string& text) { write(pending() / name, text); }
  // Builds a minimal document with the four required members. Any extra text must begin with a
  // comma.
  static std::string doc(const std::string& id, std::int64_t created_at, const std::string& extra = "") {
    return R"({"id":")" + id + R"(","style":"clean","created_at":)" + std::to_string(created_at) +
           R"(,"retry_count":0)" + extra + "}";
  }
};

// Going by this table, an id is one or more ASCII digits, one hyphen and exactly nine ASCII
// digits, with nothing before or after. Path parts, file extensions, white space and full-width
// digits are all refused.
TEST(PendingIds, AcceptsOnlyTheGeneratedForm) {
  struct Case {
    const char* id;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"1704067200123-123456789", true},
      {"0-000000000", true},
      {"1-000000005", true},
      {"", false},
      {"../x", false},
      {"../1-123456789", false},
      {"1-12345678", false},    // eight digits
      {"1-1234567890", false},  // ten digits
      {"１-１２３４５６７８９", false},  // full-width digits
      {"1-12345678９", false},
      {"1704067200123-123456789.json", false},
      {"1704067200123-123456789.wav", false},
      {"-123456789", false},
      {"1-", false},
      {"1--12345678", false},
      {"a-123456789", false},
      {"1-12345678a", false},
      {" 1-123456789", false},
      {"1-123456789\n", false},
      {"1-123456789-1", false},
      {"recording.live", false},
  };
  // PrintToString shows the id escaped, so cases with a newline or full-width digits stay readable
  // in a failure message.
  for (const auto& c : cases) EXPECT_EQ(is_pending_id(c.id), c.accepted) << testing::PrintToString(std::string(c.id));
}

// The id is the time in whole milliseconds, a hyphen, and the nanoseconds within the second padded
// to nine digits. For 1704067200123456789 ns that gives 1704067200123 and 123456789. Negative
// times clamp to zero.
TEST(PendingIds, MadeFromMillisecondsAndNanosecondsOfTheSecond) {
  EXPECT_EQ(pending_id_from_ns(NEW_YEAR_NS), "1704067200123-123456789");
  EXPECT_EQ(pending_id_from_ns(1'704'067'200'000'000'005), "1704067200000-000000005");
  EXPECT_EQ(pending_id_from_ns(0), "0-000000000");
  EXPECT_EQ(pending_id_from_ns(-1), "0-000000000");
}

TEST_F(PendingStore, SaveWritesTheWavAndAPrivateMetadataFile) {
  // With the umask cleared, the 0600 and 0700 modes below must come from the store itself, not
  // from the process default.
  store_test::Umask open_umask(0);
  clock.set_wall(std::chrono::nanoseconds(NEW_YEAR_NS));
  auto wav = bytes(100, 0x2A);
  auto id = pending_save(data_dir, clock, wav, "clean");
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, "1704067200123-123456789");
  EXPECT_EQ(read(pending() / (*id + ".wav")), std::string(100, '\x2A'));
  // A new item is written with status "pending", created_at in milliseconds, and null for
  // duration_seconds and target_window.
  EXPECT_EQ(read(pending() / (*id + ".json")),
            "{\n  \"id\": \"1704067200123-123456789\",\n  \"style\": \"clean\",\n  \"created_at\": 1704067200123,\n"
            "  \"retry_count\": 0,\n  \"last_tried_at\": null,\n  \"last_error\": null,\n  \"wav_bytes\": 100,\n"
            "  \"status\": \"pending\",\n  \"duration_seconds\": null,\n  \"target_window\": null\n}");
  EXPECT_EQ(mode_of(pending() / (*id + ".wav")), 0600u);
  EXPECT_EQ(mode_of(pending() / (*id + ".json")), 0600u);
  EXPECT_EQ(mode_of(pending()), 0700u);
  // Only the two item files remain, so no temporary file is left behind by the write.
  EXPECT_EQ(names_in(pending()), (std::vector<std::string>{*id + ".json", *id + ".wav"}));
}

// The fake clock does not move between saves, so each later save raises the nanosecond part by
// one: ...789, then ...790, then ...791.
TEST_F(PendingStore, SavesInTheSameNanosecondGetTheirOwnIds) {
  const auto a = save(10);
  const auto b = save(20);
  const auto c = save(30);
  EXPECT_EQ(a, "1704067200123-123456789");
  EXPECT_EQ(b, "1704067200123-123456790");
  EXPECT_EQ(c, "1704067200123-123456791");
  EXPECT_EQ(read(pending() / (a + ".wav")).size(), 10u);
  EXPECT_EQ(read(pending() / (b + ".wav")).size(), 20u);
  EXPECT_EQ(list().size(), 3u);
}

// A wall clock before 1970 gives time zero. A second save still moves on to 0-000000001 rather
// than repeating the first id.
TEST_F(PendingStore, AClockBefore1970StillGivesDistinctIdsOfTheAcceptedForm) {
  clock.set_wall(-5s);
  const auto a = save();
  const auto b = save();
  EXPECT_EQ(a, "0-000000000");
  EXPECT_EQ(b, "0-000000001");
  EXPECT_TRUE(is_pending_id(b));
  EXPECT_EQ(meta(a)["created_at"], 0);
  // A discarded id is not handed out again in the same run, so a late
  // discard of it cannot hit a newer item.
  ASSERT_TRUE(pending_discard(data_dir, clock, a));
  // Here a was the 0-000000000 id, yet the new save goes on to ...002.
  const auto c = save();
  EXPECT_EQ(c, "0-000000002");
}

TEST_F(PendingStore, AnIdWhoseFilesAreAlreadyThereIsSkipped) {
  // Files left by an earlier run at the time the clock gives now.
  put_meta("1704067200123-123456789.json", doc("1704067200123-123456789", 1));
  write(pending() / "1704067200123-123456790.wav", "old");
  EXPECT_EQ(save(), "1704067200123-123456791");
  EXPECT_EQ(read(pending() / "1704067200123-123456790.wav"), "old");
}

TEST_F(PendingStore, TheNanosecondPartKeepsItsLeadingZeros) {
  clock.set_wall(std::chrono::nanoseconds(1'704'067'200'000'000'005));
  EXPECT_EQ(save(), "1704067200000-000000005");
}

// With the clock standing still, created_at is the clock's time in milliseconds, 1704067200123.
TEST_F(PendingStore, CreatedAtIsReadAfterTheWavIsWritten) {
  const auto id = save();
  EXPECT_EQ(meta(id)["created_at"], 1704067200123);
}

// A missing pending folder, and a folder holding only a file that is not an item, both list as an
// empty array.
TEST_F(PendingStore, EmptyFoldersListAsEmpty) {
  EXPECT_EQ(list(), Json::array());
  write(pending() / "recording.live", "LIVE");
  EXPECT_EQ(list(), Json::array());
}

// Items are ordered by created_at, not by file name. The hand-written item 5-000000000 would sort
// after the saved ids by name, but its created_at of -5 puts it first.
TEST_F(PendingStore, ListsOldestFirstWithMembersInFieldOrder) {
  const auto a = save(1);
  clock.advance(1ms);
  const auto b = save(2);
  clock.advance(1ms);
  const auto c = save(3);
  put_meta("5-000000000.json", doc("5-000000000", -5));
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"5-000000000", a, b, c}));

  // list()[1] is a. Its members come out in a fixed order, with unset optional members written as
  // null.
  const auto first = list()[1];
  std::vector<std::string> keys;
  for (const auto& [k, _] : first.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "style", "created_at", "retry_count", "last_tried_at", "last_error",
                                            "wav_bytes", "status", "duration_seconds", "target_window"}));
  EXPECT_EQ(first["wav_bytes"], 1);
  EXPECT_EQ(first["status"], "pending");
}

// In a listing, wav_bytes is the size of the .wav file on disk, or zero when that file is missing,
// whatever the metadata says.
TEST_F(PendingStore, WavBytesComeFromTheWavFile) {
  put_meta("7-000000000.json", doc("7-000000000", 1, R"(,"wav_bytes":999)"));
  write(pending() / "8-000000000.wav", "12345");
  put_meta("8-000000000.json", doc("8-000000000", 2, R"(,"wav_bytes":999)"));
  auto l = list();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0]["wav_bytes"], 0);  // no WAV file
  EXPECT_EQ(l[1]["wav_bytes"], 5);
}

// Each of these is left out of the listing without failing it: bad JSON, a missing required
// member, a duplicate key, trailing text, an upper-case extension, a document whose id differs
// from its file name, a name that is not an id, a hidden temporary, and a folder named like a
// metadata file.
TEST_F(PendingStore, UnreadableOrUntrustedMetadataIsLeftOutQuietly) {
  const auto good = save();
  put_meta("1-000000001.json", "{ not json");
  put_meta("1-000000002.json", R"({"id":"1-000000002","created_at":1,"retry_count":0})");  // no style
  put_meta("1-000000003.json", R"({"id":"1-000000003","style":"a","style":"b","created_at":1,"retry_count":0})");
  put_meta("1-000000004.json", doc("1-000000004", 1) + " trailing");
  put_meta("1-000000005.JSON", doc("1-000000005", 1));
  put_meta("1-000000006.json", doc("1-000000099", 1));  // names another item
  put_meta("notes.json", doc("notes", 1));              // a name no command accepts
  put_meta(".1-000000007.json.tmp-abc123", doc("1-000000007", 1));
  fs::create_directories(pending() / "1-000000008.json");
  EXPECT_EQ(listed_ids(), std::vector<std::string>{good});
}

TEST_F(PendingStore, LoadGivesTheWavBytes) {
  const auto id = save(64);
  auto wav = pending_load(data_dir, clock, id);
  ASSERT_TRUE(wav) << wav.error();
  EXPECT_EQ(*wav, bytes(64));
}

// An id of the wrong form is refused with "no such pending item". A well-formed id that has
// metadata but no .wav file gives the system's error text, and such an item lists with wav_bytes
// zero.
TEST_F(PendingStore, LoadErrors) {
  auto abc = pending_load(data_dir, clock, "abc");
  ASSERT_FALSE(abc);
  EXPECT_EQ(abc.error(), "load wav abc: no such pending item");

  put_meta("9-000000000.json", doc("9-000000000", 1));
  auto missing = pending_load(data_dir, clock, "9-000000000");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "load wav 9-000000000: No such file or directory");
  EXPECT_EQ(list()[0]["wav_bytes"], 0);
}

// The stored error is cut at 120 code points, not 120 bytes. 130 Cyrillic letters keep 120
// letters, which is 240 bytes, and 121 emoji keep 120.
TEST_F(PendingStore, BumpRetryCountsAndCutsTheErrorAtOneHundredTwentyCodePoints) {
  struct Case {
    const char* name;
    std::string error;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"ascii_200", repeat("x", 200), repeat("x", 120)},
      {"ascii_120", repeat("y", 120), repeat("y", 120)},
      {"cyrillic_130", repeat("д", 130), repeat("д", 120)},
      {"emoji_121", repeat("🎙", 121), repeat("🎙", 120)},
      {"short", "TypeError: Failed to fetch", "TypeError: Failed to fetch"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    // Each case uses a fresh item, so every bump starts from retry_count zero and ends at one.
    const auto id = save();
    ASSERT_TRUE(pending_bump_retry(data_dir, clock, id, c.error)) << c.name;
    EXPECT_EQ(meta(id)["last_error"], c.stored) << c.name;
    EXPECT_EQ(meta(id)["retry_count"], 1) << c.name;
  }
  // 120 Cyrillic letters are 240 bytes.
  EXPECT_EQ(repeat("д", 120).size(), 240u);
}

// Each bump replaces last_error and last_tried_at with the latest values. After three one-second
// steps, last_tried_at is 1704067200123 + 3000 = 1704067203123.
TEST_F(PendingStore, ThreeBumpsKeepTheLastTextAndTime) {
  const auto id = save();
  ASSERT_TRUE(pending_mark_cached(data_dir, clock, id));
  for (int i = 1; i <= 3; ++i) {
    clock.advance(1s);
    ASSERT_TRUE(pending_bump_retry(data_dir, clock, id, "error " + std::to_string(i)));
  }
  const auto m = meta(id);
  EXPECT_EQ(m["retry_count"], 3);
  EXPECT_EQ(m["last_error"], "error 3");
  EXPECT_EQ(m["last_tried_at"], 1704067203123);
  EXPECT_EQ(m["status"], "cached");  // unchanged by a bump
  EXPECT_EQ(m["created_at"], 1704067200123);
}

// retry_count stops at 4294967295 instead of wrapping to zero.
TEST_F(PendingStore, RetryCountStopsAtItsLargestValue) {
  put_meta("3-000000000.json", R"({"id":"3-000000000","style":"clean","created_at":1,"retry_count":4294967295})");
  ASSERT_TRUE(pending_bump_retry(data_dir, clock, "3-000000000", "e"));
  EXPECT_EQ(meta("3-000000000")["retry_count"], 4294967295u);
}

// With the clock before 1970, last_tried_at is stored as zero, not as a negative number.
TEST_F(PendingStore, BumpBeforeA1970ClockStoresZero) {
  const auto id = save();
  clock.set_wall(-1s);
  ASSERT_TRUE(pending_bump_retry(data_dir, clock, id, "e"));
  EXPECT_EQ(meta(id)["last_tried_at"], 0);
}

TEST_F(PendingStore, MarkCachedAndUpdates) {
  const auto id = save(100);
  ASSERT_TRUE(pending_mark_cached(data_dir, clock, id));
  EXPECT_EQ(meta(id)["status"], "cached");

  // The indented document keeps the ".0" of 12.0, and the empty window string is stored as given.
  ASSERT_TRUE(pending_update_initial_meta(data_dir, clock, id, 12.0, ""));
  EXPECT_NE(read(pending() / (id + ".json")).find("\"duration_seconds\": 12.0,"), std::string::npos);
  EXPECT_EQ(meta(id)["target_window"], "");

  // Every stage update sets failed_stage. A transcript passed as nullopt leaves the stored one in
  // place, so "raw" survives the second call.
  ASSERT_TRUE(pending_update_stage(data_dir, clock, id, "transcribe", std::string("raw"), std::nullopt));
  ASSERT_TRUE(pending_update_stage(data_dir, clock, id, "normalize", std::nullopt, std::string("norm")));
  const auto m = meta(id);
  EXPECT_EQ(m["failed_stage"], "normalize");
  EXPECT_EQ(m["raw_transcript"], "raw");  // kept when not given
  EXPECT_EQ(m["normalized_text"], "norm");
  std::vector<std::string> keys;
  for (const auto& [k, _] : m.items()) keys.push_back(k);
  // The four optional members come after target_window, the tenth member, in this fixed order.
  EXPECT_EQ(std::vector<std::string>(keys.begin() + 9, keys.end()),
            (std::vector<std::string>{"target_window", "raw_transcript", "normalized_text", "failed_stage"}));
  EXPECT_EQ(m["wav_bytes"], 100);
  EXPECT_EQ(read(pending() / (id + ".wav")), std::string(100, '\x07'));
}

// A hand-written document with members out of order and an unknown "note" is rewritten by the
// first change. The result is in canonical order, without the unknown member, and keeps the stored
// wav_bytes of 50 even though no .wav file exists.
TEST_F(PendingStore, AnUnknownKeyIsGoneAfterTheFirstChange) {
  put_meta("4-000000000.json", R"({"note":"x","retry_count":1,"created_at":2,"style":"brief","id":"4-000000000",)"
                               R"("wav_bytes":50})");
  ASSERT_TRUE(pending_mark_cached(data_dir, clock, "4-000000000"));
  EXPECT_EQ(read(pending() / "4-000000000.json"),
            "{\n  \"id\": \"4-000000000\",\n  \"style\": \"brief\",\n  \"created_at\": 2,\n  \"retry_count\": 1,\n"
            "  \"last_tried_at\": null,\n  \"last_error\": null,\n  \"wav_bytes\": 50,\n  \"status\": \"cached\",\n"
            "  \"duration_seconds\": null,\n  \"target_window\": null\n}");
}

// For each failure, every change command returns the same error and leaves an existing metadata
// file exactly as it was, byte for byte.
TEST_F(PendingStore, ChangeErrorsLeaveTheFileAsItWas) {
  struct Case {
    const char* name;
    std::string id;
    std::string file;  // the metadata document, or empty for none
    std::string error;
  };
  const std::vector<Case> cases = {
      {"not_an_id", "../x", "", "read meta: no such pending item"},
      {"no_file", "5-000000000", "", "read meta: No such file or directory"},
      {"missing_field", "5-000000001", R"({"id":"5-000000001","created_at":1,"retry_count":0})", "missing field `style`"},
      {"another_item", "5-000000002", doc("5-000000003", 1), "read meta: the metadata names another item `5-000000003`"},
  };
  for (const auto& c : cases) {
    if (!c.file.empty()) put_meta(c.id + ".json", c.file);
    // The initializer list runs all four commands before the loop begins, and each one sees the
    // same failing state.
    for (auto r : {pending_mark_cached(data_dir, clock, c.id), pending_bump_retry(data_dir, clock, c.id, "e"),
                   pending_update_stage(data_dir, clock, c.id, "s", std::nullopt, std::nullopt),
                   pending_update_initial_meta(data_dir, clock, c.id, 1.0, "w")}) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
    if (!c.file.empty()) {
      EXPECT_EQ(read(pending() / (c.id + ".json")), c.file) << c.name;
    }
  }
  // The refused "../x" id must not lead any command to create a file beside the pending folder.
  EXPECT_FALSE(fs::exists(data_dir / "x.json"));
}

// Discarding an id that is already gone still succeeds. An id of the wrong form also succeeds, and
// the files of the same name in data_dir stay untouched.
TEST_F(PendingStore, DiscardRemovesBothFilesAndNothingElse) {
  const auto keep = save();
  const auto gone = save();
  ASSERT_TRUE(pending_discard(data_dir, clock, gone));
  EXPECT_EQ(names_in(pending()), (std::vector<std::string>{keep + ".json", keep + ".wav"}));
  EXPECT_TRUE(pending_discard(data_dir, clock, gone));  // already gone

  write(data_dir / "x.wav", "mine");
  write(data_dir / "x.json", "mine");
  EXPECT_TRUE(pending_discard(data_dir, clock, "../x"));
  EXPECT_EQ(read(data_dir / "x.wav"), "mine");
  EXPECT_EQ(read(data_dir / "x.json"), "mine");
}

// When pending is a regular file, every command fails while creating the folder, with the system's
// error text, whatever id it was given.
TEST_F(PendingStore, AFileInPlaceOfTheFolderFailsEveryCommand) {
  write(pending(), "not a folder");
  const std::string error = "create pending dir: Not a directory";
  EXPECT_EQ(pending_save(data_dir, clock, bytes(4), "clean").error(), error);
  EXPECT_EQ(pending_list(data_dir, clock).error(), error);
  EXPECT_EQ(pending_load(data_dir, clock, "1-000000000").error(), error);
  EXPECT_EQ(pending_discard(data_dir, clock, "1-000000000").error(), error);
  EXPECT_EQ(pending_mark_cached(data_dir, clock, "1-000000000").error(), error);
}

// First, twenty saves from four threads against a still clock must all list, so no two share an
// id. Then twenty bumps of one item from four threads must all be counted, so no read-modify-write
// of its metadata overwrites another.
TEST_F(PendingStore, ConcurrentSavesAndBumpsLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kEach = 5;
  std::vector<std::thread> threads;
  std::vector<std::vector<std::string>> ids(kThreads);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto id = pending_save(data_dir, clock, bytes(16), "clean");  // the clock stands still
        if (id) ids[t].push_back(*id);
      }
    });
  for (auto& th : threads) th.join();
  threads.clear();
  EXPECT_EQ(list().size(), static_cast<std::size_t>(kThreads * kEach));

  // ids[0][0] exists only if thread 0's first save succeeded, which the listing count above
  // implies.
  const auto target = ids[0][0];
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(pending_bump_retry(data_dir, clock, target, "e"));
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(meta(target)["retry_count"], kThreads * kEach);
}

}  // namespace
}  // namespace vernel::store
