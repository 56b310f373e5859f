// SPDX-License-Identifier: MIT
#include "output_tee.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace kelsim {

namespace {

// Puts the write end of a pipe in place of standard output, while a thread drains the read end,
// writes each chunk to the target and appends it to kept_. Stop() puts the old descriptors back,
// which brings the thread to end of file, and joins it. kept_ has no lock, so it may be read only
// after that join.
void WriteAll(int Fd, const char *Data, size_t Size) {
  while (Size > 0) {
    ssize_t N = write(Fd, Data, Size);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return;
    Data += N;
    Size -= (size_t)N;
  }
}

} // namespace

OutputTee::OutputTee(int To, bool AndErrors) {
  int Pipe[2];
  fflush(stdout);
  fflush(stderr);
  if (pipe2(Pipe, O_CLOEXEC) != 0) return;
  to_ = fcntl(To, F_DUPFD_CLOEXEC, 3);
  saved_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (to_ < 0 || saved_ < 0 || dup2(Pipe[1], STDOUT_FILENO) < 0) {
    close(Pipe[0]);
    close(Pipe[1]);
    if (to_ >= 0) close(to_);
    if (saved_ >= 0) close(saved_);
    to_ = saved_ = -1;
    return;
  }
  if (AndErrors) {
    savedErrors_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (savedErrors_ >= 0 && dup2(Pipe[1], STDERR_FILENO) < 0) {
      close(savedErrors_);
      savedErrors_ = -1;
    }
  }
  // If this copy stayed open, the reader would never see end of file and the join in Stop() would
  // hang.
  close(Pipe[1]);
  reader_ = std::thread(&OutputTee::Pass, this, Pipe[0]);
}

void OutputTee::Pass(int From) {
  char Chunk[4096];
  for (;;) {
    ssize_t N = read(From, Chunk, sizeof Chunk);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    WriteAll(to_, Chunk, (size_t)N);
    kept_.append(Chunk, (size_t)N);
  }
  close(From);
}

const std::string &OutputTee::Stop() {
  if (saved_ < 0) return kept_;
  // Text still buffered must enter the pipe before standard output is restored, or kept_ would
  // lack it.
  fflush(stdout);
  fflush(stderr);
  // The pipe's last write ends go with these dup2s, which ends the reader.
  if (savedErrors_ >= 0) {
    dup2(savedErrors_, STDERR_FILENO);
    close(savedErrors_);
    savedErrors_ = -1;
  }
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
  saved_ = -1;
  reader_.join();
  close(to_);
  to_ = -1;
  return kept_;
}

} // namespace kelsim
