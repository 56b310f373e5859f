// SPDX-License-Identifier: MIT
// Password entry without echo, the firmware password check and the two
// firmware passwords.
//
// A typed password is a secret: once the firmware has answered a request
// that carried one, it is wiped from the mailbox (physical memory, readable
// by the next user of /dev/mem) and from the buffers that held it here.
#include "passwords.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "channel.h"
#include "pool.h"

#define PASSWORD_FIELD_SIZE 20
#define PASSWORD_MASK '*'
#define KEY_DEL 127

static bool MaskPrintable(int mask) { return mask >= 32 && mask <= 126; }

// One key from the stream's descriptor, or EOF. The keys are read past
// stdio, one at a time: stdio would keep every key typed in its own buffer
// after the caller has wiped the password, and the keys typed ahead stay in
// the terminal's queue for the next read. Standard output is flushed first,
// as stdio does before it reads a terminal, so that prompt and echo show.
static int ReadKey(FILE *fp) {
  fflush(stdout);
  for (;;) {
    unsigned char Key = 0;
    ssize_t Got = read(fileno(fp), &Key, 1);
    if (Got == 1) {
      return Key;
    }
    if (Got < 0 && errno == EINTR) {
      continue;
    }
    return EOF;
  }
}

// Reads keys until Enter, end of input or a full buffer; DEL erases. Leaves
// the key that ended the reading in *Last.
static size_t ReadKeys(char *Buffer, size_t sz, int mask, FILE *fp, int *Last) {
  size_t n = 0;
  int ch;
  while (((ch = ReadKey(fp)) != '\n' && ch != EOF && n < sz - 1) || (n == sz - 1 && ch == KEY_DEL)) {
    if (ch == KEY_DEL) {
      if (n > 0) {
        Buffer[--n] = '\0';
        if (MaskPrintable(mask)) fputs("\b \b", stdout);
      }
    } else {
      Buffer[n++] = (char)ch;
      if (MaskPrintable(mask)) putchar(mask);
    }
  }
  *Last = ch;
  return n;
}

ssize_t getpasswd(char **pw, size_t sz, int mask, FILE *fp) {
  if (pw == NULL || sz == 0 || fp == NULL) return -1;
  if (*pw == NULL) {
    *pw = (char *)AllocateZeroPool(sz);
    if (*pw == NULL) return -1;
  }
  // The terminal is always standard input's, whatever stream the keys come
  // from.
  struct termios Saved;
  if (tcgetattr(0, &Saved) != 0) {
    fprintf(stderr, "%s() error: tcgetattr failed.\n", __func__);
    return -1;
  }
  struct termios Raw = Saved;
  Raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
  Raw.c_cc[VMIN] = 1;
  Raw.c_cc[VTIME] = 0;
  if (tcsetattr(0, TCSANOW, &Raw) != 0) {
    fprintf(stderr, "%s() error: tcsetattr failed.\n", __func__);
    return -1;
  }
  int Last = EOF;
  size_t n = ReadKeys(*pw, sz, mask, fp, &Last);
  (*pw)[n] = '\0';
  if (tcsetattr(0, TCSANOW, &Saved) != 0) {
    fprintf(stderr, "%s() error: tcsetattr failed.\n", __func__);
    return -1;
  }
  if (n == sz - 1 && Last != '\n') {
    fprintf(stderr, " (%s() warning: truncated at %zu chars.)\n", __func__, sz - 1);
  }
  return (ssize_t)n;
}

