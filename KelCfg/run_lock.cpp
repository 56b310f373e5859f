// SPDX-License-Identifier: MIT
// Taking and releasing the run lock. The lock file holds the holder's
// process id, so that a run that waits can name the one it waits for.
#include "run_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base.h"
#include "platform.h"

#define RUN_LOCK_PAUSE_MS 100
#define RUN_LOCK_PAUSES (RUN_LOCK_WAIT_SECONDS * 1000 / RUN_LOCK_PAUSE_MS)
#define HOLDER_TEXT_SIZE 24

static int gRunLockFd = -1;

// " (process N)" when the file names its holder, else "".
static void HolderText(int Fd, char *Text, size_t Size) {
  char Line[HOLDER_TEXT_SIZE] = {0};
  ssize_t Got = pread(Fd, Line, sizeof Line - 1, 0);
  char *End = NULL;
  long Pid = Got > 0 ? strtol(Line, &End, 10) : 0;
  Text[0] = '\0';
  if (Pid > 0 && End != Line && (*End == '\n' || *End == '\0')) {
    snprintf(Text, Size, " (process %ld)", Pid);
  }
}

// Whether the opened file can be the lock, or why not (printed). Only a
// regular file of this user with no second name is used: a hard link at the
// path would make the lock another file, which taking the lock truncates.
static bool IsLockFile(int Fd) {
  struct stat File;
  if (fstat(Fd, &File) != 0 || !S_ISREG(File.st_mode) || File.st_uid != geteuid()) {
    fprintf(stderr, "Cannot use the lock file %s: it is not a regular file of this user; remove it\n", RUN_LOCK_PATH);
    return false;
  }
  // A file without a name (the emulated side's in memory) is no other file.
  if (File.st_nlink > 1) {
    fprintf(stderr, "Cannot use the lock file %s: it has %llu hard links, so it may be another file; remove it\n",
            RUN_LOCK_PATH, (unsigned long long)File.st_nlink);
    return false;
  }
  return true;
}

// Opened as it is, without O_TRUNC: nothing of the file changes before it is
// known to be the lock. A link is never followed, in case the directory is
// one that others may write to.
static bool OpenLockFile(int *Fd) {
  *Fd = PlatformOpen(RUN_LOCK_PATH, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (*Fd < 0) {
    const char *Why =
        errno == ELOOP ? "it is a symbolic link, which KelCfg does not follow; remove it" : strerror(errno);
    fprintf(stderr, "Cannot open the lock file %s: %s\n", RUN_LOCK_PATH, Why);
    return false;
  }
  if (!IsLockFile(*Fd)) {
    close(*Fd);
    *Fd = -1;
    return false;
  }
  return true;
}

// A fixed number of attempts with a pause between them, so that the wait
// ends on its own and needs neither a timer nor a signal handler.
static int WaitForLock(int Fd) {
  char Holder[HOLDER_TEXT_SIZE + 16];
  for (UINT32 Attempt = 0;; Attempt++) {
    if (flock(Fd, LOCK_EX | LOCK_NB) == 0) {
      return 0;
    }
    if (errno != EWOULDBLOCK) {
      fprintf(stderr, "Cannot lock %s: %s\n", RUN_LOCK_PATH, strerror(errno));
      return KEL_RUN_LOCK_FAILED;
    }
    HolderText(Fd, Holder, sizeof Holder);
    if (Attempt == RUN_LOCK_PAUSES) {
      fprintf(stderr, "Another KelCfg run%s still holds %s after %d seconds; nothing was sent to the firmware\n",
              Holder, RUN_LOCK_PATH, RUN_LOCK_WAIT_SECONDS);
      return KEL_RUN_LOCK_BUSY;
    }
    if (Attempt == 0) {
      fprintf(stderr, "Waiting for another KelCfg run%s to finish ...\n", Holder);
    }
    PlatformLockPause(RUN_LOCK_PAUSE_MS);
  }
}

int TakeRunLock(void) {
  int Fd = -1;
  if (!OpenLockFile(&Fd)) {
    return KEL_RUN_LOCK_FAILED;
  }
  int Status = WaitForLock(Fd);
  if (Status != 0) {
    close(Fd);
    return Status;
  }
  // The process id is only for the messages of the runs that wait: a file
  // that cannot take it still locks.
  char Line[HOLDER_TEXT_SIZE];
  int Length = snprintf(Line, sizeof Line, "%ld\n", (long)getpid());
  if (ftruncate(Fd, 0) != 0 || pwrite(Fd, Line, (size_t)Length, 0) != Length) {
    // Nothing to do: the lock is held all the same.
  }
  gRunLockFd = Fd;
  return 0;
}

void ReleaseRunLock(void) {
  if (gRunLockFd == -1) {
    return;
  }
  // A run that waits must not name a process that has finished.
  if (ftruncate(gRunLockFd, 0) != 0) {
    // The next holder writes over it.
  }
  close(gRunLockFd);
  gRunLockFd = -1;
}
