// Recording steps for the selected child and saving both progress documents.
#include "accounts_fixture.h"

namespace bookar::testing {
namespace {

// Follows a recorded step from the menu or a scene to the two stored documents, the per-experiment
// one and the overall one. ParentData holds the loaded records and the steps that still wait for
// them, and the tests compare its state with what the store contains and how often each collection
// was written. Documents that a test wants loaded have to be added before SignIn, since the
// records load from there. Checks on writes come after Settle, because a step is not in the store
// as soon as it is recorded.
class ProgressTest : public AccountsTest {
 protected:
  // Signed in with child "c1" selected and its records loaded.
  std::string Ready(int children = 1) {
    std::string uid = ParentWithChildren(children);
    LoadMenu();
    SignIn();
    EXPECT_TRUE(ParentData::RecordsLoaded());
    // Write counts start at zero for the test body, so whatever signing in wrote cannot be
    // mistaken for the effect of a step.
    store->writes.clear();
    return uid;
  }
  DocMap AppExp() { return Only(Docs("AppExpProgress")).value_or(DocMap{}); }
  DocMap Overall() { return Only(Docs("AppProgress")).value_or(DocMap{}); }
  // Parses the JSON text held inside the document's "Experiments" field. If the document is absent
  // or the field is not a string, the result is an empty record, so a test that expects a step
  // fails on its comparison.
  ExperimentProgressData Stored() {
    auto m = AppExp();
    if (auto* t = m["Experiments"].String()) {
      TaskResult<ExperimentProgressData> d = ExperimentProgressData::FromJson(*t);
      EXPECT_TRUE(d) << d.ErrorText();
      return std::move(d).Value();
    }
    return {};
  }
};

TEST_F(ProgressTest, AChildWithoutDocumentsGetsBothAtTheFirstStep) {
  std::string uid = Ready();
  EXPECT_TRUE(Docs("AppExpProgress").empty());  // nothing is written by loading
  EXPECT_TRUE(Docs("AppProgress").empty());
  Record("A", "1");
  Settle();
  // The whole map is compared, so an unexpected extra field fails as well. One viewed step of "A"
  // gives 33, while the same step adds only 5 to the progress over all experiments.
  EXPECT_EQ(AppExp(), (DocMap{{"AppId", kApp}, {"ChildId", "c1"},
                              {"Experiments", R"({"Experiments":{"A":{"TotalExperiments":33,"ExperimentViewedList":["1"]}},"TotalProgress":5,"CurrentTotalCount":1})"},
                              {"ParentId", uid}}));
  EXPECT_EQ(Overall(), (DocMap{{"ChildId", "c1"}, {"ParentId", uid}, {kApp, 5}}));
  EXPECT_TRUE(log.Contains("saving progress"));
}

TEST_F(ProgressTest, PercentagesRiseStepByStepAndARepeatWritesNothing) {
  Ready();
  // Settling inside the loop gives each step its own write, which is why three are counted below.
  // The percentages are rounded down: two of three steps is 66.67 and is stored as 66.
  for (auto [step, percent] : {std::pair{"1", 33}, {"2", 66}, {"3", 100}}) {
    Record("A", step);
    Settle();
    EXPECT_EQ(Stored().Experiments["A"].TotalExperiments, percent) << step;
  }
  EXPECT_EQ(Stored().CurrentTotalCount, 3);
  // Three counted steps at 5 points each; the overall document has to carry the same figure.
  EXPECT_EQ(Stored().TotalProgress, 15);
  EXPECT_EQ(*Overall()[kApp].Integer(), 15);
  EXPECT_EQ(store->writes["AppExpProgress"], 3);
  EXPECT_EQ(store->writes["AppProgress"], 3);

  // Step "2" is already in the viewed list, so neither document is written again and the list
  // keeps its length and order.
  Record("A", "2");
  Settle();
  EXPECT_EQ(store->writes["AppExpProgress"], 3);
  EXPECT_EQ(store->writes["AppProgress"], 3);
  EXPECT_EQ(Stored().Experiments["A"].ExperimentViewedList, (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(ProgressTest, StoredDocumentsAreCarriedBackWithOtherClientsFields) {
  std::string uid = ParentWithChildren(1);
  // The overall document keys its percentages by app, so one child's document can hold several
  // books. "OtherBook" has to survive the save untouched.
  AddDoc("AppProgress", {{"ParentId", uid}, {"ChildId", "c1"}, {kApp, 0}, {"OtherBook", 77}});
  AddDoc("AppExpProgress", {{"ParentId", uid}, {"ChildId", "c1"}, {"AppId", kApp}, {"Progress", 12},
                            {"Experiments", R"({"Experiments":{"B":{"TotalExperiments":5,"ExperimentViewedList":["x"]}},"TotalProgress":5,"CurrentTotalCount":1})"}});
  LoadMenu();
  SignIn();
  Record("A", "1");
  Settle();
  DocMap exp = AppExp();
  EXPECT_EQ(*exp["Progress"].Integer(), 12);
  // The text comparison also fixes the order: stored "B" stays ahead of the new "A". The count
  // goes from 1 to 2 and the progress from 5 to 10, while B's own 5 is not worked out again.
  EXPECT_EQ(*exp["Experiments"].String(),
            R"({"Experiments":{"B":{"TotalExperiments":5,"ExperimentViewedList":["x"]},"A":{"TotalExperiments":33,"ExperimentViewedList":["1"]}},"TotalProgress":10,"CurrentTotalCount":2})");
  EXPECT_EQ(Overall(), (DocMap{{"ChildId", "c1"}, {"OtherBook", 77}, {"ParentId", uid}, {kApp, 10}}));
}

TEST_F(ProgressTest, TheOverallPercentageNeverGoesDown) {
  std::string uid = ParentWithChildren(1);
  // A first step of "A" comes to 5 overall, below the stored 40. The experiment document is still
  // saved, but the overall one must not be written at all.
  AddDoc("AppProgress", {{"ParentId", uid}, {"ChildId", "c1"}, {kApp, 40}});
  LoadMenu();
  SignIn();
  store->writes.clear();
  Record("A", "1");
  Settle();
  EXPECT_EQ(store->writes["AppExpProgress"], 1);
  EXPECT_EQ(store->writes["AppProgress"], 0);
  EXPECT_EQ(*Overall()[kApp].Integer(), 40);
}

TEST_F(ProgressTest, StepsThatCannotBeCountedSaveNothing) {
  Ready();
  // The experiment is listed but has no steps, so no percentage can be formed from its total.
  ParentData::expListData.ExperimentTotals["Empty"] = 0;
  Record("Unknown", "1");
  Record("Empty", "1");
  Settle();
  EXPECT_TRUE(store->writes.empty());
  EXPECT_TRUE(log.Contains("The experiment \"Unknown\" is not in the experiment list: step \"1\" is not recorded."));
  // The refused step must leave no empty entry in memory either, or the next save would carry it
  // into the document.
  EXPECT_EQ(ParentData::expProgressData->Experiments.count("Empty"), 0u);
  // With an overall total of zero even "A", which has a valid total of its own, is not saved.
  ParentData::expListData.TotalExperiments = 0;
  Record("A", "1");
  Settle();
  EXPECT_TRUE(store->writes.empty());
}

TEST_F(ProgressTest, NothingIsRecordedWithoutAParent) {
  LoadMenu();
  SceneObject& item = Create("Item");
  RecordProgress& r = item.AddComponent<RecordProgress>();
  r.expName = "A";
  r.stepNum = "1";
  r.RegisterStepCompletion();
  r.SetFloaterProgress();
  // The two calls log this line twice between them although nothing is recorded, so the line alone
  // is no proof that a step was kept.
  EXPECT_EQ(log.Count("SET FLOATER PROG:"), 2);
  EXPECT_EQ(ParentData::KeptSteps(), 0u);
  EXPECT_TRUE(RecordProgressAssist::expName.empty());
}

TEST_F(ProgressTest, AStepBeforeTheRecordsHaveLoadedIsSavedOnceTheyHave) {
  std::string uid = ParentWithChildren(2);
  prefs->SetString(kLastSelectedChildKey, "gone");  // a child of another parent: none is selected
  LoadMenu();
  SignIn();
  EXPECT_TRUE(ParentData::childDocumentId.empty());
  Record("A", "1");
  Record("A", "1");
  // The same step recorded twice while waiting is kept once.
  EXPECT_EQ(ParentData::KeptSteps(), 1u);
  Settle();
  EXPECT_EQ(store->writes["AppExpProgress"], 0);

  // Slots count from zero, so this selects "c2". The step kept before any child was selected goes
  // to this child, as the ChildId check below shows.
  Slot(1).GetComponent<ChildBox>()->SelectChild();
  Record("B", "x");  // while the load is in flight
  ASSERT_TRUE(RunUntil([] { return ParentData::RecordsLoaded(); }));
  Settle();
  EXPECT_EQ(store->writes["AppExpProgress"], 1);  // both kept steps in one write
  auto d = Stored();
  EXPECT_EQ(d.Experiments["A"].ExperimentViewedList, std::vector<std::string>{"1"});
  EXPECT_EQ(d.Experiments["B"].ExperimentViewedList, std::vector<std::string>{"x"});
  EXPECT_EQ(*AppExp()["ChildId"].String(), "c2");
  EXPECT_EQ(ParentData::KeptSteps(), 0u);
}

TEST_F(ProgressTest, AnUnreadableDocumentIsNeverOverwritten) {
  std::string uid = ParentWithChildren(1);
  // The text is not valid JSON. Treating it as an empty record would let the next step replace
  // whatever the document held.
  AddDoc("AppExpProgress", {{"ParentId", uid}, {"ChildId", "c1"}, {"AppId", kApp}, {"Experiments", "{broken"}});
  LoadMenu();
  SignIn();
  EXPECT_EQ(ErrorLabel(), kProgressNotLoadedText);
  EXPECT_FALSE(Login().loadingBlocker->activeSelf());
  EXPECT_FALSE(ParentData::RecordsLoaded());
  Record("A", "1");
  Settle();
  EXPECT_EQ(store->writes["AppExpProgress"], 0);
  EXPECT_EQ(*AppExp()["Experiments"].String(), "{broken");
}

TEST_F(ProgressTest, AFailedLoadIsShownAndClearsTheBlocker) {
  ParentWithChildren(2);
  LoadMenu();
  SignIn();
  // Set only after signing in, so the first load succeeds and the failure hits the load started by
  // choosing another child.
  store->failQueries.insert("AppProgress");
  Slot(1).GetComponent<ChildBox>()->SelectChild();
  EXPECT_TRUE(Login().loadingBlocker->activeSelf());
  ASSERT_TRUE(RunUntil([&] { return ErrorLabel() == kProgressNotLoadedText; }));
  EXPECT_FALSE(Login().loadingBlocker->activeSelf());
  Record("A", "1");
  Settle();
  EXPECT_EQ(store->writes["AppExpProgress"], 0);
  // The step is held back and not dropped, even though the load failed.
  EXPECT_EQ(ParentData::KeptSteps(), 1u);
}

TEST_F(ProgressTest, AParkedStepIsSavedOnceInTheVrScene) {
  Ready();
  // Returns the builder for a scene. It captures the name by value because the parameter may refer
  // to a temporary string that is gone when the builder runs.
  auto recorderScene = [](const std::string& name) {
    return [name](Scene& s) {
      SceneObject& floater = s.CreateObject("Floater");
      floater.AddComponent<RecordProgress>();
      floater.AddComponent<RecordProgressAssist>();
      // Only the AR scene gets the item that knows the step. The VR scene has just the floater, so
      // the step can reach it only through state that outlives the scene change.
      if (name == "AR") {
        RecordProgress& item = s.CreateObject("VrItem").AddComponent<RecordProgress>();
        item.appName = kApp;
        item.expName = "B";
        item.stepNum = "vr1";
      }
    };
  };
  LoadScene("AR", recorderScene("AR"));
  engine.Step();
  scene().FindPath("VrItem")->GetComponent<RecordProgress>()->SetFloaterProgress();
  EXPECT_TRUE(log.Contains(std::string("SETUP RECORD") + kApp + " B vr1"));
  Settle();
  // Parking a step writes nothing; the save waits for TriggerSave in the next scene.
  EXPECT_TRUE(store->writes.empty());

  LoadScene("VR", recorderScene("VR"));
  engine.Step();
  RecordProgressAssist::instance->TriggerSave();
  RecordProgressAssist::instance->TriggerSave();  // the pending step stays: nothing changes
  Settle();
  EXPECT_EQ(store->writes["AppExpProgress"], 1);
  EXPECT_EQ(Stored().Experiments["B"].ExperimentViewedList, std::vector<std::string>{"vr1"});
  EXPECT_TRUE(log.Contains(std::string("TRIGGER THE SAVE") + kApp + " B vr1"));
}

TEST_F(ProgressTest, TriggeringWithNothingParkedOnlyLogs) {
  Ready();
  SceneObject& floater = Create("Floater");
  floater.AddComponent<RecordProgress>();
  floater.AddComponent<RecordProgressAssist>();
  engine.Step();
  // The floater exists but no item has parked a step, so the call must end with a log line and no
  // write.
  RecordProgressAssist::instance->TriggerSave();
  Settle();
  EXPECT_TRUE(log.Contains("TRIGGERING  "));
  EXPECT_TRUE(log.Contains("No step has been parked: nothing to save."));
  EXPECT_TRUE(store->writes.empty());
}

}  // namespace
}  // namespace bookar::testing