EFI_STATUS CheckBiosPassword(void) {
  gSmiFlashDataMapped->SubFunction = SUBFUNCTION_CHECK_PASSWORD_NEEDED;
  memset(gSmiFlashDataMapped->Buffer, 0, sizeof gSmiFlashDataMapped->Buffer);
  SendMailboxSmi();
  if (gSmiFlashDataMapped->ReturnCode != EFI_SUCCESS) {
    return EFI_SUCCESS;
  }

  CHAR8 PassWord[PASSWORD_FIELD_SIZE];
  printf("Please input password:");
  memset(PassWord, 0, sizeof PassWord);
  char *Field = PassWord;
  // A failed read leaves the field empty, and the empty password is sent.
  getpasswd(&Field, sizeof PassWord, PASSWORD_MASK, stdin);
  putchar('\n');

  gSmiFlashDataMapped->SubFunction = SUBFUNCTION_CHECK_PASSWORD;
  memcpy(gSmiFlashDataMapped->Buffer, PassWord, sizeof PassWord);
  SendMailboxSmi();
  EFI_STATUS Status = gSmiFlashDataMapped->ReturnCode;
  explicit_bzero(gSmiFlashDataMapped->Buffer, sizeof PassWord);
  explicit_bzero(PassWord, sizeof PassWord);
  return Status;
}

// Hands the new password (empty: clear it) to the firmware and gives its
// answer; a refusal is said, so that nobody takes the old password for gone.
static EFI_STATUS SendNewPassword(UINT32 SubFunction, const char *Which, const CHAR8 *NewPassword, UINTN Len) {
  gSmiFlashDataMapped->SubFunction = SubFunction;
  if (Len == 0) {
    puts("Reset password");
    gSmiFlashDataMapped->Buffer[0] = 0;
  } else {
    memcpy(gSmiFlashDataMapped->Buffer, NewPassword, Len + 1);
  }
  SendMailboxSmi();
  explicit_bzero(gSmiFlashDataMapped->Buffer, Len + 1);
  EFI_STATUS Status = gSmiFlashDataMapped->ReturnCode;
  if (Status != EFI_SUCCESS) {
    printf("Set %s password failed:%llx; the password was not changed\n", Which, (unsigned long long)Status);
  }
  return Status;
}

// Reads one entry of the new password into Buffer, a field of
// PASSWORD_FIELD_SIZE bytes.
static void AskPassword(const char *Prompt, CHAR8 *Buffer) {
  printf("%s", Prompt);
  char *Field = Buffer;
  getpasswd(&Field, PASSWORD_FIELD_SIZE, PASSWORD_MASK, stdin);
  putchar('\n');
}

// Releases a buffer that held a password, wiped first.
static void WipePassword(PoolPtr<CHAR8> &Buffer) {
  if (Buffer) explicit_bzero(Buffer.get(), PASSWORD_FIELD_SIZE);
  Buffer.reset();
}

EFI_STATUS SetPassword(UINT8 PasswordType) {
  PoolPtr<CHAR8> NewPassword((CHAR8 *)AllocateZeroPool(PASSWORD_FIELD_SIZE));
  PoolPtr<CHAR8> Confirmation((CHAR8 *)AllocateZeroPool(PASSWORD_FIELD_SIZE));
  if (!NewPassword || !Confirmation) {
    puts("Allocate buffer fail");
    return EFI_OUT_OF_RESOURCES;
  }

  EFI_STATUS Status = CheckBiosPassword();
  if (Status != EFI_SUCCESS && Status != EFI_NOT_FOUND) {
    puts("Input password is invalid");
    return Status;
  }
  AskPassword("Please input new password:", NewPassword.get());
  AskPassword("Please input new password again:", Confirmation.get());
  bool Equal = strcmp(NewPassword.get(), Confirmation.get()) == 0;
  WipePassword(Confirmation);
  if (!Equal) {
    WipePassword(NewPassword);
    puts("Input password not equal");
    return EFI_INVALID_PARAMETER;
  }

  UINTN Len = strnlen(NewPassword.get(), PASSWORD_FIELD_SIZE - 1);
  if (PasswordType == 0) {
    Status = SendNewPassword(SUBFUNCTION_SET_ADMIN_PASSWORD, "administrator", NewPassword.get(), Len);
  } else if (PasswordType == 1) {
    Status = SendNewPassword(SUBFUNCTION_SET_POWERON_PASSWORD, "power-on", NewPassword.get(), Len);
  }
  WipePassword(NewPassword);
  return Status;
}
