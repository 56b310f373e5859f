// SPDX-License-Identifier: MIT
// Password entry on a terminal, the firmware password check and the two
// firmware passwords, through the command line on a pseudo-terminal; and, in
// the test process, what the mailbox and the reader keep afterwards.
#include <fcntl.h>
#include <pthread.h>
#include <pty.h>
#include <string.h>
#include <stdio_ext.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "KelCfg/channel.h"
#include "cli_harness.h"
#include "emulated_machine.h"
#include "pool.h"
#include "pty_harness.h"
#include "KelCfg/passwords.h"

using namespace kelcfg_test;
using nlohmann::json;

namespace {

const char kCheckPrompt[] = "Please input password:";
const char kNewPrompt[] = "Please input new password:";
const char kAgainPrompt[] = "Please input new password again:";
const char kTruncated[] = " (getpasswd() warning: truncated at 19 chars.)\n";
const char kNoTerminal[] = "getpasswd() error: tcgetattr failed.\n";
const std::string k19 = "abcdefghijklmnopqrs";

json Items() {
  return json::array({{{"name", "QuietBoot"},
                       {"kind", "oneof"},
                       {"default", 1},
                       {"options", {{{"value", 0}, {"text", "Disabled"}}, {{"value", 1}, {"text", "Enabled"}}}}}});
}

// A small machine; a password given as text is a profile's plain password.
TestMachine WithPasswords(const json &Admin, const json &PowerOn, const json &Faults = json::array()) {
  auto Entry = [](const json &P) { return P.is_string() ? json{{"plain", P}} : P; };
  return TestMachine::FromJson(json{{"format", 1},
                                    {"items", Items()},
                                    {"passwords", {{"admin", Entry(Admin)}, {"poweron", Entry(PowerOn)}}},
                                    {"faults", Faults}});
}

std::string Stars(size_t N) { return std::string(N, '*'); }

// The requests of the security services, as "sub:rc".
std::vector<std::string> SecurityRequests(const CliResult &R) {
  std::vector<std::string> Out;
  for (const json &E : R.trace) {
    int Sub = E.value("sub", 0);
    if (Sub == 18 || Sub == 21 || Sub == 22 || Sub == 25 || Sub == 32 || Sub == 130 || Sub == 131)
      Out.push_back(std::to_string(Sub) + ":" + E.value("rc", std::string()));
  }
  return Out;
}

// No trace of Secret in anything the run or the machine shows.
void ExpectNoSecret(const TestMachine &M, const CliResult &R, const std::string &Secret) {
  EXPECT_EQ(R.out.find(Secret), std::string::npos);
  EXPECT_EQ(R.err.find(Secret), std::string::npos);
  for (const json &E : R.trace) EXPECT_EQ(E.dump().find(Secret), std::string::npos) << E.dump();
  EXPECT_EQ(ReadFile(M.path()).find(Secret), std::string::npos);
  EXPECT_EQ(M.Show().out.find(Secret), std::string::npos);
}

std::string Hash(const TestMachine &M, const char *Which) {
  json P = M.State()["passwords"][Which];
  if (P.is_null()) return "";
  EXPECT_EQ(P.size(), 1u) << P.dump();
  return P.value("hash", std::string("(no hash)"));
}

// The check dialog of -unlock: the firmware accepts exactly what the reader
// stored, so acceptance shows what was kept of the keys.
TEST(CliPasswordEntry, KeystrokesOfTheCheckPrompt) {
  const struct {
    const char *Name;
    std::string Password;
    std::string Keys;
    std::string Echo;
    std::string Err;
  } Cases[] = {
      {"DEL erases the last key", "ac",
       "ab\x7f"
       "c\n",
       "**\b \b*", ""},
      {"DEL first does nothing", "ac",
       "\x7f"
       "ac\n",
       "**", ""},
      {"backspace is a key like any other", "a\bc", "a\bc\n", "***", ""},
      {"exactly 19 and Enter", k19, k19 + "\n", Stars(19), ""},
      {"DEL at 19 still erases", k19.substr(0, 18) + "x",
       k19 + "\x7f"
             "x\n",
       Stars(19) + "\b \b*", ""},
      {"25 keys keep the first 19", k19, k19 + "tuvwxy\n", Stars(19), kTruncated},
  };
  for (const auto &C : Cases) {
    TestMachine M = WithPasswords(C.Password, nullptr);
    CliResult R = RunOnTerminal(M, {"-unlock"}, {{kCheckPrompt, C.Keys}});
    EXPECT_EQ(R.out, kCheckPrompt + C.Echo + "\nFlash UnLocked\n") << C.Name;
    EXPECT_EQ(R.err, C.Err) << C.Name;
    EXPECT_EQ(R.status, 0) << C.Name;
    EXPECT_EQ(SecurityRequests(R), (std::vector<std::string>{"21:0x0", "22:0x0", "130:0x0"})) << C.Name;
  }
}

// What the 20th key leaves in the input is read by the next prompt.
TEST(CliPasswordEntry, KeysPastTheLimitStayInTheInput) {
  TestMachine M = WithPasswords(nullptr, nullptr);
  CliResult R = RunOnTerminal(M, {"-w", "admin_password"}, {{kNewPrompt, k19 + "tuvwxy\n"}});
  EXPECT_EQ(R.out, kNewPrompt + Stars(19) + "\n" + kAgainPrompt + "*****\nInput password not equal\n" + kFailureLine);
  EXPECT_EQ(R.err, kTruncated);
  EXPECT_EQ(R.status, 2);
  EXPECT_EQ(SecurityRequests(R), (std::vector<std::string>{"18:0x0", "21:0x800000000000000E"}));
  EXPECT_TRUE(M.State()["passwords"]["admin"].is_null());
}

TEST(CliPasswords, SetChangeAndClear) {
  TestMachine M = WithPasswords(nullptr, nullptr);
  CliResult R = RunOnTerminal(M, {"-w", "admin_password"}, {{kNewPrompt, "Secret1\n"}, {kAgainPrompt, "Secret1\n"}});
  EXPECT_EQ(R.out, kNewPrompt + Stars(7) + "\n" + kAgainPrompt + Stars(7) + "\n");
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(SecurityRequests(R), (std::vector<std::string>{"18:0x0", "21:0x800000000000000E", "25:0x0"}));
  std::string First = Hash(M, "admin");
  EXPECT_EQ(First.substr(0, 1), "$");
  ExpectNoSecret(M, R, "Secret1");

  // The firmware now asks for it, and takes it.
  R = RunOnTerminal(M, {"-w", "admin_password"},
                    {{kCheckPrompt, "Secret1\n"}, {kNewPrompt, "Other22\n"}, {kAgainPrompt, "Other22\n"}});
  EXPECT_EQ(R.out, kCheckPrompt + Stars(7) + "\n" + kNewPrompt + Stars(7) + "\n" + kAgainPrompt + Stars(7) + "\n");
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(SecurityRequests(R), (std::vector<std::string>{"18:0x0", "21:0x0", "22:0x0", "25:0x0"}));
  std::string Second = Hash(M, "admin");
  EXPECT_NE(Second, First);
  EXPECT_EQ(Second.substr(0, 1), "$");
  ExpectNoSecret(M, R, "Secret1");
  ExpectNoSecret(M, R, "Other22");

  // Enter at both prompts clears it.
  R = RunOnTerminal(M, {"-w", "admin_password"},
                    {{kCheckPrompt, "Other22\n"}, {kNewPrompt, "\n"}, {kAgainPrompt, "\n"}});
  EXPECT_EQ(R.out, kCheckPrompt + Stars(7) + "\n" + kNewPrompt + "\n" + kAgainPrompt + "\nReset password\n");
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(SecurityRequests(R), (std::vector<std::string>{"18:0x0", "21:0x0", "22:0x0", "25:0x0"}));
  EXPECT_EQ(Hash(M, "admin"), "");
}

TEST(CliPasswords, PowerOnPasswordGuardsWhenNoAdministratorPassword) {
  TestMachine M = WithPasswords(nullptr, nullptr);
  CliResult R = RunOnTerminal(M, {"-w", "poweron_password"}, {{kNewPrompt, "Pow1\n"}, {kAgainPrompt, "Pow1\n"}});
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(SecurityRequests(R), (std::vector<std::string>{"18:0x0", "21:0x800000000000000E", "32:0x0"}));
  EXPECT_NE(Hash(M, "poweron"), "");
  EXPECT_EQ(Hash(M, "admin"), "");
  ExpectNoSecret(M, R, "Pow1");

  R = RunOnTerminal(M, {"-unlock"}, {{kCheckPrompt, "Pow1\n"}});
  EXPECT_EQ(R.out, kCheckPrompt + Stars(4) + "\nFlash UnLocked\n");
  EXPECT_EQ(R.status, 0);
}

// With both set, the administrator's is the one asked for.
TEST(CliPasswords, AdministratorPasswordComesFirst) {
  const struct {
    const char *Typed;
    std::string Out;
    int Status;
  } Cases[] = {
      {"Pow1\n", std::string(kCheckPrompt) + "****\nAdmin password is invalid\nUnlock flash failed\n" + kFailureLine,
       0x1A},
      {"Adm1\n", std::string(kCheckPrompt) + "****\nFlash UnLocked\n", 0},
  };
  for (const auto &C : Cases) {
    TestMachine M = WithPasswords("Adm1", "Pow1");
    CliResult R = RunOnTerminal(M, {"-unlock"}, {{kCheckPrompt, C.Typed}});
    EXPECT_EQ(R.out, C.Out) << C.Typed;
    EXPECT_EQ(R.err, "") << C.Typed;
    EXPECT_EQ(R.status, C.Status) << C.Typed;
  }
}

// A refused dialog fails the run with the check's status, or with 2 for
// entries that differ.
TEST(CliPasswords, RefusedDialogsSendNoChange) {
  const struct {
    const char *Name;
    json Admin;
    std::vector<PtyStep> Steps;
    std::string Out;
    std::vector<std::string> Requests;
    int Status;
  } Cases[] = {
      {"wrong current password",
       "Adm1",
       {{kCheckPrompt, "Adm2\n"}},
       std::string(kCheckPrompt) + "****\nInput password is invalid\n" + kFailureLine,
       {"18:0x0", "21:0x0", "22:0x800000000000001A"},
       0x1A},
      {"entries differ",
       nullptr,
       {{kNewPrompt, "abc\n"}, {kAgainPrompt, "abd\n"}},
       std::string(kNewPrompt) + "***\n" + kAgainPrompt + "***\nInput password not equal\n" + kFailureLine,
       {"18:0x0", "21:0x800000000000000E"},
       2},
  };
  for (const auto &C : Cases) {
    TestMachine M = WithPasswords(C.Admin, nullptr);
    std::string Before = Hash(M, "admin");
    CliResult R = RunOnTerminal(M, {"-w", "admin_password"}, C.Steps);
    EXPECT_EQ(R.out, C.Out) << C.Name;
    EXPECT_EQ(R.err, "") << C.Name;
    EXPECT_EQ(R.status, C.Status) << C.Name;
    EXPECT_EQ(SecurityRequests(R), C.Requests) << C.Name;
    EXPECT_EQ(Hash(M, "admin"), Before) << C.Name;
  }
}

// A change the firmware refuses is said and fails the run with the
// firmware's answer: a firmware that does not ask for the password it holds
// but refuses a change without the proof, and one that fails the request.
TEST(CliPasswords, FirmwareRefusesTheChange) {
  json NoCheck = json::array({{{"sub", 21}, {"count", 0}, {"rc", "0x800000000000000E"}}});
  const struct {
    const char *Item;
    const char *Which;
    json Admin, PowerOn, Faults;
    const char *Proof; // typed at the check prompt, or null when none comes
    const char *Typed;
    std::string Out;
    const char *Request;
    int Status;
  } Cases[] = {
      {"admin_password", "admin", "Adm1", "Pow1", NoCheck, nullptr, "New1\n",
       "Set administrator password failed:800000000000000f; the password was not changed\n", "25:0x800000000000000F",
       0x0F},
      {"poweron_password", "poweron", "Adm1", "Pow1", NoCheck, nullptr, "New1\n",
       "Set power-on password failed:800000000000000f; the password was not changed\n", "32:0x800000000000000F", 0x0F},
      {"admin_password", "admin", nullptr, nullptr, json::array({{{"sub", 25}, {"rc", "0x8000000000000007"}}}),
       nullptr, "New1\n", "Set administrator password failed:8000000000000007; the password was not changed\n",
       "25:0x8000000000000007", 7},
      // Clearing, refused with a status whose low eight bits are 0: exit 1.
      {"poweron_password", "poweron", nullptr, "Pow1", json::array({{{"sub", 32}, {"rc", "0x8000000000000100"}}}),
       "Pow1\n", "\n", "Reset password\nSet power-on password failed:8000000000000100; the password was not changed\n",
       "32:0x8000000000000100", 1},
  };
  for (const auto &C : Cases) {
    TestMachine M = WithPasswords(C.Admin, C.PowerOn, C.Faults);
    std::string Before = Hash(M, C.Which);
    std::vector<PtyStep> Steps = {{kNewPrompt, C.Typed}, {kAgainPrompt, C.Typed}};
    std::string Check;
    if (C.Proof != nullptr) {
      Steps.insert(Steps.begin(), {kCheckPrompt, C.Proof});
      Check = std::string(kCheckPrompt) + Stars(strlen(C.Proof) - 1) + "\n";
    }
    CliResult R = RunOnTerminal(M, {"-w", C.Item}, Steps);
    std::string Echo = Stars(strlen(C.Typed) - 1);
    EXPECT_EQ(R.out, Check + kNewPrompt + Echo + "\n" + kAgainPrompt + Echo + "\n" + C.Out + kFailureLine) << C.Item;
    EXPECT_EQ(R.status, C.Status) << C.Item;
    EXPECT_EQ(SecurityRequests(R).back(), C.Request) << C.Item;
    EXPECT_EQ(Hash(M, C.Which), Before) << C.Item;
  }
}

// A check that the firmware answers "not found" lets the dialog go on: there
// is no password to prove, and the change is sent.
TEST(CliPasswords, ACheckAnsweredNotFoundGoesOn) {
  json Faults = json::array({{{"sub", 21}, {"rc", "0x0"}}, {{"sub", 22}, {"rc", "0x800000000000000E"}}});
  TestMachine M = WithPasswords(nullptr, nullptr, Faults);
  CliResult R = RunOnTerminal(M, {"-w", "admin_password"},
                              {{kCheckPrompt, "Any1\n"}, {kNewPrompt, "New1\n"}, {kAgainPrompt, "New1\n"}});
  EXPECT_EQ(R.out, std::string(kCheckPrompt) + "****\n" + kNewPrompt + "****\n" + kAgainPrompt + "****\n");
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(SecurityRequests(R), (std::vector<std::string>{"18:0x0", "21:0x0", "22:0x800000000000000E", "25:0x0"}));
  EXPECT_NE(Hash(M, "admin"), "");
}

// Without a terminal every entry is empty: the check fails, and with no
// password set both entries agree on clearing it.
TEST(CliPasswords, StandardInputNotATerminal) {
  TestMachine Guarded = WithPasswords("ac", nullptr);
  CliResult R = Guarded.Run({"-unlock"}, "ac\n");
  EXPECT_EQ(R.out, std::string(kCheckPrompt) + "\nAdmin password is invalid\nUnlock flash failed\n" + kFailureLine);
  EXPECT_EQ(R.err, kNoTerminal);
  EXPECT_EQ(R.status, 0x1A);

  TestMachine Open = WithPasswords(nullptr, nullptr);
  R = Open.Run({"-w", "poweron_password"}, "abc\nabc\n");
  EXPECT_EQ(R.out, std::string(kNewPrompt) + "\n" + kAgainPrompt + "\nReset password\n");
  EXPECT_EQ(R.err, std::string(kNoTerminal) + kNoTerminal);
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(SecurityRequests(R), (std::vector<std::string>{"18:0x0", "21:0x800000000000000E", "32:0x0"}));
}

// --- in the test process: the reader itself and what the mailbox keeps ---

// Standard input on a pseudo-terminal already out of canonical mode, so that
// keys typed ahead reach the reader unedited.
class TerminalInput {
public:
  TerminalInput() {
    struct termios T;
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) ADD_FAILURE() << "openpty failed";
    tcgetattr(slave_, &T);
    T.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    tcsetattr(slave_, TCSANOW, &T);
    saved_ = dup(0);
    dup2(slave_, 0);
    clearerr(stdin);
  }
  ~TerminalInput() {
    __fpurge(stdin);
    dup2(saved_, 0);
    close(saved_);
    close(slave_);
    close(master_);
    clearerr(stdin);
  }
  void Type(const std::string &Keys) { ASSERT_EQ(write(master_, Keys.data(), Keys.size()), (ssize_t)Keys.size()); }
  bool Canonical() const {
    struct termios T;
    tcgetattr(slave_, &T);
    return (T.c_lflag & ICANON) != 0;
  }

private:
  int master_ = -1, slave_ = -1, saved_ = -1;
};

