/*
 * Builds scenes from JSON through the component registry and checks what comes out: field values,
 * references, bound calls and error reports. The fixture registers three small component types and
 * one timeline, and its tests build either the shared kScene or short faulty documents. The
 * registry is one object for the whole process, so it is filled before each test and cleared after
 * it. Later tests go through the engine, to show that a scene that fails to build never replaces
 * the running one, and check how the registry finds types by class and base.
 */
#include <nlohmann/json.hpp>

#include "platform/content/book_project.h"
#include "platform/content/registry.h"
#include "support/engine_test.h"

namespace bookar {
namespace {

using nlohmann::json;
using testing::EngineTest;

// Gives the enum field of Everything a type that the loader can know only through the EnumNames
// specialization below.
enum class Mode { Off, On };
}  // namespace
// A specialization must stand in a namespace that encloses its template, so the unnamed namespace
// is closed before it and opened again after it.
template <>
struct EnumNames<Mode> {
  // The table is built on the first call and then shared, so handing out a reference is fine.
  // These names are the spellings used in documents: "mode": "On" becomes Mode::On.
  static const std::vector<std::pair<Mode, const char*>>& Get() {
    static const std::vector<std::pair<Mode, const char*>> names = {{Mode::Off, "Off"}, {Mode::On, "On"}};
    return names;
  }
};
namespace {

// Receives the bound calls. Each operation leaves its mark in a member of its own, so a test can
// tell which ones ran and with what argument; together they cover no argument, a number, a text
// and an object.
struct Target : Component {
  int calls = 0;
  float lastFloat = 0;
  std::string lastText;
  SceneObject* lastObject = nullptr;
  void Ping() { ++calls; }
  void Scale(float v) { lastFloat = v; }
  void Say(std::string s) { lastText = std::move(s); }
  void Point(SceneObject* o) { lastObject = o; }
};

// Has one member for each kind of field the loader is tested with. The defaults, such as 0, Linear
// and Off, differ from the values in kScene, so a field that was silently skipped shows up in the
// checks.
struct Everything : Component {
  bool flag = false;
  int count = 0;
  float speed = 0;
  std::string label;
  Vector2 v2{0};
  Vector3 v3{0};
  Vector4 v4{0};
  Color color;
  Quaternion turn{1, 0, 0, 0};
  Ease ease = Ease::Linear;
  Mode mode = Mode::Off;
  Ref<SceneObject> object;
  Ref<Transform> where;
  Ref<Target> target;
  std::vector<Ref<Transform>> models;
  std::vector<float> weights;
  std::shared_ptr<const TimelineAsset> timeline;
  InvocationList onClick;
};

// Registered as single instance, which holds for the whole scene: a second one is an error even
// when it sits on another object.
struct Solo : Component {};

// Registers the test components and keeps the catalogue and the error list that Build uses. A new
// component member must also be added to the field list here, or documents that name it fail with
// an unknown field.
class LoaderTest : public EngineTest {
 protected:
  void SetUp() override {
    auto& reg = ComponentRegistry::Get();
    reg.Register<Target>("Target")
        .Operation("Ping", &Target::Ping)
        .Operation("Scale", &Target::Scale)
        .Operation("Say", &Target::Say)
        .Operation("Point", &Target::Point);
    reg.Register<Everything>("Everything")
        .Field("flag", &Everything::flag).Field("count", &Everything::count).Field("speed", &Everything::speed)
        .Field("label", &Everything::label).Field("v2", &Everything::v2).Field("v3", &Everything::v3)
        .Field("v4", &Everything::v4).Field("color", &Everything::color).Field("turn", &Everything::turn)
        .Field("ease", &Everything::ease).Field("mode", &Everything::mode).Field("object", &Everything::object)
        .Field("where", &Everything::where).Field("target", &Everything::target)
        .Field("models", &Everything::models).Field("weights", &Everything::weights)
        .Field("timeline", &Everything::timeline).Field("onClick", &Everything::onClick);
    reg.Register<Solo>("Solo").SingleInstance();
    // Filled in while it can still be changed, then handed over as a pointer to const. Documents
    // refer to it by its name, so "Intro" here must match the one in kScene.
    auto t = std::make_shared<TimelineAsset>();
    t->name = "Intro";
    t->duration = 2;
    assets.Add(std::shared_ptr<const TimelineAsset>(t));
  }
  void TearDown() override { ComponentRegistry::Get().Clear(); }

