// SPDX-License-Identifier: MIT
// Every command form makes exactly the requests the protocol needs, on the
// demo machine and on a catalogue of 10000 items: per area a size query and
// one fetch per 4096 bytes, one request per 56 records of an array, one
// get or set per element of an ordered list, a probe and a read per
// variable. The counts are worked out here from the machine, so that a
// change that adds a request fails.
#include <sstream>

#include <gtest/gtest.h>

#include "KelSmiFlashInfo.h"
#include "sweep_harness.h"

using namespace kelcfg_test;

namespace {

typedef std::map<uint32_t, uint64_t> Counts;

uint64_t Chunks(uint64_t Size) { return (Size + 4095) / 4096; }

// An array of Records records goes whole below 4096 bytes, else in pieces of
// 56 records (4032 bytes).
uint64_t Pieces(uint64_t Records) {
  uint64_t Bytes = Records * 72;
  return Bytes < 4096 ? 1 : (Bytes + 4031) / 4032;
}

uint64_t RecordsOf(const kelsim::Item &I) { return kelsim::IsOrderedList(I) ? kelsim::ElementCount(I) : 1; }

// What the forms of one machine should cost, request by request.
class Protocol {
public:
  explicit Protocol(kelsim::Machine &M) : m_(M), areas_(AreaSizes(M)) {
    for (const kelsim::Item &I : M.items) records_.emplace(I.name, RecordsOf(I));
  }

  Counts Of(const SweepForm &F) {
    n_.clear();
    const std::string &L = F.label;
    const std::vector<std::string> &A = F.args;
    bool Loads = A.size() >= 2 || L == "-dump" || L == "-setdefault";
    if (Loads) Catalogue();
    if (L.rfind("-w", 0) == 0 || L == "-setdefault") Add(SUBFUNCTION_GET_LOCK_STATUS);
    if (L == "-r BootOrder")
      ReadBootOrder();
    else if (L == "-r UefiBootGroupOrder")
      Read("UefiBootGroupOrder", true);
    else if (L == "-r LegacyBootGroupOrder")
      Read("LegacyBootGroupOrder", true);
    else if (L == "-r PlatformLang")
      ReadLanguageLine();
    else if (L == "-r PlatformLangCodes")
      Read("PlatformLangCodes", false);
    else if (L.rfind("-r ", 0) == 0)
      Add(SUBFUNCTION_GET_VALUE, RecordsOf(Item(A[1])));
    else if (L == "-w BootOrder")
      WriteBootOrder(A.size() - 1);
    else if (L == "-w UefiBootGroupOrder")
      WriteGroupOrder("UefiBootGroupOrder");
    else if (L == "-w LegacyBootGroupOrder")
      WriteGroupOrder("LegacyBootGroupOrder");
    else if (L == "-w PlatformLang")
      WriteLanguage(true);
    else if (L == "-w other opcode") {
      // Refused before anything is sent.
    } else if (L == "-w admin_password")
      Guarded(SUBFUNCTION_SET_ADMIN_PASSWORD, false);
    else if (L == "-w poweron_password")
      Guarded(SUBFUNCTION_SET_POWERON_PASSWORD, true);
    else if (L.rfind("-w ", 0) == 0)
      Add(SUBFUNCTION_SET_VALUE, RecordsOf(Item(A[1].substr(0, A[1].find(':')))));
    else if (L == "-dump")
      Dump();
    else if (L == "-setdefault")
      SetDefaults();
    else if (L == "-rf" || L == "-rf -o")
      ReadFile(F.input);
    else if (L == "-wf")
      WriteFile(F.input);
    else if (L == "-lock")
      Guarded(SUBFUNCTION_FLASH_LOCK, F.passwords);
    else if (L == "-unlock")
      Guarded(SUBFUNCTION_FLASH_UNLOCK, F.passwords);
    return n_;
  }

private:
  void Add(uint32_t Sub, uint64_t Count = 1) {
    if (Count != 0) n_[Sub] += Count;
  }

  const kelsim::Item &Item(const std::string &Name) {
    for (const kelsim::Item &I : m_.items)
      if (I.name == Name) return I;
    throw std::logic_error("no item " + Name);
  }

  void Catalogue() {
    const uint32_t Fetch[] = {SUBFUNCTION_GET_NAMES, SUBFUNCTION_GET_OPTIONS, SUBFUNCTION_GET_TEXTS,
                              SUBFUNCTION_GET_OPTION_STRINGS};
    const uint32_t Types[] = {14, 16, 17, 23};
    for (int K = 0; K < 4; K++) {
      Add(SUBFUNCTION_GET_AREA_SIZE);
      Add(Fetch[K], Chunks(areas_[Types[K]]));
    }
  }

  bool Present(const std::string &Name, bool Kel) {
    return kelsim::FindVariable(m_, Name, Kel ? kelsim::kKelVariableGuid : kelsim::kEfiGlobalVariableGuid) != nullptr;
  }

  // A probe, and a read when there is something to read.
  void Read(const std::string &Name, bool Kel) { Add(SUBFUNCTION_GET_VARIABLE, Present(Name, Kel) ? 2 : 1); }

  // The order, then each option twice: probe and read per pass.
  void ReadBootOrder() {
    Read("BootOrder", false);
    for (unsigned Entry : BootEntries(m_))
      if (!Present(kelsim::BootOptionName(Entry), false)) throw std::logic_error("an order naming a missing option");
    Add(SUBFUNCTION_GET_VARIABLE, 4 * BootEntries(m_).size());
  }

  void ReadLanguageLine() {
    Read("PlatformLang", false);
    if (Present("PlatformLang", false)) Read("PlatformLangCodes", false);
  }