TEST(GetPasswd, ArgumentsAndAllocation) {
  char Buffer[8] = "keep";
  char *P = Buffer;
  EXPECT_EQ(getpasswd(nullptr, 8, '*', stdin), -1);
  EXPECT_EQ(getpasswd(&P, 0, '*', stdin), -1);
  EXPECT_EQ(getpasswd(&P, 8, '*', nullptr), -1);
  EXPECT_STREQ(Buffer, "keep");

  TerminalInput In;
  char *Allocated = nullptr;
  PoolFailAllocation(1);
  EXPECT_EQ(getpasswd(&Allocated, 8, '*', stdin), -1);
  PoolFailAllocation(0);
  EXPECT_EQ(Allocated, nullptr);

  In.Type("ab\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(getpasswd(&Allocated, 8, 0, stdin), 2); // an unprintable mask echoes nothing
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_NE(Allocated, nullptr);
  EXPECT_EQ(std::string(Allocated, 8), std::string("ab\0\0\0\0\0\0", 8));
  EXPECT_FALSE(In.Canonical()); // the modes found on entry are restored
  FreePool(Allocated);
}

// Once the caller has wiped its buffer, no typed key is left anywhere in the
// process: not in the stream's own buffer either (glibc's lies between
// _IO_buf_base and _IO_buf_end). Keys typed ahead stay in the terminal.
TEST(GetPasswd, TypedKeysAreNotLeftInTheStreamsBuffer) {
  TerminalInput In;
  In.Type("Secret-9\nNext-8\n");
  char Buffer[20] = {0};
  char *P = Buffer;
  testing::internal::CaptureStdout();
  EXPECT_EQ(getpasswd(&P, sizeof Buffer, '*', stdin), 8);
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), Stars(8));
  EXPECT_STREQ(Buffer, "Secret-9");
  explicit_bzero(Buffer, sizeof Buffer);
  std::string Held;
  if (stdin->_IO_buf_base != nullptr) Held.assign(stdin->_IO_buf_base, stdin->_IO_buf_end - stdin->_IO_buf_base);
  EXPECT_EQ(Held.find("Secret-9"), std::string::npos);

  testing::internal::CaptureStdout();
  EXPECT_EQ(getpasswd(&P, sizeof Buffer, '*', stdin), 6);
  fflush(stdout);
  testing::internal::GetCapturedStdout();
  EXPECT_STREQ(Buffer, "Next-8");
  explicit_bzero(Buffer, sizeof Buffer);
}

