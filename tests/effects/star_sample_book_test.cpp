// The sample book's star (page 5): authored in the scene file, it builds its
// layers, its disk and its particle corona from the templates next to it.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/runner.h"
#include "effects/star.h"
#include "effects/star_fixture.h"
#include "platform/content/book_project.h"
#include "support/source_dir.h"

namespace bookar::testing {
namespace {

TEST_F(StarTest, TheSampleBooksStarBuildsFromItsScene) {
  namespace fs = std::filesystem;
  BookProject project;
  std::vector<LoadError> errors;
  ASSERT_TRUE(project.Open((::bookar::testing::SourceDir() / "content/sample-book").string(),
                           DefaultMediaProbe(), errors));
  project.RegisterScenes(engine.scenes());
  ASSERT_TRUE(engine.scenes().LoadNow("ARBook"));
  SceneObject* o = scene().FindPath("Book/Page5/Star");
  ASSERT_NE(o, nullptr);
  auto* star = o->GetComponent<Vorn_Star>();
  ASSERT_NE(star, nullptr);
  EXPECT_EQ(star->starRend->sharedMaterial()->shader, "Star/Surface");
  EXPECT_EQ(star->coronaSegments.size(), 30u);
  EXPECT_EQ(o->Find("Jets")->children().size(), 5u);
  ASSERT_NE(star->accretionComp.get(), nullptr);
  EXPECT_EQ(o->Find("Accretion Disk")->children().size(), 15u);
  EXPECT_FLOAT_EQ(star->accretionMaterial->GetFloat("_InnerRadius"), 0.35f);
  ASSERT_NE(star->coronaParticlesComp.get(), nullptr);
  EXPECT_FLOAT_EQ(star->coronaParticlesComp->main.startLifetime, 1.5f);
  engine.RunFor(10);
  EXPECT_GT(o->Find("Prominence")->children().size(), 0u);
  EXPECT_EQ(LogLinesWith("Vorn_Star"), 0) << LogText();
}

}  // namespace
}  // namespace bookar::testing
