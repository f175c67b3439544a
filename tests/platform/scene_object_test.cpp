/*
 * Covers the scene graph from transforms and lookups to component lifecycle, handles and
 * destruction. Recorder components append each hook they receive to one shared list, and tests
 * compare that list with the exact order expected. Creation and enabling show up during the call
 * that causes them, while start and update need an engine step.
 */
#include <string>
#include <vector>

#include "platform/single_instance.h"
#include "support/engine_test.h"

namespace bookar {
namespace {

using testing::EngineTest;

// Shared by every Recorder and not tied to a test's lifetime, so SetUp empties it before each
// test.
std::vector<std::string> g_events;

class Recorder : public Component {
 public:
  std::string tag = "r";
 protected:
  void OnCreate() override { g_events.push_back(tag + ":create"); }
  void OnEnable() override { g_events.push_back(tag + ":enable"); }
  void OnStart() override { g_events.push_back(tag + ":start"); }
  void OnUpdate() override { g_events.push_back(tag + ":update"); }
  void OnDisable() override { g_events.push_back(tag + ":disable"); }
  void OnDestroy() override { g_events.push_back(tag + ":destroy"); }
};

// A second component type, so that the lookups have to tell types apart.
class Other : public Component {};

class SceneObjectTest : public EngineTest {
 protected:
  void SetUp() override { g_events.clear(); }
};

TEST_F(SceneObjectTest, WorldTransformsFollowTheParent) {
  auto& parent = Create("parent");
  auto& child = Create("child", &parent);
  parent.transform().SetLocalPosition({1, 0, 0});
  parent.transform().SetLocalRotation(math::Euler(0, 90, 0));
  parent.transform().SetLocalScale({2, 2, 2});
  child.transform().SetLocalPosition({0, 0, 1});
  // The parent's scale takes (0, 0, 1) to (0, 0, 2), its quarter turn about y takes that to (2, 0,
  // 0), and its position adds (1, 0, 0), giving (3, 0, 0).
  EXPECT_TRUE(math::Approximately(child.transform().position(), {3, 0, 0}));
  EXPECT_TRUE(math::Approximately(child.transform().forward(), {1, 0, 0}));
  EXPECT_TRUE(math::Approximately(child.transform().lossyScale(), {2, 2, 2}));

  // This is the parent's own world position, so the local offset must come out as zero.
  child.transform().SetPosition({1, 0, 0});
  EXPECT_TRUE(math::Approximately(child.transform().localPosition(), {0, 0, 0}));
  // To face the world's forward under a parent turned by 90 degrees, the child needs a local turn
  // of -90.
  child.transform().SetRotation(math::Identity());
  EXPECT_TRUE(math::SameRotation(child.transform().localRotation(), math::Euler(0, -90, 0)));

  // Re-parenting keeps the world pose.
  child.transform().SetPosition({5, 1, 2});
  child.SetParent(nullptr);
  EXPECT_TRUE(math::Approximately(child.transform().position(), {5, 1, 2}));
  // With no parent left to supply it, the scale of 2 now has to come from the child itself.
  EXPECT_TRUE(math::Approximately(child.transform().lossyScale(), {2, 2, 2}));
  EXPECT_EQ(scene().roots().size(), 2u);
}

TEST_F(SceneObjectTest, RotateInOwnOrWorldSpaceAndAroundAPoint) {
  auto& o = Create("o");
  o.transform().SetLocalRotation(math::Euler(0, 90, 0));
  o.transform().Rotate({90, 0, 0}, Space::Self);  // pitch about its own right (world -z)
  EXPECT_TRUE(math::Approximately(o.transform().forward(), {0, -1, 0}));
  o.transform().SetLocalRotation(math::Euler(0, 90, 0));
  o.transform().Rotate({90, 0, 0}, Space::World);  // about world x: forward (right) stays
  EXPECT_TRUE(math::Approximately(o.transform().forward(), {1, 0, 0}));

  o.transform().SetLocalRotation(math::Identity());
  o.transform().SetPosition({2, 0, 0});
  // The offset from the pivot, (1, 0, 0), turns to (0, 0, -1), so the object lands at (1, 0, -1).
  // Its orientation takes the same quarter turn, from forward to right.
  o.transform().RotateAround({1, 0, 0}, math::kUp, 90);
  EXPECT_TRUE(math::Approximately(o.transform().position(), {1, 0, -1}));
  EXPECT_TRUE(math::Approximately(o.transform().forward(), {1, 0, 0}));
}

TEST_F(SceneObjectTest, FindByNameAndPathAndFirstChild) {
  auto& root = Create("Book");
  auto& page = Create("Page1", &root);
  auto& item = Create("Item", &page);
  Create("Page2", &root);
  // A path searched from an object leaves out that object's own name, while a scene path starts
  // with the root's.
  EXPECT_EQ(root.Find("Page1/Item"), &item);
  EXPECT_EQ(root.Find("Page1/Missing"), nullptr);
  EXPECT_EQ(scene().FindPath("Book/Page1/Item"), &item);
  EXPECT_EQ(scene().FindPath("Book"), &root);
  EXPECT_EQ(root.FirstChild(), &page);
  EXPECT_EQ(item.Path(), "Book/Page1/Item");
  // Item itself stays switched on, but its inactive parent is enough to hide it from the default
  // search by name.
  page.SetActive(false);
  EXPECT_EQ(scene().FindByName("Item"), nullptr);
  EXPECT_EQ(scene().FindByName("Item", true), &item);
}

TEST_F(SceneObjectTest, ActiveInHierarchyAndLifecycleHooks) {
  auto& parent = Create("parent");
  auto& child = Create("child", &parent);
  child.AddComponent<Recorder>();
  EXPECT_EQ(g_events, (std::vector<std::string>{"r:create", "r:enable"}));
  engine.Step();
  EXPECT_EQ(g_events, (std::vector<std::string>{"r:create", "r:enable", "r:start", "r:update"}));

  g_events.clear();
  parent.SetActive(false);
  // The child's own flag is untouched by the parent, and only the combined state changes.
  EXPECT_TRUE(child.activeSelf());
  EXPECT_FALSE(child.activeInHierarchy());
  engine.Step();
  // The step adds nothing: an object inactive through its parent gets no update.
  EXPECT_EQ(g_events, (std::vector<std::string>{"r:disable"}));
  g_events.clear();
  parent.SetActive(true);
  engine.Step();
  EXPECT_EQ(g_events, (std::vector<std::string>{"r:enable", "r:update"}));  // started once only
}

TEST_F(SceneObjectTest, ComponentOnInactiveObjectIsCreatedOnFirstActivation) {
  auto& o = Create("o");
  o.SetActive(false);
  auto& r = o.AddComponent<Recorder>();
  // Disabling it before activation separates the two conditions: the object's activation brings
  // only create, while enable and start wait for the component's own switch.
  r.SetEnabled(false);
  EXPECT_TRUE(g_events.empty());
  o.SetActive(true);
  EXPECT_EQ(g_events, (std::vector<std::string>{"r:create"}));
  r.SetEnabled(true);
  engine.Step();
  EXPECT_EQ(g_events, (std::vector<std::string>{"r:create", "r:enable", "r:start", "r:update"}));
}

TEST_F(SceneObjectTest, ComponentLookupsInHierarchyOrder) {
  auto& a = Create("a");
  auto& b = Create("b", &a);
  auto& c = Create("c", &b);
  auto& d = Create("d", &a);
  auto& ra = a.AddComponent<Recorder>();
  auto& rc = c.AddComponent<Recorder>();
  auto& rd = d.AddComponent<Recorder>();
  b.AddComponent<Other>();
  // Switching b off also hides c below it, so the default search from a finds only its own
  // Recorder and d's. Including inactive objects brings c back ahead of d, because b's whole
  // branch is visited before its sibling.
  b.SetActive(false);
  EXPECT_EQ(a.GetComponentsInChildren<Recorder>(), (std::vector<Recorder*>{&ra, &rd}));
  EXPECT_EQ(a.GetComponentsInChildren<Recorder>(true), (std::vector<Recorder*>{&ra, &rc, &rd}));
  EXPECT_EQ(b.GetComponentInChildren<Recorder>(), nullptr);
  EXPECT_EQ(b.GetComponentInChildren<Recorder>(true), &rc);
  // The upward search begins at the object itself, so c finds its own Recorder, and it climbs to b
  // for the Other.
  EXPECT_EQ(c.GetComponentInParent<Recorder>(true), &rc);
  EXPECT_EQ(c.GetComponentInParent<Other>(true), b.GetComponent<Other>());
  EXPECT_EQ(d.GetComponentInParent<Other>(true), nullptr);
  EXPECT_EQ(a.GetComponent<Other>(), nullptr);
  EXPECT_EQ(a.GetComponent<Transform>(), &a.transform());
}

TEST_F(SceneObjectTest, HandlesReadEmptyOnceDestroyed) {
  auto& o = Create("o");
  auto& child = Create("child", &o);
  auto& r = child.AddComponent<Recorder>();
  Ref<SceneObject> ho(&o);
  Ref<Recorder> hr(&r);
  Destroy(&o);  // end of frame
  // Destroy only marks the object for the end of the frame, so the handle stays usable until the
  // step has run.
  EXPECT_TRUE(ho);
  engine.Step();
  EXPECT_FALSE(ho);
  EXPECT_FALSE(hr);
  EXPECT_TRUE(hr.WasDestroyed());
  EXPECT_EQ(g_events.back(), "r:destroy");
  EXPECT_TRUE(scene().roots().empty());

  auto& p = Create("p");
  auto& rp = p.AddComponent<Recorder>();
  Ref<Recorder> hp(&rp);
  // Destroying a component alone takes effect at once and leaves its object in place.
  DestroyImmediate(&rp);
  EXPECT_FALSE(hp);
  EXPECT_EQ(p.GetComponent<Recorder>(), nullptr);
  EXPECT_EQ(g_events.back(), "r:destroy");
}

TEST_F(SceneObjectTest, FollowingADeadHandleStopsTheProgramInsteadOfReadingNull) {
  static_assert(!std::is_convertible_v<SceneObject*, Ref<SceneObject>>, "a pointer is no handle by itself");
  auto& o = Create("o");
  Ref<SceneObject> h(&o);
  EXPECT_EQ(h->name(), "o");
  DestroyImmediate(&o);
  EXPECT_EQ(h.get(), nullptr);
  // A death test runs the statement in a child process, so the abort does not end this test.
  EXPECT_DEATH((void)h->name(), "a handle to a destroyed or missing object was followed");
  EXPECT_DEATH((void)Ref<SceneObject>()->name(), "destroyed or missing");
}

class SelfDestroyer : public Component {
 protected:
  void OnUpdate() override {
    DestroyImmediate(&gameObject());
    // Still safe to touch ourselves: memory lives until the end of the frame.
    touched = IsDestroyed();
  }
 public:
  bool touched = false;
};

TEST_F(SceneObjectTest, DestroyingItselfDuringUpdateIsSafe) {
  auto& o = Create("o");
  auto& s = o.AddComponent<SelfDestroyer>();
  Ref<SelfDestroyer> h(&s);
  // Created after the self-destroying object, so its start and update show that the pass carries
  // on past the destruction.
  Create("after").AddComponent<Recorder>();
  engine.Step();
  EXPECT_FALSE(h);
  EXPECT_EQ(g_events, (std::vector<std::string>{"r:create", "r:enable", "r:start", "r:update"}));
  // A second frame runs once the destroyed component's memory has been released, and must not
  // reach it again.
  engine.Step();
}

class Single : public Component {
 public:
  static inline SingleInstance<Single> Instance;
  int value = 0;
 protected:
  // Claiming on creation means the outcome is settled before AddComponent returns.
  void OnCreate() override { Instance.Claim(this); }
};

TEST_F(SceneObjectTest, SingleInstanceRule) {
  auto& first = Create("first").AddComponent<Single>();
  EXPECT_EQ(Single::Instance.get(), &first);
  auto& second = Create("second");
  // The handle is taken before the component is added because that call destroys the object. The
  // reference AddComponent returns is dropped for the same reason.
  Ref<SceneObject> secondRef(&second);
  second.AddComponent<Single>();
  EXPECT_FALSE(secondRef);  // the second destroys its own object
  EXPECT_EQ(Single::Instance.get(), &first);
  DestroyImmediate(&first.gameObject());
  EXPECT_FALSE(Single::Instance);  // a destroyed instance counts as none
  auto& third = Create("third").AddComponent<Single>();
  EXPECT_EQ(Single::Instance.get(), &third);
}

}  // namespace
}  // namespace bookar
