// Owned descriptors, and whole texts read and written through descriptors.
#include "posix/io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "posix/fd.hpp"

namespace velloran_core::posix {
namespace {

// fcntl with F_GETFD fails on a descriptor that is not open, so this tells open from closed
// without changing the descriptor's flags.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(Fd, ClosesWhatItHoldsOnceWhereverItWent) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    Fd first(raw);
    Fd second(std::move(first));
    // A moved-from Fd no longer reports a descriptor, so only the Fd it moved into closes it.
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), raw);
    Fd third;
    third = std::move(second);
    // Move assignment into the empty third leaves the descriptor open; it is closed once, when
    // third leaves the scope.
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));

  raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  Fd kept(raw);
  // release hands the number back without closing it, so the caller owns it; here it passes to
  // closing.
  EXPECT_EQ(kept.release(), raw);
  EXPECT_FALSE(kept.valid());
  EXPECT_TRUE(is_open(raw));
  Fd closing(raw);
  EXPECT_TRUE(closing.close());
  EXPECT_FALSE(closing.valid());
  EXPECT_FALSE(is_open(raw));
}

TEST(ReadAndWriteAll, WholeTextsThroughAPipe) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  Fd read_end(ends[0]), write_end(ends[1]);
  // More than a pipe holds at once, so both sides take several turns.
  const std::string text(1 << 20, 'v');
  // The writer runs on its own thread because the pipe fills long before all the text is written,
  // and a single thread would block there.
  std::thread writer([&] {
    EXPECT_TRUE(write_all(write_end.get(), text));
    // Closing the write end is what lets read_all see the end of input; without it the read would
    // wait forever.
    write_end.reset();
  });
  const auto read = read_all(read_end.get());
  writer.join();
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, text);
}

TEST(ReadAll, PastItsLimitOrAtAFailureItSaysWhy) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  Fd read_end(ends[0]), write_end(ends[1]);
  ASSERT_TRUE(write_all(write_end.get(), "0123456789"));
  write_end.reset();
  // Ten bytes against a limit of 9: one byte past the limit gives EFBIG rather than a cut-short
  // text.
  const auto limited = read_all(read_end.get(), 9);
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error(), EFBIG);

  const auto closed = read_all(-1);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), EBADF);
  EXPECT_EQ(error_text(EBADF), "Bad file descriptor");
  EXPECT_FALSE(write_all(-1, "x"));
  EXPECT_TRUE(write_all(-1, ""));  // nothing to write, nothing to fail
}

TEST(ReadFully, AsFarAsTheInputGoes) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  Fd read_end(ends[0]), write_end(ends[1]);
  ASSERT_TRUE(write_all(write_end.get(), "abc"));
  write_end.reset();
  char head[8] = {};
  // Only 3 bytes exist before the end of input, so 3 of the 8 places are filled and the count says
  // so; a bad descriptor reads 0.
  EXPECT_EQ(read_fully(read_end.get(), head), 3u);
  EXPECT_EQ(std::string(head, 3), "abc");
  EXPECT_EQ(read_fully(-1, head), 0u);
}

}  // namespace
}  // namespace velloran_core::posix
