// The progress of long commands: plain lines at every tenth of the work
// when the output is not a terminal, a bar redrawn in place when it is, and
// the time left from the time so far.
#include "app/progress.h"

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

namespace bookar {
namespace {

TEST(Progress, TimeLeftIsTheTimeSoFarForTheStepsStillToDo) {
  struct Case {
    double elapsed;
    long done, total;
    double left;
  } cases[] = {
      {10, 1, 4, 30}, {10, 5, 10, 10}, {3, 3, 3, 0}, {0, 0, 10, -1}, {5, 0, 10, -1}, {5, 2, 0, -1}, {7, 12, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.done << "/" << c.total << " after " << c.elapsed << " s");
    EXPECT_DOUBLE_EQ(Progress::SecondsLeft(c.elapsed, c.done, c.total), c.left);
  }
  EXPECT_EQ(Progress::FormatDuration(0.4), "0 s");
  EXPECT_EQ(Progress::FormatDuration(59.4), "59 s");
  EXPECT_EQ(Progress::FormatDuration(65), "1 min 05 s");
  EXPECT_EQ(Progress::FormatDuration(7385), "2 h 03 min");
}

TEST(Progress, PlainLinesAtEveryTenth) {
  std::ostringstream out;
  double now = 0;
  {
    Progress p(out, false, "extracting features", [&] { return now; });
    for (int i = 0; i <= 20; ++i) {
      now = 2.0 * i;
      p.Update(i, 20);
    }
    p.Finish();
  }
  const std::string text = out.str();
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11) << text;
  EXPECT_EQ(text.rfind("extracting features: 0/20 (0%), time left not known yet\n", 0), 0u) << text;
  EXPECT_NE(text.find("extracting features: 2/20 (10%), about 36 s left\n"), std::string::npos) << text;
  EXPECT_NE(text.find("extracting features: 14/20 (70%), about 12 s left\n"), std::string::npos) << text;
  EXPECT_NE(text.find("extracting features: 20/20 (100%), done in 40 s\n"), std::string::npos) << text;
}

TEST(Progress, ABarOnATerminalRedrawnInPlace) {
  std::ostringstream out;
  double now = 0;
  {
    Progress p(out, true, "recognising views", [&] { return now; });
    p.Update(0, 4);
    now = 0.05;
    p.Update(1, 4);  // too soon after the last drawing
    now = 30;
    p.Update(1, 4);
    now = 60;
    p.Update(4, 4);
  }  // an unfinished bar still ends its line
  const std::string text = out.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 3) << text;
  EXPECT_NE(text.find("\rrecognising views [" + std::string(7, '#') + std::string(23, '.') + "] 1/4 about 1 min 30 s left"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("] 4/4 done in 1 min 00 s"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
}

TEST(Progress, ANewTotalIsANewStage) {
  std::ostringstream out;
  double now = 0;
  Progress p(out, false, "scoring", [&] { return now; });
  p.Update(0, 10);
  now = 100;
  p.Update(5, 10);
  p.Update(0, 4);  // its clock starts again
  now = 110;
  p.Update(1, 4);
  p.Finish();
  EXPECT_NE(out.str().find("scoring: 1/4 (25%), about 30 s left\n"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace bookar
