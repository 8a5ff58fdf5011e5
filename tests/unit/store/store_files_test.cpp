/*
 * Checks the low-level file helpers. append_synced returns nothing on success and, on failure, a
 * value naming the step that failed. read_all and file_size return expected-like results that
 * carry the system's error text, and remove_quietly accepts a file that is already gone.
 */
#include "store/store_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "store_fixture.h"

namespace vernel::store::files {
namespace {

using store_test::StoreTest;
namespace fs = std::filesystem;

class StoreFiles : public StoreTest {};

TEST_F(StoreFiles, AppendCreatesAPrivateFileAndAppends) {
  store_test::Umask open_umask(0);
  fs::create_directories(data_dir);
  const auto path = data_dir / "lines";
  // A disengaged result means success. The second append adds to the end rather than truncating
  // the file.
  EXPECT_FALSE(append_synced(path, "a\n"));
  EXPECT_FALSE(append_synced(path, "b\n"));
  EXPECT_EQ(read(path), "a\nb\n");
  EXPECT_EQ(mode_of(path), 0600u);

  // When the parent folder is missing, the failure is reported at the Open step.
  auto failed = append_synced(data_dir / "none" / "lines", "x");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->step, AppendStep::Open);
}

TEST_F(StoreFiles, ReadsAndSizes) {
  fs::create_directories(data_dir);
  // An embedded NUL byte must be neither dropped nor treated as an end, either when read back or
  // when sized.
  write(data_dir / "f", std::string("a\0b", 3));
  EXPECT_EQ(*read_all(data_dir / "f"), std::string("a\0b", 3));
  EXPECT_EQ(*files::file_size(data_dir / "f"), 3u);
  EXPECT_EQ(read_all(data_dir / "g").error(), "No such file or directory");
  fs::create_directories(data_dir / "d");
  EXPECT_EQ(read_all(data_dir / "d").error(), "Is a directory");
  EXPECT_FALSE(files::file_size(data_dir / "g"));
  EXPECT_TRUE(files::exists(data_dir / "f"));
  remove_quietly(data_dir / "f");
  remove_quietly(data_dir / "f");
  EXPECT_FALSE(files::exists(data_dir / "f"));
}

}  // namespace
}  // namespace vernel::store::files