  // The file name is fixed because errors carry it, and the tests compare against it. The error
  // list belongs to the fixture, so a test that builds more than once has to clear it in between.
  bool Build(const json& doc, Scene& s) { return BuildSceneFromJson(doc, "test.json", s, &assets, errors); }

  AssetCatalogue assets;
  std::vector<LoadError> errors;
};

// The component on Book refers to Model and Button, which come later in the document as its
// children, so references can be resolved only once the objects exist. Full paths start at a root
// object, while "./Model" starts at the object that holds the component and so means Book/Model
// here.
const json kScene = json::parse(R"({
  "objects": [
    {"name": "Book", "position": [1, 2, 3], "rotation": [0, 90, 0], "scale": [2, 2, 2], "tag": "Page", "layer": 8,
     "components": [
       {"type": "Everything", "flag": true, "count": 7, "speed": 0.5, "label": "hi", "v2": [1, 2], "v3": [1, 2, 3],
        "v4": [1, 2, 3, 4], "color": [1, 0.5, 0], "turn": [0, 0, 90], "ease": "easeOutBack", "mode": "On",
        "object": "Book/Model", "where": "./Model", "target": "Book/Button", "models": ["Book/Model", "Book/Button"],
        "weights": [0.25, 4], "timeline": "Intro",
        "onClick": [
          {"target": "Book/Button", "component": "Target", "operation": "Ping"},
          {"target": "Book/Button", "component": "Target", "operation": "Scale", "argument": 2.5},
          {"target": "Book/Button", "component": "Target", "operation": "Say", "argument": "hello"},
          {"target": "Book/Button", "component": "Target", "operation": "Point", "argument": "Book/Model"}
        ]}
     ],
     "children": [
       {"name": "Model", "active": false},
       {"name": "Button", "components": [{"type": "Target"}]}
     ]}
  ]
})");

TEST_F(LoaderTest, EveryFieldKindRoundTrips) {
  Scene s("test", true);
  ASSERT_TRUE(Build(kScene, s)) << (errors.empty() ? "" : errors[0].ToString());
  SceneObject* book = s.FindPath("Book");
  ASSERT_TRUE(book);
  EXPECT_TRUE(math::Approximately(book->transform().localPosition(), {1, 2, 3}));
  // Angles in the document are Euler degrees. Rotations are compared with SameRotation because a
  // quaternion and its negation stand for the same turn, which a comparison by component would
  // miss.
  EXPECT_TRUE(math::SameRotation(book->transform().localRotation(), math::Euler(0, 90, 0)));
  EXPECT_EQ(book->tag(), "Page");
  EXPECT_EQ(book->layer(), 8);
  EXPECT_FALSE(s.FindPath("Book/Model")->activeSelf());
  auto* e = book->GetComponent<Everything>();
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->flag);
  EXPECT_EQ(e->count, 7);
  EXPECT_EQ(e->speed, 0.5f);
  EXPECT_EQ(e->label, "hi");
  EXPECT_EQ(e->v2, Vector2(1, 2));
  EXPECT_EQ(e->v3, Vector3(1, 2, 3));
  EXPECT_EQ(e->v4, Vector4(1, 2, 3, 4));
  // The document gives three numbers for the colour, and the missing alpha becomes 1.
  EXPECT_EQ(e->color, Color(1, 0.5f, 0, 1));
  EXPECT_TRUE(math::SameRotation(e->turn, math::Euler(0, 0, 90)));
  EXPECT_EQ(e->ease, Ease::EaseOutBack);
  EXPECT_EQ(e->mode, Mode::On);
  EXPECT_EQ(e->object.get(), s.FindPath("Book/Model"));
  EXPECT_EQ(e->where.get(), &s.FindPath("Book/Model")->transform());
  EXPECT_EQ(e->target.get(), s.FindPath("Book/Button")->GetComponent<Target>());
  ASSERT_EQ(e->models.size(), 2u);
  EXPECT_EQ(e->models[1].get(), &s.FindPath("Book/Button")->transform());
  EXPECT_EQ(e->weights, (std::vector<float>{0.25f, 4}));
  EXPECT_EQ(e->timeline->name, "Intro");