// The terminal is always standard input's, even when the keys come from
// another stream.
TEST(GetPasswd, TerminalIsStandardInput) {
  int Saved = dup(0);
  int Null = open("/dev/null", O_RDONLY);
  dup2(Null, 0);
  int Master, Slave;
  ASSERT_EQ(openpty(&Master, &Slave, nullptr, nullptr, nullptr), 0);
  FILE *Keys = fdopen(Slave, "r");
  char Buffer[20] = {0};
  char *P = Buffer;
  testing::internal::CaptureStderr();
  EXPECT_EQ(getpasswd(&P, sizeof Buffer, '*', Keys), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kNoTerminal);
  fclose(Keys);
  close(Master);
  dup2(Saved, 0);
  close(Saved);
  close(Null);
}

// A started machine with an administrator password, its channel open.
void OpenWithAdminPassword(kelcfg_test::EmulatedMachine &E, const std::string &Password) {
  std::string Error;
  json Doc = {{"format", 1}, {"items", Items()}, {"passwords", {{"admin", {{"plain", Password}}}}}};
  ASSERT_TRUE(kelsim::ParseMachine(Doc, "test", E.machine, Error)) << Error;
  E.Start();
  ASSERT_EQ(SetupSMICommunication(), 0);
}

// The mailbox as the next reader of physical memory finds it.
bool MailboxHolds(const std::string &Text) {
  std::string Mailbox((const char *)gSmiFlashDataMapped, sizeof *gSmiFlashDataMapped);
  return Mailbox.find(Text) != std::string::npos;
}

