// Object templates: a deep copy of a prepared object, its components and
// their authored fields, with handles into the template turned to the copy.
#include <gtest/gtest.h>

#include "platform/content/builtin_components.h"
#include "platform/content/object_template.h"
#include "platform/content/registry.h"
#include "platform/services/particles.h"
#include "platform/services/physics.h"
#include "platform/services/rendering.h"
#include "support/engine_test.h"

namespace bookar::testing {
namespace {

// Records its hooks and holds handles, to see what a copy gets and when.
class Holder : public Component {
 public:
  Ref<SceneObject> target;
  Ref<Renderer> renderer;
  std::vector<Ref<Transform>> path;
  int value = 0;
  // The -1 tells "OnCreate never ran" apart from "ran while value still had its default of 0".
  int valueAtCreate = -1;
  int creates = 0;

 protected:
  void OnCreate() override {
    ++creates;
    // Keeps what the field held at the moment of the hook, which shows whether a copy is filled in
    // before or after its hooks run.
    valueAtCreate = value;
  }
};

// Registers the engine's components and Holder for each test, since Instantiate copies only
// components whose type is registered.
class ObjectTemplateTest : public EngineTest {
 protected:
  void SetUp() override {
    auto& r = ComponentRegistry::Get();
    // The registry is shared by the whole process, so types left by another test are removed
    // before the same names are registered again.
    r.Clear();
    RegisterEngineComponents(r);
    // The two counters creates and valueAtCreate are not registered on purpose of the checks
    // below: a copy starts them from their defaults, so they show only the copy's own hooks.
    r.Register<Holder>("Holder")
        .Field("target", &Holder::target)
        .Field("renderer", &Holder::renderer)
        .Field("path", &Holder::path)
        .Field("value", &Holder::value);
  }
  void TearDown() override { ComponentRegistry::Get().Clear(); }
};

TEST_F(ObjectTemplateTest, CopiesTheTreeComponentsAndFields) {
  SceneObject& templates = Create("Templates");
  // Must come before components are added below it: under an inactive parent their hooks do not
  // run, which is why holder.creates is still 0 at the end.
  templates.SetActive(false);
  SceneObject& t = Create("Stream", &templates);
  t.SetTag("Effect");
  t.SetLayer(5);
  t.transform().SetLocalPosition({1, 2, 3});
  t.transform().SetLocalScale({2, 2, 2});
  auto material = std::make_shared<Material>("Star/Prominence");
  SceneObject& arc = Create("Arc", &t);
  auto& rend = arc.AddComponent<Renderer>();
  rend.SetSharedMaterial(material);
  rend.castShadows = false;
  arc.AddComponent<BoxCollider>().size = {1, 2, 3};
  SceneObject& off = Create("Off", &t);
  off.SetActive(false);
  auto& ps = t.AddComponent<ParticleSystem>();
  ps.main.startSpeed = 7;
  ps.trails.enabled = true;
  // Stands outside the tree of t, so handles to it must come through the copy unchanged.
  SceneObject& outside = Create("Outside");
  auto& holder = t.AddComponent<Holder>();
  holder.value = 12;
  holder.target = &outside;
  holder.renderer = &rend;
  // One handle into the template and one out of it, because every element of a list has to be
  // decided on its own: the first turns to the copy's Arc, the second stays.
  holder.path = {Ref<Transform>(&arc.transform()), Ref<Transform>(&outside.transform())};

  SceneObject& parent = Create("Star");
  SceneObject& copy = Instantiate(t, &parent);
  EXPECT_EQ(copy.name(), "Stream");
  EXPECT_EQ(copy.parent(), &parent);
  // The template is itself set active and was held back only by its parent, so its copy runs as
  // soon as it hangs under the active Star.
  EXPECT_TRUE(copy.activeInHierarchy());
  EXPECT_EQ(copy.tag(), "Effect");
  EXPECT_EQ(copy.layer(), 5);
  EXPECT_EQ(copy.transform().localPosition(), Vector3(1, 2, 3));
  EXPECT_EQ(copy.transform().localScale(), Vector3(2, 2, 2));
  SceneObject* arcCopy = copy.Find("Arc");
  ASSERT_NE(arcCopy, nullptr);
  ASSERT_NE(copy.Find("Off"), nullptr);
  EXPECT_FALSE(copy.Find("Off")->activeSelf());
  auto* rc = arcCopy->GetComponent<Renderer>();
  ASSERT_NE(rc, nullptr);
  EXPECT_NE(rc, &rend);
  // The material is shared and not copied: both renderers hold the same pointer, so a change to it
  // through one shows in the other.
  EXPECT_EQ(rc->sharedMaterial(), material);
  EXPECT_FALSE(rc->castShadows);
  ASSERT_NE(arcCopy->GetComponent<BoxCollider>(), nullptr);
  EXPECT_EQ(arcCopy->GetComponent<BoxCollider>()->size, Vector3(1, 2, 3));
  auto* pc = copy.GetComponent<ParticleSystem>();
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(pc->main.startSpeed, 7);
  EXPECT_TRUE(pc->trails.enabled);
  EXPECT_TRUE(pc->isPlaying()) << "plays on awake once the copy is active";

  auto* hc = copy.GetComponent<Holder>();
  ASSERT_NE(hc, nullptr);
  EXPECT_EQ(hc->creates, 1);
  EXPECT_EQ(hc->valueAtCreate, 12) << "fields are set before the copy's hooks run";
  EXPECT_EQ(hc->target.get(), &outside) << "a handle out of the template stays";
  EXPECT_EQ(hc->renderer.get(), rc) << "a handle into the template points into the copy";
  ASSERT_EQ(hc->path.size(), 2u);
  EXPECT_EQ(hc->path[0].get(), &arcCopy->transform());
  EXPECT_EQ(hc->path[1].get(), &outside.transform());

  EXPECT_FALSE(t.activeInHierarchy()) << "the template itself never runs";
  EXPECT_EQ(holder.creates, 0);
}

// The copy is placed under C, which is part of what is being copied. Walking the children while
// the copy already hangs there would take in the copy itself without end. The expected tree is T,
// C, the copy of T, its copy of C, and nothing below that.
TEST_F(ObjectTemplateTest, ACopyBelowItsOriginalIsNotCopiedIntoItself) {
  SceneObject& t = Create("T");
  SceneObject& child = Create("C", &t);
  SceneObject& copy = Instantiate(t, &child);
  EXPECT_EQ(copy.parent(), &child);
  ASSERT_EQ(copy.children().size(), 1u);
  EXPECT_EQ(copy.children()[0]->name(), "C");
  EXPECT_TRUE(copy.children()[0]->children().empty());
}

TEST_F(ObjectTemplateTest, AnUnregisteredComponentIsLeftOutWithAWarning) {
  // Undoes the registration made by SetUp. Holder derives straight from Component, so no
  // registered base can stand in for it.
  ComponentRegistry::Get().Clear();
  SceneObject& t = Create("T");
  t.AddComponent<Holder>();
  SceneObject& copy = Instantiate(t);
  EXPECT_EQ(copy.GetComponent<Holder>(), nullptr);
  EXPECT_EQ(copy.parent(), nullptr);
  // Counts every line in the log, so the warning must come once and nothing else may be logged on
  // the way.
  EXPECT_EQ(log.Lines().size(), 1u);
}

}  // namespace
}  // namespace bookar::testing