  // Written back, every field reads the same again.
  auto& reg = ComponentRegistry::Get();
  const ComponentType* type = reg.TypeOf(*e);
  ASSERT_EQ(type->name, "Everything");
  json again = {{"type", "Everything"}};
  // The bound calls are left out here and in the comparison below, so this round trip says nothing
  // about writing them.
  for (auto& f : type->fields)
    if (f.name != "onClick") again[f.name] = f.write(*e);
  json doc = kScene;
  // Only the component is replaced. The objects around it stay as in kScene, so the paths written
  // for the references can be resolved again.
  doc["objects"][0]["components"][0] = again;
  Scene s2("test2", true);
  ASSERT_TRUE(Build(doc, s2)) << errors[0].ToString();
  auto* e2 = s2.FindPath("Book")->GetComponent<Everything>();
  for (auto& f : type->fields) {
    if (f.name == "onClick") continue;
    // The written forms are compared, not the members: the handles in s2 point to other objects
    // than those in s, yet both must write the same path.
    EXPECT_EQ(f.write(*e2), f.write(*e)) << f.name;
  }
}

TEST_F(LoaderTest, BoundCallsInvokeTheNamedOperationsWithTheirArgument) {
  // Loaded through the engine and not just built, so that scene() is this scene in the rest of the
  // test.
  LoadScene("bound", [&](Scene& s) { ASSERT_TRUE(Build(kScene, s)); });
  auto* e = scene().FindPath("Book")->GetComponent<Everything>();
  auto* t = scene().FindPath("Book/Button")->GetComponent<Target>();
  ASSERT_EQ(e->onClick.calls.size(), 4u);
  // The calls keep the order of the document, so index 1 is the Scale call. Its description is
  // made of object path, component, operation and argument.
  EXPECT_EQ(e->onClick.calls[1].description, "Book/Button/Target.Scale(2.5)");
  e->onClick.Invoke();
  EXPECT_EQ(t->calls, 1);
  EXPECT_EQ(t->lastFloat, 2.5f);
  EXPECT_EQ(t->lastText, "hello");
  EXPECT_EQ(t->lastObject, scene().FindPath("Book/Model"));
  // A call whose object is gone does nothing.
  DestroyImmediate(&t->gameObject());
  // Three of the four arguments and all four targets were reached above; now the target itself is
  // destroyed. From here t dangles and must not be read, so the check is only that Invoke comes
  // back.
  e->onClick.Invoke();
}

// Each row holds a document with a single fault, the path where it must be reported and a part of
// the reason. Paths count from zero: /objects/1/components/0 is the first component of the second
// object. A missing argument is reported at the place where it would have stood.
TEST_F(LoaderTest, EachProblemNamesFileAndPath) {
  struct Case {
    const char* scene;
    const char* path;
    const char* reasonPart;
  };
  const Case cases[] = {
      {R"({"objects":[{"name":"A","components":[{"type":"Everything","spead":1}]}]})",
       "/objects/0/components/0/spead", "unknown field 'spead' of Everything (did you mean 'speed'?)"},
      {R"({"objects":[{"name":"A","components":[{"type":"Evrything"}]}]})",
       "/objects/0/components/0/type", "unknown component type 'Evrything'"},
      {R"({"objects":[{"name":"A","components":[{"type":"Everything","object":"A/Nowhere"}]}]})",
       "/objects/0/components/0/object", "dangling reference: no object at 'A/Nowhere'"},
      {R"({"objects":[{"name":"A","components":[{"type":"Everything","target":"A"}]}]})",
       "/objects/0/components/0/target", "dangling reference: object 'A' has no Target"},
      {R"({"objects":[{"name":"A","components":[{"type":"Everything","timeline":"Outro"}]}]})",
       "/objects/0/components/0/timeline", "no timeline named 'Outro'"},
      {R"({"objects":[{"name":"A","components":[{"type":"Everything","count":"seven"}]}]})",
       "/objects/0/components/0/count", "expected an integer, found a string"},
      {R"({"objects":[{"name":"A","components":[{"type":"Everything","v3":[1,2]}]}]})",
       "/objects/0/components/0/v3", "expected [x, y, z]"},
      {R"({"objects":[{"name":"A","components":[{"type":"Everything","onClick":[{"target":"A","component":"Target","operation":"Ping"}]}]}]})",
       "/objects/0/components/0/onClick/0", "object 'A' has no Target"},
      {R"({"objects":[{"name":"A","components":[{"type":"Target"},{"type":"Everything","onClick":[{"target":"A","component":"Target","operation":"Scale"}]}]}]})",
       "/objects/0/components/1/onClick/0/argument", "the operation takes a number, found none"},
      {R"({"objects":[{"name":"A","components":[{"type":"Solo"}]},{"name":"B","components":[{"type":"Solo"}]}]})",
       "/objects/1/components/0", "a second Solo in the scene"},
      {R"({"objects":[{"name":"A","colour":[1,1,1]}]})", "/objects/0/colour", "unknown key 'colour'"},
  };
  for (auto& c : cases) {
    // Without this the errors of earlier rows would still be in the list and the count of one
    // below would fail.
    errors.clear();
    Scene s("bad", true);
    EXPECT_FALSE(Build(json::parse(c.scene), s)) << c.scene;
    // Must stop the test on a wrong count, since the lines after it read errors[0].
    ASSERT_EQ(errors.size(), 1u) << c.scene << "\n" << (errors.size() > 1 ? errors[1].ToString() : "");
    EXPECT_EQ(errors[0].file, "test.json");
    EXPECT_EQ(errors[0].path, c.path);
    EXPECT_NE(errors[0].reason.find(c.reasonPart), std::string::npos) << errors[0].reason;
  }
}

