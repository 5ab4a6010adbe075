// The icreate wizards at a real pseudo-terminal against the simulated daemon: the menus, the
// answers typed at them, what is created, the failure paths, and the terminal's mode afterwards.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "harness.h"
#include "pty_session.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

const std::string kDown = "\x1b[B";
// The bytes a terminal sends for the Page Down key: ESC [ 6 ~.
const std::string kPageDown = "\x1b[6~";
// Ctrl-C as a typed byte. The menus and prompts read it as input and report "interrupted (Ctrl-C)"
// with an ordinary exit status, unlike the SIGINT sent in WizardSignal, which ends the process.
const std::string kCtrlC = "\x03";
const std::string kNoTerminal = "no terminal to ask on: standard input is not a terminal";

// 1,000,204,886,016 bytes: 932 GiB in binary units, 1.0 TB in decimal ones.
const std::string kOneTB = "1000204886016";

// Googletest builds a new fixture for each test, so every test has its own sandbox and daemon and
// its PD and DG numbers start at 0 again. StartDrives has to come first: the other helpers need
// the daemon's port.
class Wizard : public testing::Test {
 protected:
  // The daemon with `drives` drives of 1 TB and their device files under the host root.
  void StartDrives(int drives, std::vector<std::string> extra = {}) {
    // The capacity goes in front, so a test's own options come after it. The daemon sees "--drives
    // <n> --capacity <bytes>" and then `extra`.
    extra.insert(extra.begin(), {"--capacity", kOneTB});
    sb.StartWithDrives(drives, extra);
  }