  // The order for its attributes and entries, and each entry it does not
  // name, to keep the hidden ones: the swapped first two are named.
  void WriteBootOrder(uint64_t Named) {
    Read("BootOrder", false);
    std::vector<unsigned> Entries = BootEntries(m_);
    for (size_t K = Named; K < Entries.size(); K++) Read(kelsim::BootOptionName(Entries[K]), false);
    Add(SUBFUNCTION_SET_VARIABLE);
  }

  void WriteGroupOrder(const std::string &Name) {
    Add(SUBFUNCTION_GET_VARIABLE);
    if (Present(Name, true)) Add(SUBFUNCTION_SET_VARIABLE);
  }

  // The list, the language's attributes, the write, and the list again for
  // the confirmation.
  void WriteLanguage(bool Confirmed) {
    Read("PlatformLangCodes", false);
    if (!Present("PlatformLangCodes", false)) return;
    Add(SUBFUNCTION_GET_VARIABLE);
    Add(SUBFUNCTION_SET_VARIABLE);
    if (Confirmed) Read("PlatformLangCodes", false);
  }

  uint64_t CatalogueRecords() {
    uint64_t Records = 0;
    for (const kelsim::Item &I : m_.items) Records += RecordsOf(I);
    return Records;
  }

  void SpecialReads() {
    ReadBootOrder();
    Read("UefiBootGroupOrder", true);
    Read("LegacyBootGroupOrder", true);
    Read("PlatformLang", false);
    Read("PlatformLangCodes", false);
  }

  void Dump() {
    Add(SUBFUNCTION_GET_VALUES, Pieces(CatalogueRecords()));
    SpecialReads();
  }

  // The array, then the resets: every option the order names and the order
  // deleted, each group order deleted, the first offered language written.
  void SetDefaults() {
    Add(SUBFUNCTION_SET_VALUES, Pieces(CatalogueRecords()));
    Read("BootOrder", false);
    if (Present("BootOrder", false)) Add(SUBFUNCTION_SET_VARIABLE, BootEntries(m_).size() + 1);
    for (const char *Group : {"UefiBootGroupOrder", "LegacyBootGroupOrder"}) {
      Add(SUBFUNCTION_GET_VARIABLE);
      if (Present(Group, true)) Add(SUBFUNCTION_SET_VARIABLE);
    }
    WriteLanguage(false);
  }

  // The records of a configuration file's item lines.
  uint64_t FileRecords(const std::string &Text) {
    std::stringstream In(Text);
    std::string Line;
    uint64_t Records = 0;
    while (std::getline(In, Line)) {
      auto Item = records_.find(Line.substr(0, Line.find(' ')));
      if (Item != records_.end()) Records += Item->second;
    }
    return Records;
  }

  // The language's line needs both texts: the list is read only after the
  // language.
  void ReadFile(const std::string &Text) {
    Add(SUBFUNCTION_GET_VALUES, Pieces(FileRecords(Text)));
    ReadBootOrder();
    Read("UefiBootGroupOrder", true);
    Read("LegacyBootGroupOrder", true);
    ReadLanguageLine();
  }

  // The special lines as they come, then one array of the items.
  void WriteFile(const std::string &Text) {
    WriteBootOrder(2);
    WriteGroupOrder("UefiBootGroupOrder");
    WriteGroupOrder("LegacyBootGroupOrder");
    WriteLanguage(false);
    Add(SUBFUNCTION_SET_VALUES, Pieces(FileRecords(Text)));
  }

  // Asked whether a password must be proved; proved when one is set.
  void Proof(bool PasswordSet) {
    Add(SUBFUNCTION_CHECK_PASSWORD_NEEDED);
    if (PasswordSet) Add(SUBFUNCTION_CHECK_PASSWORD);
  }

  // A password change or a lock change, which a set password guards.
  void Guarded(uint32_t Sub, bool PasswordSet) {
    Proof(PasswordSet);
    Add(Sub);
  }

  const kelsim::Machine &m_;
  std::map<uint32_t, uint64_t> areas_;
  std::map<std::string, uint64_t> records_; // of the first item of each name
  Counts n_;
};

Counts CountsOf(const std::vector<nlohmann::json> &Trace) {
  Counts N;
  for (const nlohmann::json &E : Trace) N[E["sub"].get<uint32_t>()]++;
  return N;
}

std::string Show(const Counts &N) {
  std::string Out;
  for (const auto &E : N) Out += " " + std::to_string(E.first) + ":" + std::to_string(E.second);
  return Out;
}

void EveryFormCostsWhatTheProtocolNeeds(const std::string &Profile) {
  kelsim::Machine M = SweepMachine(Profile);
  std::vector<SweepForm> Forms = SweepForms(M);
  // Only a kind the catalogue lacks leaves its forms out.
  for (const std::string &Label : SweepFormLabels()) {
    if (Label.find("other opcode") == std::string::npos) {
      EXPECT_NE(FindForm(Forms, Label), nullptr) << Label;
    }
  }
  RunSetup Setup;
  Setup.trace = true;
  Setup.state = false;
  Protocol Expected(M);
  for (const SweepForm &F : Forms) {
    ApplyVariant(M, F);
    FormFiles Files(F);
    ToolRun R = RunTool(M, F, Files, Setup);
    EXPECT_EQ(Show(CountsOf(R.trace)), Show(Expected.Of(F))) << Profile << ", " << F.label << ":\n"
                                                             << R.process.out.substr(0, 2000) << R.process.err;
  }
}

TEST(RequestCount, DemoMachine) { EveryFormCostsWhatTheProtocolNeeds("demo"); }

TEST(RequestCount, TenThousandItems) { EveryFormCostsWhatTheProtocolNeeds("synthetic:10000"); }

} // namespace