TEST_F(LoaderTest, ASceneWithAnErrorNeverStartsAndTheCurrentOneStays) {
  LoadScene("good", [&](Scene& s) { ASSERT_TRUE(Build(kScene, s)); });
  // The builder reports failure by returning false, and the text it leaves in err ends up in the
  // log line checked below.
  engine.scenes().Register("broken", [&](Scene& s, std::string& err) {
    bool ok = Build(json::parse(R"({"objects":[{"name":"X","components":[{"type":"Nope"}]}]})"), s);
    err = "1 problem(s) in its content";
    return ok;
  });
  EXPECT_FALSE(engine.scenes().LoadNow("broken"));
  EXPECT_EQ(engine.scenes().ActiveSceneName(), "good");
  EXPECT_TRUE(scene().FindPath("Book"));
  EXPECT_TRUE(log.Contains("Scene 'broken' was not started: 1 problem(s) in its content"));
}

}  // namespace
}  // namespace bookar

namespace bookar {
namespace {
struct Special : Target {
  float boost = 0;
};
// Never registered, to see how the registry types it: its nearest registered base is Special, with
// Target one step further up.
struct Unregistered : Special {};

TEST_F(LoaderTest, TheRegistryRefusesANameTwiceAndFindsTypesByClass) {
  auto& reg = ComponentRegistry::Get();
  EXPECT_THROW(reg.Register<Solo>("Target"), std::logic_error);     // a name taken by another class
  EXPECT_THROW(reg.Register<Target>("Target2"), std::logic_error);  // one class under two names
  // A base must be registered before the types built on it.
  struct Orphan : Everything {};
  // Everything is registered but Orphan, which stands between, is not. Base wants the very class
  // it is given to be registered and does not climb further, so this throws.
  struct Child : Orphan {};
  EXPECT_THROW(reg.Register<Child>("Child").Base<Orphan>(), std::logic_error);

  // Only boost is registered for Special itself; Ping is found below because the lookup goes on to
  // the base.
  reg.Register<Special>("Special").Base<Target>().Field("boost", &Special::boost);
  const ComponentType* special = reg.Find("Special");
  ASSERT_NE(special, nullptr);
  EXPECT_EQ(special->baseName, "Target");
  EXPECT_NE(reg.FindOperation(*special, "Ping"), nullptr);  // the base's operations come along
  EXPECT_NE(reg.FindField(*special, "boost"), nullptr);

  // A class that is not registered is typed by its deepest registered base.
  auto& o = Create("Thing");
  // Adding a component from code works without registration; the registry matters only when a type
  // is looked up.
  auto& u = o.AddComponent<Unregistered>();
  EXPECT_EQ(reg.TypeOf(u), special);
  EXPECT_EQ(reg.TypeOf(u), special);  // found again from the cache
  // Target is also a base of the Unregistered component on the same object, but the answer goes by
  // the component's own class, so the result cached for the other one does not show up here.
  EXPECT_EQ(reg.TypeOf(o.AddComponent<Target>())->name, "Target");
}
}  // namespace
}  // namespace bookar