  // Starts tolvactl on a pseudo-terminal. Sandbox::Tolvactl adds the daemon's port by itself, but
  // this path bypasses it, so the port is appended here. It is read at the time of the call and is
  // still 0 if no daemon was started.
  std::unique_ptr<PtySession> Start(const std::vector<std::string>& args,
                                    const PtyOptions& options = {}) {
    std::vector<std::string> argv{TolvactlPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("--daemon-port");
    argv.push_back(std::to_string(sb.daemon_port()));
    return std::make_unique<PtySession>(argv, sb.env(), options);
  }

  // The (device path, NQN) of each NVMe option in the order the menu on `screen` offers them.
  static std::vector<std::pair<std::string, std::string>> MenuDrives(const std::string& screen) {
    std::vector<std::pair<std::string, std::string>> drives;
    // The NQN is taken as printed, with any trailing blanks, because the success messages repeat
    // it in that form. The lazy match stops at the first ", Model:", and "." does not match a line
    // end, so a match cannot run on into the next option.
    std::regex re("Device Path:(/dev/nvme[0-9]+n1), NQN/WWID:(.*?), Model:");
    for (std::sregex_iterator it(screen.begin(), screen.end(), re), end; it != end; ++it) {
      // The screen text keeps earlier output, so a redrawn menu shows the same drive again. Only
      // the first sighting counts, which keeps the order of the menu and makes the size of the
      // result the number of different drives.
      bool seen = false;
      for (const auto& d : drives) seen = seen || d.first == (*it)[1];
      if (!seen) drives.emplace_back((*it)[1], (*it)[2]);
    }
    return drives;
  }

  // Creates the PDs one command at a time, so that drive i becomes PD i in a fresh sandbox; tests
  // that pass "0-1" to "create dg" build on that. The first failure ends the loop.
  void CreatePds(int n) {
    for (int i = 0; i < n; ++i) {
      RunResult r = sb.Tolvactl({"create", "pd", "/dev/nvme" + std::to_string(i) + "n1", "-q"});
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }

  std::string PdList() { return sb.Tolvactl({"list", "pd", "--format", "json"}).out; }

  Sandbox sb;
};

// ---------------------------------------------------------------------------------------------
// icreate physical_drive

TEST_F(Wizard, PhysicalDrivesChosenInTheMenuAreCreated) {
  StartDrives(3);
  auto pty = Start({"icreate", "pd"});
  ASSERT_TRUE(pty->WaitFor("? Choose one or more NVMe devices:\r\n"));
  ASSERT_TRUE(pty->WaitFor("  up/down/j/k move, space toggle, enter submit, ctrl-c cancel\r\n"));
  // The counter is waited for last, so that the options are on the screen by the time it is
  // parsed.
  ASSERT_TRUE(pty->WaitFor("0 chosen"));
  const auto drives = MenuDrives(pty->Screen());
  ASSERT_EQ(drives.size(), 3u);
  // This menu gives the capacity in binary units: 1000204886016 / 2^30 is about 931.5, shown as
  // 932 GiB. The PD menu of the drive group wizard shows 1.0 TB for the same drive.
  EXPECT_THAT(pty->Screen(), HasSubstr("> [ ] NUMA:0, Device Path:" + drives[0].first +
                                       ", NQN/WWID:" + drives[0].second +
                                       ", Model:KS-NV4200 1.00TB, Capacity:932 GiB\r\n"));
  std::vector<std::string> nqn;
  for (const auto& d : drives) nqn.push_back(d.second);
  // Space marks the first drive, "jj" moves down two, space marks the third and Enter submits.
  // Drives 0 and 2 are chosen and become PD0 and PD1; drive 1 is passed over.
  pty->Send(" jj \r");
  ASSERT_TRUE(pty->WaitFor("? Create new physical drive now? (y/N) "));
  pty->Send("y\r");
  RunResult r = pty->Wait();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Icreate physical drive PD0 (" + nqn[0] + ") successfully.\n" +
                       "Icreate physical drive PD1 (" + nqn[2] + ") successfully.\n");
  EXPECT_EQ(r.status, 0);
  // Listings show NQNs without their trailing blanks.
  std::string pds = PdList();
  // For a string of blanks only, find_last_not_of returns npos and npos + 1 wraps to 0, so
  // everything is erased. The quotes put around the result below make the search match a whole
  // JSON string and not just the start of a longer one.
  auto trimmed = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
  EXPECT_THAT(pds, HasSubstr("\"" + trimmed(nqn[0]) + "\""));
  EXPECT_THAT(pds, Not(HasSubstr("\"" + trimmed(nqn[1]) + "\"")));
  EXPECT_THAT(pds, HasSubstr("\"" + trimmed(nqn[2]) + "\""));
  EXPECT_EQ(pty->SttyA(), pty->InitialStty());
}

TEST_F(Wizard, EnterAtTheConfirmationCancels) {
  StartDrives(2);
  auto pty = Start({"icreate", "physical_drive"});
  ASSERT_TRUE(pty->WaitFor("/dev/nvme1n1"));
  pty->Send(" \r");
  ASSERT_TRUE(pty->WaitFor("(y/N) "));
  // A bare Enter takes the default answer, the capital N of "(y/N)".
  pty->Send("\r");
  RunResult r = pty->Wait();
  EXPECT_EQ(r.err, "Icreate physical drive failed: operation canceled\n");
  EXPECT_EQ(r.status, 1);
  // Every NQN starts with "nqn.", so its absence from the listing means that no PD was made.
  EXPECT_THAT(PdList(), Not(HasSubstr("nqn.")));
}

TEST_F(Wizard, AnEmptyChoiceIsCanceledWithoutConfirmation) {
  StartDrives(2);
  auto pty = Start({"icreate", "pd"});
  ASSERT_TRUE(pty->WaitFor("/dev/nvme1n1"));
  pty->Send("\r");
  RunResult r = pty->Wait();
  EXPECT_EQ(r.err, "Icreate physical drive failed: operation canceled\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(pty->Screen(), HasSubstr("? Choose one or more NVMe devices: 0 chosen"));
  EXPECT_THAT(pty->Screen(), Not(HasSubstr("Create new physical drive now?")));
}

TEST_F(Wizard, PagingPastTwelveDrives) {
  StartDrives(14);
  auto pty = Start({"icreate", "pd", "--dblfwd"});
  ASSERT_TRUE(pty->WaitFor("page 1/2, 0 chosen"));
  // A page holds 12 options, so 14 drives make pages of 12 and 2.
  EXPECT_EQ(MenuDrives(pty->Screen()).size(), 12u);
  pty->Send(kPageDown);
  ASSERT_TRUE(pty->WaitFor("page 2/2, 0 chosen"));
  const auto drives = MenuDrives(pty->Screen());
  // Both pages are in the text by now: the 12 drives of the first and the 2 new ones of the
  // second. Index 12 is therefore the first option of page 2.
  ASSERT_EQ(drives.size(), 14u);
  EXPECT_THAT(pty->Screen(), HasSubstr("> [ ] NUMA:"));
  // Page Down put the cursor on the first option of the new page, so space marks drives[12]. The
  // success message below confirms it.
  pty->Send(" ");
  ASSERT_TRUE(pty->WaitFor("page 2/2, 1 chosen"));
  pty->Send("\r");
  ASSERT_TRUE(pty->WaitFor("(y/N) "));
  pty->Send("YES\r");
  RunResult r = pty->Wait();
  EXPECT_EQ(r.err, "Icreate physical drive PD0 (" + drives[12].second + ") successfully.\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(Wizard, NumaNodeFilter) {
  // The daemon deals the nodes out in turn: drives 0 and 2 are on node 0, drives 1 and 3 on node
  // 1.
  StartDrives(4, {"--numa-nodes", "0,1"});
  auto pty = Start({"icreate", "pd", "-n", "1"});
  ASSERT_TRUE(pty->WaitFor("/dev/nvme3n1"));
  const std::string screen = pty->Screen();
  EXPECT_THAT(screen, HasSubstr("> [ ] NUMA:1, Device Path:/dev/nvme1n1"));
  EXPECT_THAT(screen, HasSubstr("  [ ] NUMA:1, Device Path:/dev/nvme3n1"));
  EXPECT_THAT(screen, Not(HasSubstr("/dev/nvme0n1")));
  EXPECT_THAT(screen, Not(HasSubstr("/dev/nvme2n1")));
  pty->Send(kCtrlC);
  pty->Wait();

  // No drive left on the node: nothing is asked, so no terminal is needed either.
  for (const char* node : {"3", "-2"}) {
    // Run without a pseudo-terminal on purpose: if the wizard tried to ask, the error would be the
    // one about the missing terminal instead.
    RunResult r = sb.Tolvactl({"icreate", "pd", "--numa-node", node});
    EXPECT_EQ(r.out, "") << node;
    EXPECT_EQ(r.err, "Icreate physical drive failed: No available NVMe drives\n") << node;
    EXPECT_EQ(r.status, 1) << node;
  }
}

TEST_F(Wizard, SomePdsNotCreated) {
  StartDrives(3, {"--in-use", "1"});
  auto pty = Start({"icreate", "pd"});
  ASSERT_TRUE(pty->WaitFor("0 chosen"));
  const auto drives = MenuDrives(pty->Screen());
  ASSERT_EQ(drives.size(), 3u);
  // Marks all three drives, the one in use included: space, down, space, down, space, Enter.
  pty->Send(" j j \r");
  ASSERT_TRUE(pty->WaitFor("(y/N) "));
  pty->Send("y\r");
  RunResult r = pty->Wait();
  // One line per reply entry, in the menu's order; the refused entry carries no GUID.
  std::string want;
  // Counts successes only. The refused drive uses up no number, so the two others are PD0 and PD1
  // wherever it stands in the menu.
  int pd = 0;
  for (const auto& [path, nqn] : drives) {
    if (path == "/dev/nvme1n1") {
      want +=
          "Icreate physical drive failed: /dev/nvme1n1 is in use by the host: it holds "
          "mounted file systems (/boot, /)\n";
    } else {
      want += "Icreate physical drive PD" + std::to_string(pd++) + " (" + nqn + ") successfully.\n";
    }
  }
  EXPECT_EQ(r.err, want + "Icreate physical drive failed: Failed to create some PDs\n");
  // An exit status keeps only the low 8 bits: 1001 - 3 * 256 = 233.
  EXPECT_EQ(r.status, 1001 & 0xff);
}

// ---------------------------------------------------------------------------------------------
// Interrupts and signals

TEST_F(Wizard, CtrlCAtEveryKindOfPromptLeavesTheTerminalAsItWas) {
  StartDrives(4);  // drive 3 stays free
  CreatePds(3);    // PD 2 stays free
  // With the DG made from PDs 0 and 1, each wizard has something to offer: drive 3 for pd, PD 2
  // for dg and DG 0 for vd.
  ASSERT_EQ(sb.Tolvactl({"create", "dg", "RAID1", "0-1", "-q"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> steps;  // wait for, then type
    std::string out, err;
    int status;
  };
  const std::string canceled = "interrupted (Ctrl-C)";
  // The cases share one daemon, which works because each is canceled before anything is created,
  // so the next finds the same free drive, PD and DG. In the last case "12" is already typed when
  // Ctrl-C arrives, and the half-typed size is dropped.
  for (const Case& c : std::vector<Case>{
           {{"icreate", "pd"},
            {{"/dev/nvme3n1", kCtrlC}},
            "",
            "Icreate physical drive failed: " + canceled + "\n",
            2},
           {{"icreate", "pd"},
            {{"/dev/nvme3n1", " \r"}, {"(y/N) ", kCtrlC}},
            "",
            "Icreate physical drive failed: " + canceled + "\n",
            2},
           {{"icreate", "dg"},
            {{"> RAID0", kCtrlC}},
            "",
            canceled + "\nIcreate drive group failed: " + canceled + "\n",
            2},
           {{"icreate", "dg"},
            {{"> RAID0", "\r"}, {"Choose one or more physical drives:", kCtrlC}},
            canceled + "\n",
            "Icreate drive group failed: " + canceled + "\n",
            2},
           {{"icreate", "vd"},
            {{"> DG ID: 0", "\r"}, {"Virtual drive size", "12" + kCtrlC}},
            "",
            "{DG ID: 0, Mode: DGM_RAID1, VD Num: 0, Capacity: 1.0 TB, Free: 1.0 TB, Used: 0 B "
            "0}Icreate virtual drive in DG0 failed: " +
                canceled + "\n",
            2},
       }) {
    auto pty = Start(c.args);
    for (const auto& [wait, keys] : c.steps) {
      ASSERT_TRUE(pty->WaitFor(wait)) << wait << "\n" << pty->Screen();
      pty->Send(keys);
    }
    RunResult r = pty->Wait();
    EXPECT_EQ(r.out, c.out);
    // The streams are compared separately because the dg wizard reports the interrupt twice: at
    // the mode menu both lines go to standard error, at the PD menu the first goes to standard
    // output.
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(pty->SttyA(), pty->InitialStty()) << c.args[1];
  }
}

TEST_F(Wizard, ConfirmationPromptFailureOfDgAndVdCountsAsRefusal) {
  StartDrives(2);
  CreatePds(2);
  auto pty = Start({"icreate", "dg"});
  ASSERT_TRUE(pty->WaitFor("> RAID0"));
  pty->Send("\r");
  ASSERT_TRUE(pty->WaitFor("PD ID:1"));
  pty->Send(" j \r");
  ASSERT_TRUE(pty->WaitFor("? Create new drive group now? (y/N) "));
  pty->Send(kCtrlC);
  RunResult r = pty->Wait();
  // Here the prompt's error is only printed, and the wizard then goes on as if the answer were no:
  // "operation canceled" and status 1. Ctrl-C at the pd wizard's confirmation gives "interrupted
  // (Ctrl-C)" and status 2 instead.
  EXPECT_EQ(r.out, "interrupted (Ctrl-C)\n");
  EXPECT_EQ(r.err, "Icreate drive group failed: operation canceled\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(sb.Tolvactl({"list", "dg"}).err,
            "List drive group successfully.\nNo DGs can be listed\n");
}

class WizardSignal : public Wizard, public testing::WithParamInterface<int> {};

TEST_P(WizardSignal, EndsTheProcessAndRestoresTheTerminal) {
  StartDrives(2);
  auto pty = Start({"icreate", "pd"});
  ASSERT_TRUE(pty->WaitFor("/dev/nvme1n1"));
  EXPECT_NE(pty->SttyA(), pty->InitialStty());  // raw while the menu is up
  // Sent only once the menu is up, so there is a changed terminal mode and a hidden cursor to put
  // right before the process ends.
  pty->Signal(GetParam());
  RunResult r = pty->Wait();
  // -1 means no normal exit: the process must really die of the signal, not catch it and exit with
  // a status of its own.
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(pty->term_signal(), GetParam());
  EXPECT_EQ(pty->SttyA(), pty->InitialStty());
  EXPECT_THAT(pty->Screen(), HasSubstr("\x1b[?25h"));  // the cursor is shown again
}

INSTANTIATE_TEST_SUITE_P(Signals, WizardSignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& i) {
                           // Gives TERM, INT and HUP, which are valid as test name suffixes.
                           return std::string(sigabbrev_np(i.param));
                         });

// ---------------------------------------------------------------------------------------------
// icreate drive_group

TEST_F(Wizard, DriveGroupFromTheMenus) {
  StartDrives(3, {"--time-speed", "1000000"});
  CreatePds(3);
  auto pty = Start({"icreate", "drive_group", "--format", "json"});
  ASSERT_TRUE(
      pty->WaitFor("? Drive group RAID mode:\r\n  up/down/j/k move, enter choose, ctrl-c "
                   "cancel\r\n> RAID0\r\n  RAID1\r\n  RAID10\r\n  RAID5\r\n  RAID6"));
  // Three steps down from RAID0 pass RAID1 and RAID10 and stop at RAID5.
  pty->Send("jjj\r");
  ASSERT_TRUE(pty->WaitFor("? Drive group RAID mode: RAID5\r\n"));
  ASSERT_TRUE(pty->WaitFor("> [ ] PD ID:0, NQN/WWID:nqn."));
  ASSERT_TRUE(pty->WaitFor(", Model:KS-NV4200 1.00TB, Capacity:1.0 TB\r\n"));
  pty->Send(" j j \r");
  ASSERT_TRUE(pty->WaitFor("? Create new drive group now? (y/N) "));
  pty->Send("Yes\r");
  RunResult r = pty->Wait();
  EXPECT_EQ(r.out, "");  // no JSON from a wizard
  EXPECT_EQ(r.err, "Icreate drive group DG0 successfully.\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(sb.daemon_log(), HasSubstr("DG 0 (RAID5) was created from PD(s) 0,1,2"));
}

TEST_F(Wizard, AnEmptyPdChoiceIsLeftToTheDaemon) {
  StartDrives(2);
  CreatePds(2);
  auto pty = Start({"icreate", "dg"});
  ASSERT_TRUE(pty->WaitFor("> RAID0"));
  pty->Send("\r");
  ASSERT_TRUE(pty->WaitFor("PD ID:1"));
  // Nothing is marked, yet the confirmation still follows. The pd wizard cancels at this point.
  pty->Send("\r");
  ASSERT_TRUE(pty->WaitFor("(y/N) "));
  pty->Send("y\r");
  RunResult r = pty->Wait();
  EXPECT_EQ(r.out, "");
  // The daemon refuses with INVALID_ARGUMENT, which is the syntax error code: usage follows.
  EXPECT_TRUE(r.err.rfind("Icreate drive group failed: RAID0 needs at least 1 PD(s); got 0\n"
                          "Usage:\n  tolvactl icreate drive_group [flags]\n",
                          0) == 0)
      << r.err;
  EXPECT_EQ(r.status, 3);
}

TEST_F(Wizard, NoFreePdIsAPromptFailure) {
  // The drive exists but was never made a PD, so the mode menu works and the PD menu has nothing
  // to show.
  StartDrives(1);
  auto pty = Start({"icreate", "dg"});
  ASSERT_TRUE(pty->WaitFor("> RAID0"));
  pty->Send("\r");
  RunResult r = pty->Wait();
  EXPECT_EQ(r.out, "no options to choose from\n");
  EXPECT_EQ(r.err, "Icreate drive group failed: no options to choose from\n");
  EXPECT_EQ(r.status, 2);
}

// ---------------------------------------------------------------------------------------------
// icreate virtual_drive

struct SizeCase {
  std::string name;
  std::string answer;
  std::string size;  // bytes of the VD made; "free" for the DG's free bytes; "" for none
  // The text expected after "failed: ". When empty, the case is a success and the test goes on to
  // the confirmation.
  std::string failure;
  int status;
};

class WizardSize : public Wizard, public testing::WithParamInterface<SizeCase> {};

TEST_P(WizardSize, SizeAnswer) {
  StartDrives(2);
  CreatePds(2);
  ASSERT_EQ(sb.Tolvactl({"create", "dg", "RAID1", "0-1", "-q"}).status, 0);
  std::string free_bytes = std::to_string(1000204886016ull / 4096 * 4096);
  const std::string option =
      "DG ID: 0, Mode: DGM_RAID1, VD Num: 0, Capacity: 1.0 TB, Free: 1.0 TB, Used: 0 B";
  auto pty = Start({"icreate", "virtual_drive"});
  ASSERT_TRUE(pty->WaitFor("? Select drive group:\r\n"));
  ASSERT_TRUE(pty->WaitFor("> " + option));
  pty->Send("\r");
  std::regex re("Virtual drive size \\(default: ([0-9]+)\\): ");
  ASSERT_TRUE(pty->WaitFor("Virtual drive size (default: "));
  std::smatch m;
  // Kept in a variable because the match results point into the string that was searched.
  std::string screen = pty->Screen();
  ASSERT_TRUE(std::regex_search(screen, m, re));
  // The "free" cases expect the very number the prompt offered as its default.
  free_bytes = m[1];
  pty->Send(GetParam().answer + "\r");
  if (GetParam().failure.empty()) {
    ASSERT_TRUE(pty->WaitFor("? Create new virtual drive now? (y/N) "));
    pty->Send("y\r");
  }
  RunResult r = pty->Wait();
  // The wizard prints the chosen DG in braces with no line end, so its result follows on the same
  // line.
  const std::string echo = "{" + option + " 0}";
  if (GetParam().failure.empty()) {
    EXPECT_EQ(r.err, echo + "Icreate virtual drive VD0 in DG0 successfully.\n");
    // The daemon rounds a size up to whole 4096-byte blocks.
    uint64_t asked = std::stoull(GetParam().size == "free" ? free_bytes : GetParam().size);
    // For example, "10G" is 10000000000 bytes, or 2441406.25 blocks, and becomes 2441407 * 4096 =
    // 10000003072. "10GiB" is exactly 2621440 blocks and stays as it is.
    std::string want = std::to_string((asked + 4095) / 4096 * 4096);
    RunResult vds = sb.Tolvactl({"list", "vd", "--format", "json"});
    // The comma closes the number, so a longer one with the same first digits does not match.
    EXPECT_THAT(vds.out, HasSubstr("\"Size\": " + want + ","));
  } else {
    EXPECT_EQ(r.err, echo + "Icreate virtual drive in DG0 failed: " + GetParam().failure + "\n");
    EXPECT_THAT(sb.Tolvactl({"list", "vd"}).err, HasSubstr("No VDs can be listed"))
        << GetParam().name;
  }
  EXPECT_EQ(r.status, GetParam().status);
}

// An empty or blank answer takes the default, G counts in powers of 1000 and GiB in powers of
// 1024. A bad size ends the wizard at once, without a confirmation.
INSTANTIATE_TEST_SUITE_P(
    Answers, WizardSize,
    testing::Values(SizeCase{"Empty", "", "free", "", 0}, SizeCase{"Blanks", "   ", "free", "", 0},
                    SizeCase{"Decimal", "10G", "10000000000", "", 0},
                    SizeCase{"Binary", "10GiB", "10737418240", "", 0},
                    SizeCase{"Zero", "0", "", "VD size MUST greater than 0", 2},
                    SizeCase{"NotASize", "abc", "", "parsing \"abc\": invalid syntax", 2}),
    [](const testing::TestParamInfo<SizeCase>& i) { return i.param.name; });

TEST_F(Wizard, NoDriveGroupIsASyntaxErrorWithUsage) {
  StartDrives(1);
  auto pty = Start({"icreate", "vd"});
  RunResult r = pty->Wait();
  EXPECT_EQ(r.out, "");
  // rfind with position 0 tries only the start of the string, so this is a prefix check; the rest
  // of the usage text is left open.
  EXPECT_TRUE(r.err.rfind("no options to choose from\n"
                          "Icreate virtual drive failed: no options to choose from\n"
                          "Usage:\n  tolvactl icreate virtual_drive [flags]\n",
                          0) == 0)
      << r.err;
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(pty->Screen(), "");  // nothing was asked
}

// ---------------------------------------------------------------------------------------------
// Failures before anything is asked, and no terminal

TEST_F(Wizard, FailedListCalls) {
  // Each fault is "<call>=<code>:<message>", with the gRPC code as a number or a name. The pd and
  // dg wizards exit with that code (13, and 14 for UNAVAILABLE), while vd exits with 3 and prints
  // its usage.
  StartDrives(2, {"--fail", "NVMeDriveList=13:list broke", "--fail",
                  "PhysicalDriveList=UNAVAILABLE:pd list broke", "--fail",
                  "DriveGroupList=14:dg list broke"});
  RunResult r = sb.Tolvactl({"icreate", "pd"});
  EXPECT_EQ(r.err, "Icreate physical drive failed: list broke\n");
  EXPECT_EQ(r.status, 13);

  // The RAID mode is asked before the PDs are listed, so this failure can only be reached on a
  // terminal. The other two wizards list first and fail without one.
  auto pty = Start({"icreate", "dg"});
  ASSERT_TRUE(pty->WaitFor("> RAID0"));
  pty->Send("\r");
  r = pty->Wait();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "List physical drive failed: pd list broke\n"
            "Icreate drive group failed: pd list broke\n");
  EXPECT_EQ(r.status, 14);

  r = sb.Tolvactl({"icreate", "vd"});
  EXPECT_TRUE(r.err.rfind("List drive group failed: dg list broke\n"
                          "Icreate virtual drive failed: dg list broke\nUsage:\n",
                          0) == 0)
      << r.err;
  EXPECT_EQ(r.status, 3);
}

TEST_F(Wizard, WithoutATerminalEachWizardFailsAndSendsNothing) {
  StartDrives(3);
  CreatePds(2);
  ASSERT_EQ(sb.Tolvactl({"create", "dg", "RAID1", "0-1", "-q"}).status, 0);
  // Taken after the set-up, whose own create calls are in the log too; only what the daemon adds
  // from here on is checked.
  const std::string before = sb.daemon_log();

  RunResult r = sb.Tolvactl({"icreate", "pd", "--format", "json"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Icreate physical drive failed: " + kNoTerminal + "\n");
  EXPECT_EQ(r.status, 2);

  r = sb.Tolvactl({"icreate", "dg"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kNoTerminal + "\nIcreate drive group failed: " + kNoTerminal + "\n");
  EXPECT_EQ(r.status, 2);

  r = sb.Tolvactl({"icreate", "vd"});
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(
      r.err.rfind(kNoTerminal + "\nIcreate virtual drive failed: " + kNoTerminal + "\nUsage:\n",
                  0) == 0)
      << r.err;
  EXPECT_EQ(r.status, 3);
  // The daemon saw list calls only.
  const std::string calls = sb.daemon_log().substr(before.size());
  // Shows that the wizards did reach the daemon, so that the two absences below mean something.
  EXPECT_THAT(calls, HasSubstr("NVMeDriveList: OK"));
  EXPECT_THAT(calls, Not(HasSubstr("Create")));
  EXPECT_THAT(calls, Not(HasSubstr("event")));
}

}  // namespace
}  // namespace e2e
