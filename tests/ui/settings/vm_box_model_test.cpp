// The VM box's model over the real application state and store in a temporary folder, with fake
// VM functions and a recording engine. Tasks and posted calls queue up and the test runs them, so
// every interleaving a case needs is spelled out.
#include "ui/settings/vm_box_model.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/scoped_environment.hpp"
#include "ui/settings/vm_box_calls.hpp"
#include "support/temp_folder.hpp"
#include "ui/state/app_state_fixture.hpp"
#include "vm/status.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;
using contracts::NodeRecord;
using contracts::ProfileSettings;
using contracts::ProxyMode;
using contracts::VMInstance;
using contracts::VMRule;
using test::StateRig;

// Every VM starts with the same stopped status. The tests vary only the provider, ID and name.
VMInstance vmOf(std::string provider, std::string id, std::string name) {
  VMInstance vm;
  vm.Provider = std::move(provider);
  vm.ID = std::move(id);
  vm.Name = std::move(name);
  vm.Status = "已停止";
  return vm;
}

// Default host n<id>.example on port 1080 gives labels such as "3 · n3.example:1080" and "#1 ·
// n3.example".
NodeRecord nodeOf(std::string id, bool enabled = true, std::string host = "") {
  if (host.empty()) host = "n" + id + ".example";
  return talvex::test::MakeNode({.id = std::move(id), .enabled = enabled, .host = std::move(host), .port = 1080});
}

// Records the name of each call in order and copies its arguments, so tests can check both the
// order and the rules and gateway state handed over.
struct RecordingEngine : VMBoxEngine {
  std::vector<std::string> calls;
  std::vector<std::vector<VMRule>> rules;
  std::vector<vm::GatewayState> states;
  void SetVMRules(std::span<const VMRule> given) override {
    calls.push_back("SetVMRules");
    rules.emplace_back(given.begin(), given.end());
  }
  void SetGatewayState(vm::GatewayState state) override {
    calls.push_back("SetGatewayState");
    states.push_back(std::move(state));
  }
  void KickVMRefresh() override { calls.push_back("KickVMRefresh"); }
};

// One ConfigureVMNetworks call as received. setupError holds the message of the host setup error
// passed in, or std::nullopt.
struct ConfigureCall {
  std::vector<VMInstance> vms;
  std::string prefix;
  int vmnet = 0;
  std::optional<std::string> setupError;
};

// The VM functions as a test scripts them. Scan may run on a thread of the test's.
struct FakeCalls : VMBoxCalls {
  // Guards the scan lists and counters, since Scan and ScanFresh may be called off the test's
  // thread. The other members are used only from the test thread.
  std::mutex mu;
  std::vector<VMInstance> scanList;
  std::vector<VMInstance> freshList;
  int scans = 0;
  int freshScans = 0;
  bool throwScan = false;
  // By default, virtualization is reported ready with no message.
  vm::VMNetworkOutcome ready{true, ""};
  vm::GatewayConfiguration gateway;
  std::vector<std::string> gatewayPrefixes;
  std::vector<ConfigureCall> configured;
  // Gives each VM a result; the default: every VM ok with "成功；<prefix>".
  std::function<vm::VMNetworksResult(std::span<const VMInstance>, std::string_view, int)> configure;
  // The engine object exists even when noEngine is set, so tests can check it received no calls.
  std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
  bool noEngine = false;

  std::vector<VMInstance> Scan() override {
    std::lock_guard lock(mu);
    // The count goes up before the throw, so a failing scan still counts: two scans in total in
    // AThrowingScanIsReportedAndScansGoOn.
    ++scans;
    if (throwScan) throw std::runtime_error("scan exploded");
    return scanList;
  }
  std::vector<VMInstance> ScanFresh() override {
    std::lock_guard lock(mu);
    ++freshScans;
    return freshList;
  }
  void SortInstances(std::vector<VMInstance>& vms) override { vm::SortInstances(vms); }
  vm::VMNetworkOutcome VirtualizationReady() override { return ready; }
  vm::GatewayConfiguration ConfigureGateway(std::string_view prefix) override {
    gatewayPrefixes.emplace_back(prefix);
    return gateway;
  }
  // Records every call, even one a scripted configure ends by throwing. The default result also
  // echoes the gateway error message, VMnet and prefix, which the summary and table text checks
  // rely on.
  vm::VMNetworksResult ConfigureVMNetworks(std::span<const VMInstance> vms, std::string_view prefix, int vmnet,
                                           const std::optional<contracts::Error>& error) override {
    configured.push_back({{vms.begin(), vms.end()}, std::string(prefix), vmnet,
                          error ? std::optional<std::string>(error->message()) : std::nullopt});
    if (configure) return configure(vms, prefix, vmnet);
    vm::VMNetworksResult result;
    for (const VMInstance& vm : vms) {
      result.Results[vm.ID] = {true, "成功；" + std::string(prefix), {}};
      ++result.OKCount;
    }
    result.GatewayErr = error ? error->message() : "";
    result.VMnetID = vmnet;
    result.Subnet = std::string(prefix);
    return result;
  }
  // With noEngine set the box gets a null engine; WithoutAnEngineTheRuleIsStillSaved relies on
  // this.
  std::shared_ptr<VMBoxEngine> Engine() override { return noEngine ? nullptr : engine; }
};

struct BoxNotice {
  ToastKind kind;
  std::string text;
};

struct BoxRig {
  talvex::test::TempFolder crashFolder{"vmbox-crash"};
  // Points the crash log into a temporary folder, so tests can find the "ui.vmScan" and
  // "ui.configureVMs" entries that failing work leaves there.
  talvex::test::ScopedEnvironment crashLog{"TALVEX_CRASH_LOG", crashFolder.File("crash.log")};
  StateRig rig;
  std::unique_ptr<AppState> state = rig.Open();
  std::shared_ptr<FakeCalls> calls = std::make_shared<FakeCalls>();
  std::shared_ptr<VMBoxCalls> realCalls;  // set: the box runs over these instead of the fakes
  std::vector<std::function<void()>> tasks;
  std::vector<std::function<void()>> posted;
  std::vector<BoxNotice> notices;
  std::vector<std::string> feedbacks;
  bool confirmAnswer = true;
  std::vector<std::string> questions;
  // The tests move this clock by hand. The model measures its five-second scan spacing against it.
  std::chrono::steady_clock::time_point clock{std::chrono::hours(1000)};

