#include "cli/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/temp_dir_for_tests.h"

namespace sorn::cli {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

// A tmpfs mounted on a folder for one test (root only), taken down at the end.
struct Mount {
  fs::path at;
  bool ok = false;
  Mount(const fs::path& where, const char* options, unsigned long flags = 0) : at(where) {
    ok = ::geteuid() == 0 && ::mount("tmpfs", where.c_str(), "tmpfs", flags, options) == 0;
  }
  bool remount_read_only() const {
    return ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  ~Mount() {
    if (ok) ::umount2(at.c_str(), MNT_DETACH);
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode;
}

std::string write_whole(const std::string& target, std::string_view bytes) {
  auto r = write_output_file(target, bytes);
  return r ? std::string() : r.error();
}

// Regular files and new paths: replaced whole in their own folder, with the file's permission bits.
TEST(OutputFile, RegularFilesAndLinksAreReplacedInTheirOwnFolder) {
  TempDir dir;
  fs::create_directory(dir.path / "real");
  const mode_t mask = ::umask(0);
  ::umask(mask);

  // A new path: the permissions a new file gets.
  const auto fresh = dir.path / "new.json";
  ASSERT_EQ(write_whole(fresh.string(), "one"), "");
  EXPECT_EQ(slurp(fresh), "one");
  EXPECT_EQ(mode_of(fresh) & 07777, 0666 & ~mask);

  // An existing file keeps its bits; the bytes are a new file's (another inode).
  spit(dir.path / "real" / "data", "old contents, longer than the new");
  ::chmod((dir.path / "real" / "data").c_str(), 0640);
  struct stat old_st {};
  ::stat((dir.path / "real" / "data").c_str(), &old_st);
  ASSERT_EQ(write_whole((dir.path / "real" / "data").string(), "two"), "");
  EXPECT_EQ(slurp(dir.path / "real" / "data"), "two");
  EXPECT_EQ(mode_of(dir.path / "real" / "data") & 07777, 0640u);
  struct stat new_st {};
  ::stat((dir.path / "real" / "data").c_str(), &new_st);
  EXPECT_NE(old_st.st_ino, new_st.st_ino);

  // A relative link in another folder, and a chain of two: the link stays, the file it names is
  // replaced in its own folder (no temporary file is left in either).
  fs::create_symlink("real/data", dir.path / "link");
  fs::create_symlink(dir.path / "link", dir.path / "link2");
  ASSERT_EQ(write_whole((dir.path / "link2").string(), "three"), "");
  EXPECT_TRUE(S_ISLNK(mode_of(dir.path / "link")));
  EXPECT_TRUE(S_ISLNK(mode_of(dir.path / "link2")));
  EXPECT_EQ(fs::read_symlink(dir.path / "link"), "real/data");
  EXPECT_EQ(slurp(dir.path / "real" / "data"), "three");
  EXPECT_EQ(mode_of(dir.path / "real" / "data") & 07777, 0640u);
  EXPECT_EQ(dir.names("real"), std::vector<std::string>{"data"});

  // A dangling link: the file it names is created, the link stays.
  fs::create_symlink("real/later", dir.path / "dangling");
  ASSERT_EQ(write_whole((dir.path / "dangling").string(), "four"), "");
  EXPECT_TRUE(S_ISLNK(mode_of(dir.path / "dangling")));
  EXPECT_EQ(slurp(dir.path / "real" / "later"), "four");

  // A loop of links is an error, and nothing is created.
  fs::create_symlink("loop-b", dir.path / "loop-a");
  fs::create_symlink("loop-a", dir.path / "loop-b");
  EXPECT_EQ(write_whole((dir.path / "loop-a").string(), "x"), "Too many levels of symbolic links");

  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{"dangling", "link", "link2", "loop-a", "loop-b", "new.json", "real"}));
}

TEST(OutputFile, FoldersAndMissingFoldersAreRefused) {
  TempDir dir;
  fs::create_directory(dir.path / "sub");
  EXPECT_EQ(write_whole((dir.path / "sub").string(), "x"), "Is a directory");
  fs::create_symlink("sub", dir.path / "to-sub");
  EXPECT_EQ(write_whole((dir.path / "to-sub").string(), "x"), "Is a directory");
  EXPECT_EQ(write_whole((dir.path / "no" / "f").string(), "x"), "No such file or directory");
  EXPECT_EQ(write_whole("", "x"), "No such file or directory");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"sub", "to-sub"}));
  EXPECT_TRUE(fs::is_empty(dir.path / "sub"));
}

// A device node is written into and stays a device: a copy of /dev/null, and /dev/null itself.
TEST(OutputFile, DevicesAreWrittenIntoNotReplaced) {
  TempDir dir;
  const auto null_copy = dir.path / "null";
  if (::mknod(null_copy.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node here";
  ASSERT_EQ(write_whole(null_copy.string(), "discarded"), "");
  EXPECT_TRUE(S_ISCHR(mode_of(null_copy)));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"null"});
  ASSERT_EQ(write_whole("/dev/null", "discarded"), "");
  EXPECT_TRUE(S_ISCHR(mode_of("/dev/null")));

  // A device that fails part way: the failure is reported.
  EXPECT_EQ(write_whole("/dev/full", "x"), "No space left on device");
}