// After the firmware has answered, no typed password is left in the mailbox
// (physical memory, open to the next reader of /dev/mem).
TEST(PasswordMailbox, TypedPasswordsAreWipedAfterTheAnswer) {
  kelcfg_test::EmulatedMachine E;
  ASSERT_NO_FATAL_FAILURE(OpenWithAdminPassword(E, "Wipe-Me-42"));
  TerminalInput In;
  In.Type("Wipe-Me-42\nNext-Pass-7\nNext-Pass-7\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(SetPassword(0), EFI_SUCCESS);
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(kCheckPrompt) + Stars(10) + "\n" + kNewPrompt +
                                                        Stars(11) + "\n" + kAgainPrompt + Stars(11) + "\n");
  EXPECT_TRUE(E.session.passwordProved);
  EXPECT_TRUE(E.session.Modified());
  EXPECT_FALSE(MailboxHolds("Wipe-Me-42"));
  EXPECT_FALSE(MailboxHolds("Next-Pass-7"));

  In.Type("Next-Pass-7\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(CheckBiosPassword(), EFI_SUCCESS); // the new one took
  fflush(stdout);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(MailboxHolds("Next-Pass-7"));
  CloseSMICommunication();
}

// The whole 20-byte field that carried a password is zero once the firmware
// has answered, after the check (22) and after each change (25, 32): what
// stays is no part of it, however long the password was.
TEST(PasswordMailbox, TheWholePasswordFieldIsZeroAfterEachRequest) {
  kelcfg_test::EmulatedMachine E;
  ASSERT_NO_FATAL_FAILURE(OpenWithAdminPassword(E, k19));
  auto FieldIsZero = [] {
    return std::string((const char *)gSmiFlashDataMapped->Buffer, 20) == std::string(20, '\0');
  };
  TerminalInput In;
  const std::string Other = "srqponmlkjihgfedcba";
  struct {
    const char *After;
    std::string Keys;
    std::function<EFI_STATUS()> Request;
  } Steps[] = {
      {"the check", k19 + "\n", [] { return CheckBiosPassword(); }},
      {"the administrator password", k19 + "\n" + Other + "\n" + Other + "\n", [] { return SetPassword(0); }},
      {"the power-on password", Other + "\n" + k19 + "\n" + k19 + "\n", [] { return SetPassword(1); }},
  };
  for (const auto &Step : Steps) {
    In.Type(Step.Keys);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Step.Request(), EFI_SUCCESS) << Step.After;
    fflush(stdout);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(FieldIsZero()) << Step.After;
  }
  EXPECT_TRUE(E.machine.passwords.poweron.set);
  CloseSMICommunication();
}