  VMBoxSeams Seams() {
    VMBoxSeams seams;
    // Set realCalls to run the box over the real VM functions instead of FakeCalls.
    seams.calls = realCalls ? realCalls : calls;
    seams.startTask = [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
    seams.post = [this](std::function<void()> call) { posted.push_back(std::move(call)); };
    seams.notify = [this](ToastKind kind, std::string_view text) { notices.push_back({kind, std::string(text)}); };
    seams.feedback = [this](std::string_view text) { feedbacks.emplace_back(text); };
    // Each question is stored as "title|text", and the scripted answer is returned.
    seams.confirm = [this](std::string_view title, std::string_view text) {
      questions.push_back(std::string(title) + "|" + std::string(text));
      return confirmAnswer;
    };
    seams.now = [this] { return clock; };
    return seams;
  }
  std::unique_ptr<VMBoxModel> Model() { return std::make_unique<VMBoxModel>(*state, Seams()); }

  // Starts from the current settings so earlier edits survive, and forces VM mode (mode 3) unless
  // edit changes it.
  void Profile(const std::function<void(ProfileSettings&)>& edit) {
    ProfileSettings profile = state->Settings();
    profile.Mode = ProxyMode::kVM;
    edit(profile);
    ASSERT_TRUE(state->SaveSettings(profile).ok());
  }
  void Nodes(std::vector<NodeRecord> nodes) { ASSERT_TRUE(state->SaveNodes(std::move(nodes)).ok()); }
  ProfileSettings Stored() { return rig.Stored().Settings; }

  // Runs the queued tasks (and what they queue) in order, then the posted calls.
  void RunTasks() {
    while (!tasks.empty()) {
      // Tasks queued while a batch runs land in the cleared list, and the loop runs them in the
      // next pass.
      std::vector<std::function<void()>> now = std::move(tasks);
      tasks.clear();
      for (auto& task : now) task();
    }
  }
  void RunPosted() {
    // A snapshot is taken. Calls posted while this batch runs wait for the next RunPosted.
    std::vector<std::function<void()>> now = std::move(posted);
    posted.clear();
    for (auto& call : now) call();
  }
  // One configuration click carried out to its end.
  void Configure(VMBoxModel& model) {
    // The click queues the background run, the tasks do the tool work, and the posted completion
    // saves and updates the page.
    model.configureVMs();
    RunTasks();
    RunPosted();
  }
  // Scans `list` into the model, as the tick would take it over.
  void Scanned(VMBoxModel& model, std::vector<VMInstance> list) {
    calls->scanList = std::move(list);
    // notify is false, so an empty list raises no toast. consumeScan then hands the result to the
    // model.
    model.startScan(false);
    RunTasks();
    model.consumeScan();
  }
  // Node 1, mode 3 and one VM "a" scanned: where most cases start.
  std::unique_ptr<VMBoxModel> OneNodeOneVM() {
    Nodes({nodeOf("1")});
    Profile([](ProfileSettings&) {});
    auto model = Model();
    Scanned(*model, {vmOf("vmware", "a", "A")});
    return model;
  }
  std::string LastFeedback() const { return feedbacks.empty() ? std::string() : feedbacks.back(); }
};

// Given out of order on purpose. The configuration sorts them: Box (virtualbox) first, then alpha
// and Zeta by lower-cased name.
std::vector<VMInstance> threeVMs() {
  return {vmOf("vmware", "d:/vms/zeta.vmx", "Zeta"), vmOf("virtualbox", "box-1", "Box"),
          vmOf("vmware", "d:/vms/alpha.vmx", "alpha")};
}

// ---- binding, unbinding and removal ----

TEST(VMBoxBinding, ComboEntriesAndTheCurrentRowsEntryFollowTheEnabledNodes) {
  // Only enabled nodes get combo entries, after the empty "unassigned" entry.
  BoxRig r;
  r.Nodes({nodeOf("1"), nodeOf("2", false), nodeOf("3")});
  r.Profile([](ProfileSettings& p) { p.VMRules = {{"B", "3"}, {"c", "2"}}; });
  auto model = r.Model();
  r.Scanned(*model, {vmOf("vmware", "a", "A"), vmOf("vmware", "b", "B"), vmOf("vmware", "c", "C")});
  std::vector<std::string> ids;
  for (const nodeMenuItem& entry : model->comboEntries()) ids.push_back(entry.nodeID);
  EXPECT_EQ(ids, (std::vector<std::string>{"", "1", "3"}));
  EXPECT_EQ(model->comboEntries()[2].label, "3 · n3.example:1080");
  // comboIndexFor takes a row. Row 1 ("b") matches rule "B" regardless of case and points at node
  // 3, which is entry 2. Row 2 is bound to disabled node 2, and row 7 does not exist, so both give
  // 0.
  EXPECT_EQ(model->comboIndexFor(std::nullopt), 0);
  EXPECT_EQ(model->comboIndexFor(0), 0);
  EXPECT_EQ(model->comboIndexFor(1), 2);
  EXPECT_EQ(model->comboIndexFor(2), 0) << "bound to a disabled node: no entry";
  EXPECT_EQ(model->comboIndexFor(7), 0);
}

TEST(VMBoxBinding, ComboAndPickerSaveTheRuleAndTellTheEngine) {
  BoxRig r;
  r.Nodes({nodeOf("1"), nodeOf("2")});
  r.Profile([](ProfileSettings& p) { p.VMRules = {{"D:/VMs/A.vmx", "1"}, {"other", "2"}}; });
  auto model = r.Model();
  r.Scanned(*model, {vmOf("vmware", "d:/vms/a.vmx", "A"), vmOf("vmware", "b", "B")});

  // Row 0 is set to entry 2, node 2. The stored rule "D:/VMs/A.vmx" is matched regardless of case
  // and replaced by the scanned ID, appended after "other".
  model->onNodeComboChanged(0, 2);
  EXPECT_EQ(r.Stored().VMRules, (std::vector<VMRule>{{"other", "2"}, {"d:/vms/a.vmx", "2"}}))
      << "the rule of another letter case is replaced";
  EXPECT_EQ(r.calls->engine->calls, (std::vector<std::string>{"SetVMRules", "KickVMRefresh"}));
  EXPECT_EQ(r.calls->engine->rules.back(), r.Stored().VMRules);
  EXPECT_EQ(r.LastFeedback(), "已保存「d:/vms/a.vmx」的节点绑定。");
  EXPECT_EQ(model->table().text(0, 3), "#1 · n2.example");

  // The picker lists the same three entries. checked is the 1-based entry of the current binding:
  // 2 for node 2, and 0 for row 1, which has no rule.
  const std::optional<VMBoxModel::Picker> picker = model->pickerFor(0);
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->entries.size(), 3u);
  EXPECT_EQ(picker->checked, 2u);
  EXPECT_EQ(model->pickerFor(1)->checked, 0u);
  EXPECT_FALSE(model->pickerFor(2));
  EXPECT_FALSE(model->pickerFor(-1));
  // Picker commands count from 1, so 0 and 4 fall outside the three entries. Command 1 is the
  // unassign entry.
  for (unsigned outside : {0u, 4u}) model->pickerChosen(*picker, outside);
  EXPECT_EQ(r.calls->engine->calls.size(), 2u) << "commands outside the entries do nothing";
  model->pickerChosen(*picker, 1);  // "不分配节点"
  EXPECT_EQ(r.Stored().VMRules, (std::vector<VMRule>{{"other", "2"}}));
  EXPECT_EQ(model->table().text(0, 3), "未分配");

