// The JSON texts other clients share with the app, and the percentages.
#include <gtest/gtest.h>

#include "accounts/json_helper.h"
#include "accounts/parent_data.h"
#include "accounts/progress_data.h"

namespace bookar {
namespace {

// Whole texts are compared, so a change in spacing, property names or order fails here even where
// the parsed data would be equal.
TEST(ProgressDataTest, TextsAreCompactWithPropertiesInOrder) {
  ExperimentProgressData d;
  EXPECT_EQ(d.ToJson(), R"({"Experiments":{},"TotalProgress":0,"CurrentTotalCount":0})");
  d.Experiments["A"] = Experiment{50, {"1", "2"}};
  d.TotalProgress = 10;
  d.CurrentTotalCount = 2;
  const std::string text =
      R"({"Experiments":{"A":{"TotalExperiments":50,"ExperimentViewedList":["1","2"]}},"TotalProgress":10,"CurrentTotalCount":2})";
  EXPECT_EQ(d.ToJson(), text);

  // Other clients' experiment order survives a round trip.
  const std::string two =
      R"({"Experiments":{"Z":{"TotalExperiments":1,"ExperimentViewedList":["x"]},"A":{"TotalExperiments":2,"ExperimentViewedList":[]}},"TotalProgress":3,"CurrentTotalCount":1})";
  // Z stands before A and must still do so after reading and writing; a container sorted by key
  // would put A first.
  TaskResult<ExperimentProgressData> back = ExperimentProgressData::FromJson(two);
  ASSERT_TRUE(back) << back.ErrorText();
  EXPECT_EQ(back.Value().ToJson(), two);
}

// A property that is missing keeps its default, but one of the wrong type fails the whole read,
// with the path to the value in the error: the 1 in A's viewed list is reported at
// Experiments/A/ExperimentViewedList/0.
TEST(ProgressDataTest, ReadingReportsTheBadPropertyAndKeepsDefaultsForMissingOnes) {
  TaskResult<ExperimentProgressData> read = ExperimentProgressData::FromJson(R"({"TotalProgress":7})");
  ASSERT_TRUE(read);
  const ExperimentProgressData& d = read.Value();
  EXPECT_TRUE(d.Experiments.empty());
  EXPECT_EQ(d.TotalProgress, 7);
  EXPECT_EQ(d.CurrentTotalCount, 0);

  struct Case { const char* text; const char* error; };
  for (Case c : {Case{"not json", "not valid JSON"}, Case{"[1]", "expected a JSON object, found array"},
                 Case{R"({"Experiments":{"A":{"ExperimentViewedList":[1]}}})", "Experiments/A/ExperimentViewedList/0: expected a string"},
                 Case{R"({"TotalProgress":"5"})", "TotalProgress: expected an integer, found \"5\""}}) {
    TaskResult<ExperimentProgressData> bad = ExperimentProgressData::FromJson(c.text);
    EXPECT_TRUE(bad.IsFaulted()) << c.text;
    EXPECT_EQ(bad.ErrorText(), c.error);
  }
}

TEST(ProgressDataTest, ExperimentListReadsTotals) {
  TaskResult<ExperimentList> l = ExperimentList::FromJson(R"({"ExperimentTotals":{"A":2,"B":3},"TotalExperiments":5})");
  ASSERT_TRUE(l);
  EXPECT_EQ(l.Value().ExperimentTotals.size(), 2u);
  EXPECT_EQ(l.Value().ExperimentTotals.at("B"), 3);
  EXPECT_EQ(l.Value().TotalExperiments, 5);
  // A fractional total is refused rather than rounded or truncated.
  l = ExperimentList::FromJson(R"({"ExperimentTotals":{"A":2.5}})");
  EXPECT_TRUE(l.IsFaulted());
  EXPECT_EQ(l.ErrorText(), "ExperimentTotals/A: expected an integer, found 2.5");
}

// The fraction is cut off, not rounded: 2 of 3 is 66.67 percent and gives 66, where rounding would
// give 67.
TEST(ProgressDataTest, PercentagesAreTruncatedInSinglePrecision) {
  EXPECT_EQ(Percent(1, 3), 33);
  EXPECT_EQ(Percent(2, 3), 66);
  EXPECT_EQ(Percent(3, 3), 100);
  EXPECT_EQ(Percent(1, 20), 5);
  EXPECT_EQ(Percent(7, 10), 70);  // 0.7f * 100 is 70.0000076
}

// The two helpers differ in the property around the array, Items or Anchors. A true second
// argument gives text indented by four spaces.
TEST(JsonHelperTest, WrapsArraysUnderOneProperty) {
  std::vector<int> v{1, 2};
  EXPECT_EQ(JsonHelper::ToJson(v), R"({"Items":[1,2]})");
  EXPECT_EQ(JsonHelperForAnchor::ToJson(std::vector<std::string>{"a"}), R"({"Anchors":["a"]})");
  EXPECT_EQ(JsonHelper::ToJson(v, true), "{\n    \"Items\": [\n        1,\n        2\n    ]\n}");
  EXPECT_EQ(JsonHelper::FromJson<int>(R"({"Items":[3,4]})"), (std::vector<int>{3, 4}));
  std::string error;
  // Text wrapped for the other helper gives an empty vector; the reason goes to the error
  // argument, which the call above leaves out.
  EXPECT_TRUE(JsonHelperForAnchor::FromJson<int>(R"({"Items":[3]})", &error).empty());
  EXPECT_EQ(error, "no array \"Anchors\"");
}

}  // namespace
}  // namespace bookar