// What the pool's buffers held as they were released, while it is watched.
std::string gReleased;
void KeepReleased(const void *Buffer, size_t Size) { gReleased.append((const char *)Buffer, Size); }

// Runs Call on a stack of its own, a thread's, and gives what it left there.
// The thread copies its stack itself, before it ends (the sanitizers' end of
// a thread wipes it), in a loop that calls nothing and so keeps below its own
// frame what Call left.
std::string StackLeftBy(const std::function<void()> &Call) {
  struct Run {
    const std::function<void()> *call;
    const volatile char *stack;
    char *copy;
    size_t size;
  };
  const size_t Size = 1 << 20;
  void *Stack = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  EXPECT_NE(Stack, MAP_FAILED);
  if (Stack == MAP_FAILED) return "";
  std::string Left(Size, '\0');
  Run R = {&Call, (const volatile char *)Stack, &Left[0], Size};
  pthread_attr_t Attributes;
  pthread_attr_init(&Attributes);
  pthread_attr_setstack(&Attributes, Stack, Size);
  pthread_t Thread;
  auto Body = [](void *P) -> void * {
    Run *R = (Run *)P;
    (*R->call)();
    for (size_t K = 0; K < R->size; K++) R->copy[K] = R->stack[K];
    return nullptr;
  };
  EXPECT_EQ(pthread_create(&Thread, &Attributes, Body, &R), 0);
  pthread_join(Thread, nullptr);
  pthread_attr_destroy(&Attributes);
  munmap(Stack, Size);
  return Left;
}