  r.feedbacks.clear();
  model->onNodeComboChanged(std::nullopt, 1);
  EXPECT_EQ(r.LastFeedback(), "请先在表格中选中一台虚拟机。");
  // With a row selected, a combo index outside the entries is ignored silently, so no second
  // feedback is added.
  model->onNodeComboChanged(1, 3);  // outside the entries
  EXPECT_EQ(r.feedbacks.size(), 1u);
}

TEST(VMBoxBinding, WithoutAnEngineTheRuleIsStillSaved) {
  BoxRig r;
  r.calls->noEngine = true;
  auto model = r.OneNodeOneVM();
  model->setVMRule("a", "1");
  EXPECT_EQ(r.Stored().VMRules, (std::vector<VMRule>{{"a", "1"}}));
  EXPECT_TRUE(r.calls->engine->calls.empty());
}

TEST(VMBoxBinding, AFailedSaveKeepsThePagesListAndSaysSo) {
  BoxRig r;
  auto model = r.OneNodeOneVM();
  r.rig.BlockFolder();
  // The save fails, but the page keeps the new rule and the engine is not told.
  model->setVMRule("a", "1");
  ASSERT_EQ(r.notices.size(), 1u);
  EXPECT_EQ(r.notices[0].kind, toastError);
  EXPECT_TRUE(r.notices[0].text.starts_with("保存虚拟机规则失败：")) << r.notices[0].text;
  EXPECT_EQ(model->rules(), (std::vector<VMRule>{{"a", "1"}}));
  EXPECT_TRUE(r.calls->engine->calls.empty());
}

TEST(VMBoxRemoval, TakesTheVMOutWithoutAnEarlyRefreshOnlyWhenConfirmed) {
  BoxRig r;
  r.Nodes({nodeOf("1")});
  r.Profile([](ProfileSettings& p) { p.VMRules = {{"A", "1"}, {"b", "1"}}; });
  auto model = r.Model();
  r.Scanned(*model, {vmOf("vmware", "a", "Alpha"), vmOf("vmware", "b", "Beta")});
  r.confirmAnswer = false;
  model->removeVM(0);
  ASSERT_EQ(r.questions.size(), 1u);
  EXPECT_EQ(r.questions[0],
            "移除虚拟机|确定把「Alpha」从管理列表移除？\n只解除本软件的管理与节点绑定，不会删除虚拟机文件。");
  EXPECT_TRUE(r.Stored().VMExcludedIDs.empty());

  r.confirmAnswer = true;
  // Confirming excludes "a" and drops rule "A" regardless of case. The engine gets no call, since
  // it reads the profile.
  model->removeVM(0);
  EXPECT_EQ(r.Stored().VMExcludedIDs, (std::vector<std::string>{"a"}));
  EXPECT_EQ(r.Stored().VMRules, (std::vector<VMRule>{{"b", "1"}}));
  EXPECT_TRUE(r.calls->engine->calls.empty()) << "no KickVMRefresh: the engine reads the profile";
  EXPECT_EQ(r.LastFeedback(), "已移除「Alpha」。");
  ASSERT_EQ(model->table().rowCount(), 1);
  EXPECT_EQ(model->table().text(0, 0), "Beta");
  // A VM of another letter case is hidden by the same entry.
  r.Scanned(*model, {vmOf("vmware", "A", "Alpha"), vmOf("vmware", "b", "Beta")});
  EXPECT_EQ(model->visibleInstances().size(), 1u);
  EXPECT_EQ(model->summary(), "检测到 1 台虚拟机。");
  // Without a selection, or with a row that does not exist, removal asks nothing, so the question
  // count stays 2.
  model->removeVM(std::nullopt);
  model->removeVM(5);
  EXPECT_EQ(r.questions.size(), 2u);
}

// After a node deletion the state moves the stored rules to the new IDs; an older copy of the page
// would save the old IDs back and give a VM its neighbour's node.
TEST(VMBoxRules, ABindingAfterANodeDeletionKeepsTheRenumberedRules) {
  BoxRig r;
  r.Nodes({nodeOf("1"), nodeOf("2"), nodeOf("3")});
  r.Profile([](ProfileSettings& p) { p.VMRules = {{"a", "3"}}; });
  auto model = r.Model();
  r.Scanned(*model, {vmOf("vmware", "a", "A"), vmOf("vmware", "b", "B")});
  ASSERT_EQ(model->table().text(0, 3), "#1 · n3.example");
  ASSERT_TRUE(r.state->DeleteNodes({"2"}).ok());
  ASSERT_EQ(r.Stored().VMRules, (std::vector<VMRule>{{"a", "2"}}));
  // refresh re-reads the renumbered rules. Row 0 still shows host n3, whose node now has ID 2,
  // which is entry 2 in the combo.
  model->refresh(true);
  EXPECT_EQ(model->table().text(0, 3), "#1 · n3.example") << "the row follows its node to the new ID";
  EXPECT_EQ(model->comboIndexFor(0), 2);
  // Binding b must add to the renumbered list, and removing b must leave {a, 2}, never the old {a,
  // 3}.
  model->setVMRule("b", "1");
  EXPECT_EQ(r.Stored().VMRules, (std::vector<VMRule>{{"a", "2"}, {"b", "1"}}));
  model->removeVM(1);
  EXPECT_EQ(r.Stored().VMRules, (std::vector<VMRule>{{"a", "2"}}));
}