TEST(OutputFile, FifoReaderGetsTheBytes) {
  TempDir dir;
  const auto fifo = dir.path / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string payload(200000, 'z');  // more than a pipe holds at once
  std::string got;
  std::thread reader([&] { got = slurp(fifo); });
  const std::string err = write_whole(fifo.string(), payload);
  reader.join();
  EXPECT_EQ(err, "");
  EXPECT_EQ(got, payload);
  EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"fifo"});
}

// What a process substitution hands over: /dev/fd/N of a pipe (and the /proc/self/fd/N behind it).
TEST(OutputFile, DescriptorPathsAreWrittenThroughTheDescriptor) {
  for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(write_whole(prefix + std::to_string(p[1]), "through the pipe"), "") << prefix;
    ::close(p[1]);
    char buf[64] = {};
    const ssize_t n = ::read(p[0], buf, sizeof buf);
    ::close(p[0]);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "through the pipe") << prefix;
  }

  // A descriptor opened for appending to a file (`>> file` on /dev/stdout): the bytes go after what is
  // there, and the file is the same file.
  TempDir dir;
  const auto log = dir.path / "log";
  spit(log, "kept\n");
  struct stat before {};
  ::stat(log.c_str(), &before);
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write_whole("/dev/fd/" + std::to_string(fd), "added\n"), "");
  ::close(fd);
  EXPECT_EQ(slurp(log), "kept\nadded\n");
  struct stat after {};
  ::stat(log.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);

  EXPECT_EQ(write_whole("/dev/fd/987", "x"), "No such file or directory");
}

TEST(OutputFile, RestartOnlyWhereNothingReachedTheTarget) {
  TempDir dir;
  auto file = OutputFile::open((dir.path / "f").string());
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->replaces());
  ASSERT_TRUE(file->write("partial"));
  EXPECT_TRUE(file->can_restart());
  ASSERT_TRUE(file->restart());
  ASSERT_TRUE(file->write("whole"));
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(slurp(dir.path / "f"), "whole");

  auto dev = OutputFile::open("/dev/null");
  ASSERT_TRUE(dev);
  EXPECT_FALSE(dev->replaces());
  EXPECT_TRUE(dev->can_restart());
  ASSERT_TRUE(dev->write("x"));
  EXPECT_FALSE(dev->can_restart());
  EXPECT_FALSE(dev->restart());
}

// A folder that cannot take a new file: nothing is written, the old file stays as it was.
TEST(OutputFile, ReadOnlyFolderLeavesTheOldFile) {
  TempDir dir;
  const auto folder = dir.path / "ro";
  fs::create_directory(folder);
  std::string expected_error;
  std::optional<Mount> mount;
  if (::geteuid() == 0) {
    // Root writes through permission bits: a read-only file system stands in for the folder.
    mount.emplace(folder, "size=64k");
    if (!mount->ok) GTEST_SKIP() << "cannot mount a tmpfs here";
    spit(folder / "keep.json", "original");
    ASSERT_TRUE(mount->remount_read_only());
    expected_error = "Read-only file system";
  } else {
    spit(folder / "keep.json", "original");
    ::chmod(folder.c_str(), 0555);
    expected_error = "Permission denied";
  }
  EXPECT_EQ(write_whole((folder / "keep.json").string(), "replacement"), expected_error);
  EXPECT_EQ(write_whole((folder / "new.json").string(), "x"), expected_error);
  EXPECT_EQ(slurp(folder / "keep.json"), "original");
  EXPECT_EQ(dir.names("ro"), std::vector<std::string>{"keep.json"});
  ::chmod(folder.c_str(), 0755);
}

// A disk that fills part way: the error is reported, the old file is intact and no temporary file stays.
TEST(OutputFile, FullDiskLeavesTheOldFile) {
  TempDir dir;
  const auto folder = dir.path / "small";
  fs::create_directory(folder);
  Mount mount(folder, "size=64k");
  if (mount.ok) {
    spit(folder / "keep.bin", "original");
    EXPECT_EQ(write_whole((folder / "keep.bin").string(), std::string(1 << 20, 'x')),
              "No space left on device");
    EXPECT_EQ(slurp(folder / "keep.bin"), "original");
    EXPECT_EQ(dir.names("small"), std::vector<std::string>{"keep.bin"});
  }

  // Without a mount (not root), a file-size limit makes the write fail the same way.
  spit(dir.path / "keep.bin", "original");
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string err = write_whole((dir.path / "keep.bin").string(), "a much longer replacement");
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(err, "File too large");
  EXPECT_EQ(slurp(dir.path / "keep.bin"), "original");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"keep.bin", "small"}));
}

}  // namespace
}  // namespace sorn::cli