// A function that leaves a key in its frame, to show that the stack read
// above sees what a returned function did not wipe.
__attribute__((noinline)) void LeaveKeyOnTheStack(const char *Key) {
  volatile char Field[20];
  for (size_t K = 0; K < sizeof Field; K++) Field[K] = Key[K];
}

// The dialog's own copies hold no typed key once it has returned: the check
// field on its stack, the two entries of a new password in the pool, whether
// they matched or not.
TEST(PasswordMailbox, TheDialogsOwnCopiesHoldNoKeyAfterwards) {
  ASSERT_NE(StackLeftBy([] { LeaveKeyOnTheStack("Left-On-Stack-5\0\0\0\0"); }).find("Left-On-Stack-5"),
            std::string::npos);

  kelcfg_test::EmulatedMachine E;
  ASSERT_NO_FATAL_FAILURE(OpenWithAdminPassword(E, "Wipe-Me-42"));
  TerminalInput In;
  In.Type("Wipe-Me-42\n");
  testing::internal::CaptureStdout();
  EFI_STATUS Status = EFI_ABORTED;
  std::string Stack = StackLeftBy([&Status] { Status = CheckBiosPassword(); });
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(kCheckPrompt) + Stars(10) + "\n");
  EXPECT_EQ(Status, EFI_SUCCESS);
  EXPECT_EQ(Stack.find("Wipe-Me-42"), std::string::npos);

  gReleased.clear();
  PoolWatchReleases(KeepReleased);
  In.Type("Wipe-Me-42\nNext-Pass-7\nNext-Pass-7\n"
          "Next-Pass-7\nFirst-Try-1\nOther-Try-2\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(SetPassword(0), EFI_SUCCESS);
  EXPECT_EQ(SetPassword(0), EFI_INVALID_PARAMETER);
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string(kCheckPrompt) + Stars(10) + "\n" + kNewPrompt + Stars(11) + "\n" + kAgainPrompt + Stars(11) +
                "\n" + kCheckPrompt + Stars(11) + "\n" + kNewPrompt + Stars(11) + "\n" + kAgainPrompt + Stars(11) +
                "\nInput password not equal\n");
  PoolWatchReleases(nullptr);
  EXPECT_GE(gReleased.size(), 4u * 20u); // both buffers of both dialogs
  for (const char *Key : {"Next-Pass-7", "First-Try-1", "Other-Try-2"})
    EXPECT_EQ(gReleased.find(Key), std::string::npos) << Key;
  CloseSMICommunication();
}

TEST(PasswordMailbox, NoBuffersNoRequest) {
  kelcfg_test::EmulatedMachine E;
  ScopedTempDir Dir;
  std::string Trace = Dir.File("password-alloc.jsonl");
  E.Start(Trace);
  ASSERT_EQ(SetupSMICommunication(), 0);
  for (unsigned long Nth : {1ul, 2ul}) {
    PoolFailAllocation(Nth);
    testing::internal::CaptureStdout();
    EXPECT_EQ(SetPassword(0), 0x8000000000000009ULL);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Allocate buffer fail\n");
  }
  PoolFailAllocation(0);
  CloseSMICommunication();
  E.session.Finish();
  EXPECT_EQ(ReadFile(Trace), "");
}

} // namespace