// ---- the scan and its hand-over ----

TEST(VMBoxScan, OneAtATimeWithTheNotifyFlagsCombined) {
  BoxRig r;
  r.Profile([](ProfileSettings&) {});
  auto model = r.Model();
  // Three requests start a single task. Their notify flags are OR-ed, so the empty result raises
  // one toast.
  model->startScan(false);
  model->startScan(true);
  model->startScan(false);
  ASSERT_EQ(r.tasks.size(), 1u) << "one scan at a time";
  EXPECT_TRUE(model->scanning());
  EXPECT_FALSE(model->consumeScan()) << "nothing until the task ends";
  r.RunTasks();
  EXPECT_FALSE(model->scanning());
  EXPECT_TRUE(model->consumeScan());
  ASSERT_EQ(r.notices.size(), 1u) << "a later request's notify reports the running scan's empty result";
  EXPECT_EQ(r.notices[0].text, "未发现 VMware 或 VirtualBox 虚拟机。请确认已安装虚拟机软件，或虚拟机位于默认目录。");
  EXPECT_EQ(model->summary(), "尚未发现虚拟机。");
  EXPECT_FALSE(model->consumeScan());

  // The flag was used up with the result it came with, so this empty result stays quiet.
  model->startScan(false);  // the flag went with the result it was taken with
  r.RunTasks();
  EXPECT_TRUE(model->consumeScan());
  EXPECT_EQ(r.notices.size(), 1u) << "an empty result of the tick's scan stays quiet";
  EXPECT_EQ(r.calls->scans, 2);
}

TEST(VMBoxScan, ANonEmptyResultIsNeverReportedAndExcludedVMsDoNotCount) {
  BoxRig r;
  // "X" hides the scanned "x" regardless of case. A non-empty raw result raises no toast, even
  // when every VM in it is excluded.
  r.Profile([](ProfileSettings& p) { p.VMExcludedIDs = {"X"}; });
  auto model = r.Model();
  r.calls->scanList = {vmOf("vmware", "x", "out")};
  model->startScan(true);
  r.RunTasks();
  model->consumeScan();
  EXPECT_TRUE(r.notices.empty());
  EXPECT_EQ(model->summary(), "尚未发现虚拟机。");
  EXPECT_EQ(model->instances().size(), 1u) << "the scan is kept unfiltered";
}

TEST(VMBoxScan, TheTickScansOnlyWhileModeThreeShowsAndEveryFiveSeconds) {
  BoxRig r;
  r.Profile([](ProfileSettings& p) { p.Mode = ProxyMode::kSequential; });
  auto model = r.Model();
  // refresh(visible) is the tick. It scans only when the mode is VM and the page is shown, and at
  // most every five seconds.
  model->refresh(true);
  EXPECT_TRUE(r.tasks.empty()) << "not in mode 3";
  r.Profile([](ProfileSettings&) {});
  model->refresh(false);
  EXPECT_TRUE(r.tasks.empty()) << "not while hidden";
  model->refresh(true);
  ASSERT_EQ(r.tasks.size(), 1u) << "the first visible tick scans at once";
  r.calls->scanList = {vmOf("vmware", "a", "A"), vmOf("vmware", "b", "B")};
  r.RunTasks();
  model->refresh(false);
  EXPECT_EQ(model->summary(), "尚未扫描虚拟机。") << "a result waits while the page is hidden";
  model->refresh(true);
  EXPECT_EQ(model->summary(), "检测到 2 台虚拟机。");
  EXPECT_TRUE(r.tasks.empty()) << "the result was just taken";
  // At 4900 ms since the last scan nothing starts; at 5000 ms the next scan starts.
  r.clock += 4900ms;
  model->refresh(true);
  EXPECT_TRUE(r.tasks.empty());
  r.clock += 100ms;
  model->refresh(true);
  EXPECT_EQ(r.tasks.size(), 1u);
  EXPECT_TRUE(r.notices.empty());
}

TEST(VMBoxScan, ComingBackIntoModeThreeWithNoVMsScansAtOnce) {
  BoxRig r;
  r.Profile([](ProfileSettings&) {});
  auto model = r.Model();
  model->refresh(true);
  r.RunTasks();  // finds nothing
  model->refresh(true);
  ASSERT_EQ(model->summary(), "尚未发现虚拟机。");
  // Leaving and coming back into VM mode one second apart each time. Because the last scan found
  // nothing, the five-second hold does not apply.
  r.Profile([](ProfileSettings& p) { p.Mode = ProxyMode::kCustom; });
  r.clock += 1s;
  model->refresh(true);
  r.Profile([](ProfileSettings&) {});
  r.clock += 1s;
  model->refresh(true);
  EXPECT_EQ(r.tasks.size(), 1u) << "2 s after the last scan, but mode 3 came back without VMs";
  r.RunTasks();
  r.calls->scanList = {vmOf("vmware", "a", "A")};
  model->refresh(true);
  model->startScan(false);
  r.RunTasks();
  model->refresh(true);
  // This time VMs were found, so the return into VM mode keeps the hold and starts no scan.
  r.Profile([](ProfileSettings& p) { p.Mode = ProxyMode::kCustom; });
  model->refresh(true);
  r.Profile([](ProfileSettings&) {});
  model->refresh(true);
  EXPECT_TRUE(r.tasks.empty()) << "with VMs found the 5 s hold";
}

