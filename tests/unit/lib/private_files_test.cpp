/*
 * Tests the private file helpers on real paths inside a TempDir. ensure_private_dir must create or
 * narrow directories to mode 0700. write_file_atomic must replace a whole file via a temporary
 * file, using mode 0600 unless told otherwise. read_file_if_exists must separate a missing file
 * from an error.
 */
#include "lib/private_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "host_test_support.h"

namespace {
namespace fs = std::filesystem;
using host_test::mode_of;
using host_test::TempDir;

TEST(PrivateDir, CreatesMissingDirectoriesWithOwnerOnlyAccessWhateverTheUmask) {
  TempDir t;
  const fs::path dir = t.path() / "a" / "b" / "app.vernel";
  // With umask 0, a plain mkdir would leave wide permissions, so getting 0700 proves the mode is
  // set explicitly. The umask is restored before any ASSERT can end the test.
  mode_t old = ::umask(0);
  auto r = app_lib::ensure_private_dir(dir);
  ::umask(old);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST(PrivateDir, NarrowsAnExistingDirectoryAndRefusesAFile) {
  TempDir t;
  const fs::path dir = t.path() / "open";
  fs::create_directory(dir);
  ::chmod(dir.c_str(), 0755);
  ASSERT_TRUE(app_lib::ensure_private_dir(dir));
  EXPECT_EQ(mode_of(dir), 0700u);

  host_test::write_text(t.path() / "file", "x");
  auto r = app_lib::ensure_private_dir(t.path() / "file");
  ASSERT_FALSE(r);
  // The error text is the system message for ENOTDIR.
  EXPECT_EQ(r.error(), "Not a directory");
}

TEST(AtomicWrite, ReplacesTheWholeFileWithOwnerOnlyModeAndLeavesNoTemporary) {
  TempDir t;
  const fs::path file = t.path() / "settings.json";
  // Old content longer than the new content checks that no tail is left behind.
  host_test::write_text(file, "an older and much longer content");
  ::chmod(file.c_str(), 0644);

  ASSERT_TRUE(app_lib::write_file_atomic(file, "new"));
  EXPECT_EQ(host_test::read_text(file), "new");
  EXPECT_EQ(mode_of(file), 0600u);
  // Exactly one directory entry remains, so the temporary file is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(t.path()), fs::directory_iterator{}), 1);

  // The third argument overrides the default mode.
  ASSERT_TRUE(app_lib::write_file_atomic(t.path() / "public", "x", 0644));
  EXPECT_EQ(mode_of(t.path() / "public"), 0644u);
}

TEST(AtomicWrite, AFailedReplaceKeepsTheOldFileAndCleansUp) {
  TempDir t;
  // A directory in the file's place cannot be renamed over.
  const fs::path target = t.path() / "target";
  fs::create_directory(target);
  host_test::write_text(target / "inside", "kept");

  // A rename onto a non-empty directory fails. The directory's contents survive, and the temporary
  // file is removed.
  auto r = app_lib::write_file_atomic(target, "new");
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(host_test::read_text(target / "inside"), "kept");
  EXPECT_EQ(std::distance(fs::directory_iterator(t.path()), fs::directory_iterator{}), 1);

  // A missing parent directory is not created.
  EXPECT_FALSE(app_lib::write_file_atomic(t.path() / "missing" / "f", "x"));
}

TEST(ReadIfExists, TellsMissingFromUnreadable) {
  TempDir t;
  auto missing = app_lib::read_file_if_exists(t.path() / "none");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());

  host_test::write_text(t.path() / "file", "x");
  // A path under a regular file counts as missing rather than as an error.
  auto under_file = app_lib::read_file_if_exists(t.path() / "file" / "child");
  ASSERT_TRUE(under_file);
  EXPECT_FALSE(under_file->has_value());

  auto present = app_lib::read_file_if_exists(t.path() / "file");
  ASSERT_TRUE(present);
  EXPECT_EQ(present->value(), "x");

  auto dir = app_lib::read_file_if_exists(t.path());
  ASSERT_FALSE(dir);
  // Reading a directory is an error, not an absent file.
  EXPECT_EQ(dir.error(), "Is a directory");
}

}  // namespace
