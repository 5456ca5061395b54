// Writer locks and the identity a drawing is saved against: the lock file's
// format, a second writer refused, a gone holder taken over, another
// machine's lock kept, and a save over a changed file or through a link.
#include "zkhost/files/writer_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "drawing_fixture.h"
#include "temp_dir.h"
#include "zkhost/files/drawing_file.h"

namespace {

using zkhost::files::WriterLock;

// The id of a process that has ended (and been reaped).
long long goneProcess() {
  // The child leaves by _exit, so it neither runs the exit handlers nor flushes the streams it
  // copied from the test. Waiting for it matters: until it is reaped, an ended process still holds
  // its id.
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// Sorted, because a directory is listed in no fixed order. Hidden names are included, so a
// leftover lock or temporary file shows up in a comparison.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string hostName() {
  char name[256] = {};
  // The last byte is kept out of the call and stays zero, so the name is terminated even if it was
  // cut.
  gethostname(name, sizeof name - 1);
  return name;
}

// Each test works on its own copy of the example drawing in a folder of its own, so it may
// rewrite, replace or lock it freely.
class WriterLockTest : public ::testing::Test {
 protected:
  void SetUp() override { mDrawing = mDir.write("d.zkd", TempDir::read(std::string(ZK_SOURCE_DIR) + "/examples/floorplan.zkd")); }
  std::string lockFile() const { return mDir.file(".d.zkd.lock"); }
  // Puts a lock in place as if another process had left it; host, pid and started are what the
  // tests vary to make the holder gone, replaced or out of reach.
  void writeLock(const std::string& host, long long pid, const std::string& started = "1") {
    mDir.write(".d.zkd.lock", nlohmann::json{{"user", "anna"}, {"host", host}, {"pid", pid}, {"started", started},
                                             {"since", "2020-03-04T09:14:00+0100"}, {"command", "zkhost serve"}}
                                  .dump());
  }
  TempDir mDir;
  std::string mDrawing;
};

TEST_F(WriterLockTest, TheLockFileNamesItsHolderAndGoesWithIt) {
  {
    // The inner scope ends the lock before the folder is looked at again.
    WriterLock lock(mDrawing, "zkhost run");
    nlohmann::json j = nlohmann::json::parse(TempDir::read(lockFile()));
    EXPECT_EQ(getpid(), j.at("pid").get<long long>());
    EXPECT_EQ(hostName(), j.at("host"));
    EXPECT_EQ("zkhost run", j.at("command"));
    EXPECT_TRUE(j.at("started").is_number());
    EXPECT_TRUE(j.at("user").is_string());
    // The length of a time such as 2020-03-04T09:14:00+0100.
    EXPECT_EQ(24u, j.at("since").get<std::string>().size());
    EXPECT_FALSE(lock.tookOver());
    // A second writer is refused, at once or after its wait, naming the holder.
    for (double wait : {0.0, 0.2}) {
      try {
        WriterLock second(mDrawing, "zkhost serve", wait);
        ADD_FAILURE() << "a second lock was taken";
      } catch (const zkhost::files::LockedError& e) {
        EXPECT_EQ(getpid(), e.holder().pid);
        EXPECT_NE(std::string::npos, std::string(e.what()).find(mDrawing + " is open for writing by zkhost run of "))
            << e.what();
      }
    }
  }
  EXPECT_FALSE(std::filesystem::exists(lockFile()));
  // Neither the lock nor any helper file used to make it may stay behind.
  EXPECT_EQ(std::vector<std::string>{"d.zkd"}, namesIn(mDir.path()));
}

TEST_F(WriterLockTest, AGoneHolderOfThisMachineIsTakenOverAnotherMachinesIsKept) {
  // The same ended process id is used twice: on this host it proves the holder gone, on another
  // host it proves nothing.
  const long long gone = goneProcess();
  writeLock(hostName(), gone);
  {
    WriterLock lock(mDrawing, "zkhost run");
    ASSERT_TRUE(lock.tookOver());
    EXPECT_EQ(gone, lock.tookOver()->pid);
    EXPECT_NE(std::string::npos, lock.tookOverMessage().find("which no longer runs")) << lock.tookOverMessage();
  }
  // A running process whose start time is not the lock's is another process.
  writeLock(hostName(), getppid(), "1");
  // The parent process is alive, so its id alone would look like a holder; the start time of 1
  // tells them apart. The temporary lock is released at the end of the statement, before the next
  // one is written.
  EXPECT_NO_THROW(WriterLock(mDrawing, "zkhost run"));

  writeLock("cad-07", gone);
  EXPECT_THROW(WriterLock(mDrawing, "zkhost run"), zkhost::files::LockedError);
  auto holder = zkhost::files::readLock(mDrawing);
  ASSERT_TRUE(holder);
  // The time is shown as it stands in the lock, cut to the minute and without its offset:
  // 09:14:00+0100 reads 09:14.
  EXPECT_EQ("zkhost serve of anna on cad-07 since 2020-03-04 09:14 (process " + std::to_string(gone) + ")",
            holder->describe());
  EXPECT_TRUE(zkhost::files::removeLock(mDrawing));
  EXPECT_FALSE(zkhost::files::readLock(mDrawing));

  // A lock that cannot be parsed names no holder, so it is refused rather than taken over.
  mDir.write(".d.zkd.lock", "not a lock");
  EXPECT_THROW(WriterLock(mDrawing, "zkhost run"), zkhost::files::FileError);
}

TEST_F(WriterLockTest, AFolderThatTakesNoLockSaysWhy) {
  try {
    WriterLock lock(mDir.file("missing/d.zkd"), "zkhost serve");
    FAIL() << "a lock in a missing folder";
  } catch (const zkhost::files::LockUnavailableError& e) {
    EXPECT_EQ("cannot make the lock file " + mDir.file("missing/.d.zkd.lock") + ": No such file or directory", e.reason());
  }
}

TEST_F(WriterLockTest, ASaveOverAFileChangedOnDiskWritesNothing) {
  zkhost::files::FileIdentity identity;
  auto db = zkhost::files::loadDrawing(mDrawing, &identity);
  ASSERT_TRUE(identity.known);
  EXPECT_NE(0u, identity.hash);
  // The flag is set by hand, as nothing in the drawing was edited.
  db->setModified(true);
  // Saved as read, then again with the identity of the file it wrote.
  zkhost::files::saveDrawing(*db, mDrawing, &identity);
  // This works only because the first save put the identity of its new file into the same
  // variable; with the old one, the program's own save would count as a foreign change.
  zkhost::files::saveDrawing(*db, mDrawing, &identity);
  zkhost::files::FileIdentity reread;
  zkhost::files::loadDrawing(mDrawing, &reread);
  EXPECT_EQ(reread.hash, identity.hash);
  EXPECT_EQ(reread.inode, identity.inode);
  // Set again so that the loop can check that a refused save leaves it set.
  db->setModified(true);

  // Another program rewrites it in place (same size) or replaces it.
  for (bool replace : {false, true}) {
    // The refused save gets a copy, so the identity read from disk stays as it was.
    zkhost::files::FileIdentity kept = identity;
    std::string text = TempDir::read(mDrawing);
    if (replace) {
      mDir.write("other.zkd", text);
      // The same bytes arrive under another inode, so the contents alone cannot reveal this
      // change.
      std::filesystem::rename(mDir.file("other.zkd"), mDrawing);
    } else {
      // The access time is left alone and the modification time moves to the next full second, for
      // example from 100.7 to 101.0. Same bytes and size written within one clock tick could
      // otherwise carry the same time.
      timespec later[2] = {{0, UTIME_OMIT}, {identity.modified.tv_sec + 1, 0}};
      mDir.write("d.zkd", text);
      utimensat(AT_FDCWD, mDrawing.c_str(), later, 0);
    }
    try {
      zkhost::files::saveDrawing(*db, mDrawing, &kept);
      ADD_FAILURE() << "saved over a changed file";
    } catch (const zkhost::files::ChangedOnDiskError& e) {
      EXPECT_EQ(mDrawing + " changed on disk since it was read; not saved", std::string(e.what()));
    }
    EXPECT_TRUE(db->modified());
    // The next round has to start from the file now on disk, or it would be refused for this
    // round's change.
    identity = {};
    zkhost::files::loadDrawing(mDrawing, &identity);
  }
}

TEST_F(WriterLockTest, ALinkIsSavedThroughAndLockedAtItsTarget) {
  std::filesystem::create_directory(mDir.file("links"));
  const std::string link = mDir.file("links/plan.zkd");
  // The relative target is resolved from the links folder, so it leads to the fixture's drawing.
  std::filesystem::create_symlink("../d.zkd", link);
  WriterLock lock(link, "zkhost run");
  // With the lock beside the target, a writer coming through the link and one using the real path
  // meet at the same lock file.
  EXPECT_TRUE(std::filesystem::exists(lockFile()));
  zkhost::files::FileIdentity identity;
  auto db = zkhost::files::loadDrawing(link, &identity);
  db->setModified(true);
  zkhost::files::saveDrawing(*db, link, &identity);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  // Checked while the lock is still held: neither it nor a temporary file of the save lands beside
  // the link.
  EXPECT_EQ(std::vector<std::string>{"plan.zkd"}, namesIn(mDir.file("links")));
  EXPECT_TRUE(identity.matchesDisk(mDrawing));
}

}  // namespace