TEST(VMBoxScan, AThrowingScanIsReportedAndScansGoOn) {
  BoxRig r;
  r.Profile([](ProfileSettings&) {});
  auto model = r.Model();
  // The throw happens inside the task. The test checks the scanning flag is cleared, nothing is
  // handed over, and the crash log names ui.vmScan.
  r.calls->throwScan = true;
  model->refresh(true);
  r.RunTasks();
  EXPECT_FALSE(model->scanning()) << "cleared on the failure's way out too";
  EXPECT_FALSE(model->consumeScan());
  EXPECT_NE(talvex::test::ReadFile(r.crashFolder.File("crash.log")).find("ui.vmScan"), std::string::npos);
  r.calls->throwScan = false;
  r.calls->scanList = {vmOf("vmware", "a", "A")};
  // Five seconds later the tick tries again and gets the list.
  r.clock += 5s;
  model->refresh(true);
  ASSERT_EQ(r.tasks.size(), 1u);
  r.RunTasks();
  model->refresh(true);
  EXPECT_EQ(model->summary(), "检测到 1 台虚拟机。");
  EXPECT_EQ(r.calls->scans, 2);
}

TEST(VMBoxScan, RowsAndComboFollowTheLibraryOnlyWhenItChanges) {
  BoxRig r;
  r.Nodes({nodeOf("1")});
  r.Profile([](ProfileSettings& p) { p.VMRules = {{"a", "1"}}; });
  auto model = r.Model();
  r.Scanned(*model, {vmOf("vmware", "a", "A")});
  // The generation counters go up only when what they show changes. Re-scanning the same VM and a
  // node change outside the shown fields leave them alone.
  const std::uint64_t rows = model->rowsGeneration();
  const std::uint64_t combo = model->comboGeneration();
  model->refresh(true);
  EXPECT_EQ(model->rowsGeneration(), rows);
  EXPECT_EQ(model->comboGeneration(), combo);
  r.Scanned(*model, {vmOf("vmware", "a", "A")});
  EXPECT_EQ(model->rowsGeneration(), rows) << "the same scan again changes no row";
  // A change outside the signature's fields hands a new list but changes nothing shown.
  NodeRecord renamed = nodeOf("1");
  renamed.Region = "elsewhere";
  r.Nodes({renamed});
  model->refresh(true);
  EXPECT_EQ(model->comboGeneration(), combo);
  // A new host changes the combo label and the row's node text, so each counter goes up by exactly
  // one.
  r.Nodes({nodeOf("1", true, "moved.example")});
  model->refresh(true);
  EXPECT_EQ(model->comboGeneration(), combo + 1);
  EXPECT_EQ(model->rowsGeneration(), rows + 1);
  EXPECT_EQ(model->table().text(0, 3), "#1 · moved.example");
}

// ---- the one-click configuration ----

TEST(VMBoxConfigure, BindsTheSortedVMsToTheEnabledNodesInIDTextOrder) {
  BoxRig r;
  // The enabled IDs in text order are "1", "10", "2"; node 3 is disabled. The sorted VMs take them
  // in turn.
  r.Nodes({nodeOf("1"), nodeOf("3", false), nodeOf("10"), nodeOf("2")});
  r.Profile([](ProfileSettings& p) { p.VMSubnet = "192.168.80"; });
  // The gateway is set up on the profile's 192.168.80, but the guests are configured on the
  // state's subnet, " 192.168.81. " trimmed of spaces and trailing dot to 192.168.81, with VMnet
  // 2.
  r.calls->gateway.state.VMnetID = 2;
  r.calls->gateway.state.Subnet = " 192.168.81. ";
  r.calls->gateway.state.AdapterName = "VMware Network Adapter VMnet2";
  r.calls->gateway.state.HostIP = "192.168.81.1";
  auto model = r.Model();
  r.Scanned(*model, threeVMs());
  r.Configure(*model);
  // SortInstances: "virtualbox" before "vmware", then the lower-cased name.
  const std::vector<VMRule> want = {{"box-1", "1"}, {"d:/vms/alpha.vmx", "10"}, {"d:/vms/zeta.vmx", "2"}};
  EXPECT_EQ(r.Stored().VMRules, want);
  EXPECT_EQ(r.calls->gatewayPrefixes, (std::vector<std::string>{"192.168.80"}));
  ASSERT_EQ(r.calls->configured.size(), 1u);
  EXPECT_EQ(r.calls->configured[0].prefix, "192.168.81");
  EXPECT_EQ(r.calls->configured[0].vmnet, 2);
  // The gateway state is passed before the rules, and no KickVMRefresh is sent.
  EXPECT_EQ(r.calls->engine->calls, (std::vector<std::string>{"SetGatewayState", "SetVMRules"}));
  EXPECT_EQ(r.calls->engine->rules.back(), want);
  EXPECT_EQ(r.calls->engine->states.back().AdapterName, "VMware Network Adapter VMnet2");
  ASSERT_TRUE(r.Stored().VMNetworkResults);
  EXPECT_EQ(r.Stored().VMNetworkResults->size(), 3u);
  EXPECT_EQ(r.feedbacks.front(), "正在检查虚拟化组件并逐台配置虚拟机网络…");
  EXPECT_EQ(r.LastFeedback(),
            "虚拟机网络配置完成：3/3 台成功（VMnet2，网段 192.168.81.*）。 网关已就绪：VMware Network Adapter VMnet2 "
            "192.168.81.1。");
  EXPECT_EQ(model->table().text(1, 1), "成功；192.168.81");
  EXPECT_TRUE(r.notices.empty());
  EXPECT_FALSE(model->configuring());
}

TEST(VMBoxConfigure, TheSummaryIsBuiltFromEveryPiece) {
  struct Case {
    const char* name;
    // Node IDs are "1".."n"; the four VMs a to d are scanned in this order.
    int nodes;                                           // enabled nodes 1..n
    std::map<std::string, contracts::VMNetworkResult> results;  // by VM ID
    std::string gatewayErr;
    std::string dhcpNote;
    std::string want;
  };
  const std::string head = "虚拟机网络配置完成：";
  const std::string ready = " 网关已就绪：VMnet1 192.168.170.1。";
  const std::vector<Case> cases = {
      {"all ok", 4, {{"a", {true, "x", {}}}, {"b", {true, "x", {}}}, {"c", {true, "x", {}}}, {"d", {true, "x", {}}}},
       "", "", head + "4/4 台成功（VMnet1，网段 192.168.170.*）。" + ready},
      {"fewer nodes than VMs", 1, {{"a", {true, "x", {}}}, {"b", {true, "x", {}}}, {"c", {true, "x", {}}}, {"d", {true, "x", {}}}},
       "", "", head + "4/4 台成功（VMnet1，网段 192.168.170.*）。 有 3 台因可用节点不足未分配（将被严格阻断）。" + ready},
      {"gateway error and a note", 4,
       {{"a", {true, "x", {}}}, {"b", {true, "x", {}}}, {"c", {true, "x", {}}}, {"d", {true, "x", {}}}},
       "找不到 VMnet", "已重启 VMware DHCP 服务。",
       head + "4/4 台成功（VMnet1，网段 192.168.170.*）。 宿主网关配置失败：找不到 VMnet 已重启 VMware DHCP 服务。"},
      {"the first three failures, a missing result counted empty", 4,
       {{"a", {false, "运行中", {}}}, {"c", {false, "无网卡", {}}}, {"d", {false, "第四个", {}}}}, "", "",
       head + "0/4 台成功（VMnet1，网段 192.168.170.*）。" + ready + " 失败：A：运行中；B：；C：无网卡"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxRig r;
    std::vector<NodeRecord> nodes;
    for (int i = 1; i <= c.nodes; ++i) nodes.push_back(nodeOf(std::to_string(i)));
    r.Nodes(nodes);
    r.Profile([](ProfileSettings& p) { p.VMSubnet = "192.168.170"; });
    r.calls->gateway.state = {.VMnetID = 1, .Subnet = "192.168.170", .HostIP = "192.168.170.1", .AdapterName = "VMnet1"};
    r.calls->configure = [&c](std::span<const VMInstance>, std::string_view prefix, int vmnet) {
      vm::VMNetworksResult result;
      result.Results = c.results;
      for (const auto& [id, outcome] : c.results) result.OKCount += outcome.OK ? 1 : 0;
      result.GatewayErr = c.gatewayErr;
      result.DHCPNote = c.dhcpNote;
      result.VMnetID = vmnet;
      result.Subnet = std::string(prefix);
      return result;
    };
    auto model = r.Model();
    r.Scanned(*model, {vmOf("vmware", "a", "A"), vmOf("vmware", "b", "B"), vmOf("vmware", "c", "C"),
                       vmOf("vmware", "d", "D")});
    r.Configure(*model);
    EXPECT_EQ(r.LastFeedback(), c.want);
    // The stored results are replaced by this run's map as a whole; an absent map compares as
    // empty.
    EXPECT_EQ(r.Stored().VMNetworkResults.value_or(decltype(c.results){}), c.results) << "replaced whole";
  }
}

TEST(VMBoxConfigure, NotReadyLeavesTheHostAloneAndPlansOnTheProfilesSubnet) {
  BoxRig r;
  r.Nodes({nodeOf("1")});
  // The untrimmed profile subnet becomes "192.168.1" for the guests. With the tools not ready,
  // VMnet defaults to 1 and the engine gets a default GatewayState.
  r.Profile([](ProfileSettings& p) { p.VMSubnet = " 192.168.1. "; });
  r.calls->ready = {false, "未安装 VMware Workstation 或 VirtualBox"};
  auto model = r.Model();
  r.Scanned(*model, {vmOf("vmware", "a", "A")});
  r.Configure(*model);
  EXPECT_TRUE(r.calls->gatewayPrefixes.empty()) << "ConfigureGateway is never called";
  ASSERT_EQ(r.calls->configured.size(), 1u);
  EXPECT_EQ(r.calls->configured[0].prefix, "192.168.1");
  EXPECT_EQ(r.calls->configured[0].vmnet, 1);
  EXPECT_FALSE(r.calls->configured[0].setupError);
  EXPECT_EQ(r.calls->engine->states.back(), vm::GatewayState{});
}

TEST(VMBoxConfigure, AHostSetupErrorReachesTheGuestsConfiguration) {
  BoxRig r;
  r.Nodes({nodeOf("1")});
  r.Profile([](ProfileSettings& p) { p.VMSubnet = "192.168.9"; });
  // The gateway status carries an error, and its message is passed on to ConfigureVMNetworks. The
  // state's empty subnet falls back to the profile's.
  r.calls->gateway.status = contracts::Error("启用网卡失败");
  auto model = r.Model();
  r.Scanned(*model, {vmOf("vmware", "a", "A")});
  r.Configure(*model);
  ASSERT_EQ(r.calls->configured.size(), 1u);
  EXPECT_EQ(r.calls->configured[0].setupError, "启用网卡失败");
  EXPECT_EQ(r.calls->configured[0].prefix, "192.168.9") << "no subnet from the state: the profile's";
  EXPECT_NE(r.LastFeedback().find(" 宿主网关配置失败：启用网卡失败"), std::string::npos) << r.LastFeedback();
}

TEST(VMBoxConfigure, StopsBeforeTheHostWithoutVMsOrWithoutEnabledNodes) {
  struct Case {
    const char* name;
    bool ready;
    bool vms;
    bool enabledNode;
    std::string toast;
    std::string feedback;
  };
  // The same text is used as toast and feedback.
  const std::string none = "未检测到可管理的虚拟机：请先在 VMware/VirtualBox 中创建虚拟机，或点「扫描虚拟机」。";
  const std::vector<Case> cases = {
      {"no VM, tools ready", true, false, true, none, none},
      {"no VM, no tools", false, false, true, "请安装 VMware", "请安装 VMware"},
      {"no enabled node", true, true, false, "当前没有已启用的节点，请先在节点管理页勾选节点。",
       "未分配节点：没有已启用的可用节点。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxRig r;
    r.Nodes({nodeOf("1", c.enabledNode)});
    // "OUT" excludes the fresh scan's "out" regardless of case, so in the first two cases no VM
    // remains.
    r.Profile([](ProfileSettings& p) { p.VMExcludedIDs = {"OUT"}; });
    r.calls->ready = {c.ready, c.ready ? "" : "请安装 VMware"};
    // The fresh scan's VMs that were taken out do not count.
    r.calls->freshList = {vmOf("vmware", "out", "gone")};
    if (c.vms) r.calls->freshList.push_back(vmOf("vmware", "a", "A"));
    auto model = r.Model();
    r.Configure(*model);
    // The model showed no VMs at the click, so it asks for one fresh scan, then stops before
    // touching the host or the engine.
    EXPECT_EQ(r.calls->freshScans, 1) << "no VM shown: a fresh scan";
    EXPECT_TRUE(r.calls->gatewayPrefixes.empty());
    EXPECT_TRUE(r.calls->configured.empty());
    ASSERT_EQ(r.notices.size(), 1u);
    EXPECT_EQ(r.notices[0].kind, toastError);
    EXPECT_EQ(r.notices[0].text, c.toast);
    EXPECT_EQ(r.LastFeedback(), c.feedback);
    EXPECT_TRUE(r.calls->engine->calls.empty());
    EXPECT_FALSE(model->configuring());
  }
}

TEST(VMBoxConfigure, OneRunAtATime) {
  BoxRig r;
  auto model = r.OneNodeOneVM();
  model->configureVMs();
  r.feedbacks.clear();
  // While a run is in progress a second click queues nothing and repeats no feedback.
  model->configureVMs();
  EXPECT_EQ(r.tasks.size(), 1u) << "the second click starts nothing";
  EXPECT_EQ(r.feedbacks, (std::vector<std::string>{"正在检查虚拟化组件并逐台配置虚拟机网络…"}));
  EXPECT_TRUE(model->configuring());
  r.RunTasks();
  r.RunPosted();
  EXPECT_FALSE(model->configuring());
  model->configureVMs();
  EXPECT_EQ(r.tasks.size(), 1u) << "after the run a click starts the next";
}

TEST(VMBoxConfigure, AFailingRunIsReportedAndGivesTheButtonBack) {
  BoxRig r;
  auto model = r.OneNodeOneVM();
  // The throw inside the task must still clear configuring, save no rules and leave a
  // ui.configureVMs crash entry.
  r.calls->configure = [](std::span<const VMInstance>, std::string_view, int) -> vm::VMNetworksResult {
    throw std::runtime_error("vmx writer exploded");
  };
  r.Configure(*model);
  EXPECT_FALSE(model->configuring());
  EXPECT_TRUE(r.Stored().VMRules.empty());
  EXPECT_NE(talvex::test::ReadFile(r.crashFolder.File("crash.log")).find("ui.configureVMs"), std::string::npos);
}

TEST(VMBoxConfigure, AModelGoneBeforeTheEndIsToldNothing) {
  BoxRig r;
  auto model = r.OneNodeOneVM();
  model->configureVMs();
  r.RunTasks();
  // The model is destroyed before its posted completion runs. The completion must then do nothing,
  // so no rules are saved.
  model.reset();
  r.RunPosted();
  EXPECT_TRUE(r.Stored().VMRules.empty());
}

TEST(VMBoxConfigure, AFailedSaveTellsNoEngine) {
  BoxRig r;
  auto model = r.OneNodeOneVM();
  model->configureVMs();
  r.RunTasks();
  // The save at completion fails. One toast is raised, its text is also the feedback, and the
  // engine is not told.
  r.rig.BlockFolder();
  r.RunPosted();
  ASSERT_EQ(r.notices.size(), 1u);
  EXPECT_TRUE(r.notices[0].text.starts_with("一键配置保存失败：")) << r.notices[0].text;
  EXPECT_EQ(r.LastFeedback(), r.notices[0].text);
  EXPECT_TRUE(r.calls->engine->calls.empty());
}

// A VM taken out while the tools run stays out and unbound: the completion saves the excluded
// list as it is then, not as it was at the click.
TEST(VMBoxConfigure, AVMRemovedDuringTheRunStaysOutAndUnbound) {
  BoxRig r;
  r.Nodes({nodeOf("1"), nodeOf("2")});
  r.Profile([](ProfileSettings&) {});
  auto model = r.Model();
  r.Scanned(*model, {vmOf("vmware", "a", "A"), vmOf("vmware", "b", "B")});
  model->configureVMs();
  // Row 0 is removed after the click and before the tasks run.
  model->removeVM(0);
  r.RunTasks();
  r.RunPosted();
  EXPECT_EQ(r.Stored().VMExcludedIDs, (std::vector<std::string>{"a"}));
  // b is the only VM left and takes node 2; a, removed, stays excluded with no rule.
  EXPECT_EQ(r.Stored().VMRules, (std::vector<VMRule>{{"b", "2"}}));
  ASSERT_EQ(model->table().rowCount(), 1);
  EXPECT_EQ(model->table().text(0, 0), "B");
  EXPECT_EQ(r.calls->engine->rules.back(), (std::vector<VMRule>{{"b", "2"}}));
}

// The rules come from the nodes copied at the click; a deletion during the run renumbers the
// library, and each rule follows its node's endpoint.
TEST(VMBoxConfigure, ANodeDeletedDuringTheRunMovesTheRulesToTheNewIDs) {
  BoxRig r;
  r.Nodes({nodeOf("1"), nodeOf("2")});
  r.Profile([](ProfileSettings&) {});
  auto model = r.Model();
  r.Scanned(*model, {vmOf("vmware", "a", "A"), vmOf("vmware", "b", "B")});
  model->configureVMs();
  // Deleting node 1 makes the old node 2 the new node 1 while the run is still going.
  ASSERT_TRUE(r.state->DeleteNodes({"1"}).ok());
  ASSERT_EQ(test::IDsOf(r.state->Nodes()), (std::vector<std::string>{"1"}));
  r.RunTasks();
  r.RunPosted();
  EXPECT_EQ(r.Stored().VMRules, (std::vector<VMRule>{{"a", ""}, {"b", "1"}}))
      << "a's node is gone: unbound; b's node 2 is node 1 now";
  EXPECT_NE(r.LastFeedback().find(" 有 1 台因可用节点不足未分配"), std::string::npos) << r.LastFeedback();
  // Row 1 is b, now bound to ID "1", and still shows host n2.example of the node it was given.
  EXPECT_EQ(model->table().text(1, 3), "#2 · n2.example");
}

TEST(VMBoxConfigure, CarriedRulesFollowTheEndpointNotTheID) {
  const auto socks = [](std::string id, std::string host, std::string user) {
    return talvex::test::MakeNode({.id = std::move(id), .host = std::move(host), .port = 1080, .username = std::move(user)});
  };
  const auto ss = [](std::string id, std::string method) {
    return talvex::test::MakeNode(
        {.id = std::move(id), .host = "ss.example", .port = 8388, .protocol = "shadowsocks", .method = std::move(method)});
  };
  const std::vector<NodeRecord> before = {socks("1", "h", "u1"), socks("2", "h", "u2"), ss("3", "aes-128-gcm"),
                                          ss("4", "chacha20-ietf-poly1305")};
  // A rule follows its node's endpoint, username or method included. a (h, u1) moves to 3. b (u2)
  // moves to 1. d (chacha) moves to 2. c's aes node has no match, so it is emptied. f points at 9,
  // absent from before, so it is emptied too.
  const std::vector<NodeRecord> after = {socks("1", "h", "u2"), ss("2", "chacha20-ietf-poly1305"), socks("3", "h", "u1")};
  const std::vector<VMRule> rules = {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", ""}, {"f", "9"}};
  EXPECT_EQ(carryVMRules(rules, before, after),
            (std::vector<VMRule>{{"a", "3"}, {"b", "1"}, {"c", ""}, {"d", "2"}, {"e", ""}, {"f", ""}}));
  // With unchanged nodes every rule keeps its ID, apart from f, whose node never existed.
  EXPECT_EQ(carryVMRules(rules, before, before),
            (std::vector<VMRule>{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", ""}, {"f", ""}}));
}

// ---- bad input ----

TEST(VMBoxBadInput, AThousandVMsWithDuplicateAndBlankIDs) {
  BoxRig r;
  std::vector<NodeRecord> nodes;
  for (int i = 1; i <= 5; ++i) nodes.push_back(nodeOf(std::to_string(i)));
  r.Nodes(nodes);
  r.Profile([](ProfileSettings&) {});
  std::vector<VMInstance> vms;
  for (int i = 0; i < 1000; ++i) {
    // Every tenth ID is blank (100 VMs), the next one is "dup" (100 VMs), and the other 800 are
    // distinct.
    const std::string id = i % 10 == 0 ? "" : i % 10 == 1 ? "dup" : "vm-" + std::to_string(i);
    vms.push_back(vmOf("vmware", id, "VM " + std::to_string(i)));
  }
  auto model = r.Model();
  r.Scanned(*model, vms);
  EXPECT_EQ(model->table().rowCount(), 1000);
  EXPECT_EQ(model->summary(), "检测到 1000 台虚拟机。");
  model->setVMRule("dup", "2");
  EXPECT_EQ(model->table().text(1, 3), "#2 · n2.example");
  // Rows 1 and 11 are both "dup", so binding the ID shows on each. The # number follows the row,
  // the host follows the node.
  EXPECT_EQ(model->table().text(11, 3), "#12 · n2.example") << "every row of one ID shares its rule";
  r.Configure(*model);
  // Five nodes for 1000 VMs leave 995 unassigned.
  EXPECT_NE(r.LastFeedback().find(" 有 995 台因可用节点不足未分配"), std::string::npos) << r.LastFeedback();
  // In name order the five nodes went to "VM 0", "VM 1", "VM 10", "VM 100" and "VM 101", whose IDs
  // are blank or "dup"; the store keeps one rule per non-blank ID, and the 800 distinct ones are
  // unbound.
  EXPECT_EQ(vm::CountMissingNodes(r.Stored().VMRules), 800u);
  EXPECT_EQ(model->table().rowCount(), 1000);
}

// The real configuration over the portable system (no tools: the host is never set up): a subnet
// that is not three octets plans no address, so every VM fails alike and no file changes.
TEST(VMBoxBadInput, ASubnetThatIsNotThreeOctetsPlansNothingAndChangesNoFile) {
  struct Case {
    std::string subnet;
    bool planned;
    std::string shownPrefix;
  };
  // A blank subnet and a five-octet subnet plan nothing. "192.168.1." trims to three octets and
  // plans, yet still fails with no tools. The feedback shows the prefix as given, apart from the
  // trimming.
  for (const Case& c : std::vector<Case>{{" ", false, ""}, {"192.168.1.2.3", false, "192.168.1.2.3"},
                                         {"192.168.1.", true, "192.168.1"}}) {
    SCOPED_TRACE("\"" + c.subnet + "\"");
    BoxRig r;
    talvex::test::TempFolder vms{"vmbox-vmx"};
    const std::string vmx = vms.File("web.vmx");
    const std::string bytes = "ethernet0.present = \"TRUE\"\r\nethernet0.connectionType = \"nat\"\r\n";
    talvex::test::WriteFile(vmx, bytes);
    // The real calls over the portable system: the tools are absent, so the host is never set up.
    r.realCalls = std::make_shared<SystemVMCalls>(*r.state, vm::PortableSystem());
    r.Nodes({nodeOf("1")});
    r.Profile([&](ProfileSettings& p) { p.VMSubnet = c.subnet; });
    VMInstance web = vmOf("vmware", vmx, "web");
    web.VmxPath = vmx;
    VMInstance other = vmOf("vmware", vms.File("other.vmx"), "other");
    auto model = r.Model();
    // applyScan hands the list over directly, skipping the scan task. other.vmx is never written.
    model->applyScan({web, other}, false);
    r.Configure(*model);
    const std::optional<std::map<std::string, contracts::VMNetworkResult>> results = r.Stored().VMNetworkResults;
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 2u);
    for (const auto& [id, result] : *results) {
      EXPECT_FALSE(result.OK) << id;
      EXPECT_EQ(result.Message == "没有为该虚拟机规划到局域网 IP（网段未确定）", !c.planned) << id << ": " << result.Message;
    }
    EXPECT_NE(r.LastFeedback().find("（VMnet1，网段 " + c.shownPrefix + ".*）。"), std::string::npos) << r.LastFeedback();
    if (!c.planned) {
      // With no plan, web.vmx keeps its bytes and no backup copy is made.
      EXPECT_EQ(talvex::test::ReadFile(vmx), bytes);
      EXPECT_FALSE(std::filesystem::exists(talvex::test::PathOf(vmx + ".talvex-bak")));
    }
  }
}

}  // namespace
}  // namespace talvex::ui
