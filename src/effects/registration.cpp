/*
 * Gives content the names of the effect components, their fields and operations, and the values of
 * the enums they use. The EnumNames specialisations stand ahead of the registering function
 * because a template has to be specialised before the first use that would instantiate it. A
 * component without operations here is driven by its own lifecycle methods, and one with
 * operations waits for a call to start its work.
 */
#include "effects/registration.h"

#include "effects/billboard.h"
#include "effects/page_forwarders.h"
#include "effects/rotation.h"
#include "effects/scaling.h"
#include "effects/scroll_uv.h"
#include "platform/content/registry.h"

namespace bookar {

// SpinInTimeline's axis is an alias of this enum, so the table serves both components. The names
// are lower case here, unlike those of the other axis enums.
template <>
struct EnumNames<ScaleModel1D::Axis> {
  static const std::vector<std::pair<ScaleModel1D::Axis, const char*>>& Get() {
    using A = ScaleModel1D::Axis;
    // A static local is built on the first call and lives until the program ends, so the returned
    // reference stays valid.
    static const std::vector<std::pair<A, const char*>> names = {{A::x, "x"}, {A::y, "y"}, {A::z, "z"}};
    return names;
  }
};
// AxesOf in scaling.cpp switches over the same seven values: a new axis needs an entry here and a
// case there.
template <>
struct EnumNames<ScaleModel2D::Axis> {
  static const std::vector<std::pair<ScaleModel2D::Axis, const char*>>& Get() {
    using A = ScaleModel2D::Axis;
    static const std::vector<std::pair<A, const char*>> names = {
        {A::X, "X"}, {A::Y, "Y"}, {A::Z, "Z"}, {A::XZ, "XZ"}, {A::XY, "XY"}, {A::YZ, "YZ"}, {A::XYZ, "XYZ"}};
    return names;
  }
};
template <>
struct EnumNames<BillboardToCamera::AxisRotatoin> {
  static const std::vector<std::pair<BillboardToCamera::AxisRotatoin, const char*>>& Get() {
    using A = BillboardToCamera::AxisRotatoin;
    static const std::vector<std::pair<A, const char*>> names = {{A::X, "X"}, {A::Y, "Y"}, {A::Z, "Z"}};
    return names;
  }
};
// Used by SimpleRotate's `space` field, which picks the frame its turn is applied in.
template <>
struct EnumNames<Space> {
  static const std::vector<std::pair<Space, const char*>>& Get() {
    static const std::vector<std::pair<Space, const char*>> names = {{Space::World, "World"}, {Space::Self, "Self"}};
    return names;
  }
};

void RegisterEffectComponents(ComponentRegistry& r) {
  r.Register<StretchIn>("StretchIn")
      .Field("timeToScaleIn", &StretchIn::timeToScaleIn)
      .Operation("ScaleIn", &StretchIn::ScaleIn);
  r.Register<ScaleModel1D>("ScaleModel1D")
      .Field("tweenDuration", &ScaleModel1D::tweenDuration)
      .Field("axis", &ScaleModel1D::axis)
      .Field("tweenType", &ScaleModel1D::tweenType)
      .Operation("ScaleIn", &ScaleModel1D::ScaleIn)
      .Operation("ZeroOutModel", &ScaleModel1D::ZeroOutModel);
  r.Register<ScaleModel2D>("ScaleModel2D")
      .Field("axis", &ScaleModel2D::axis)
      .Field("tweenDuration", &ScaleModel2D::tweenDuration)
      .Field("tweenType", &ScaleModel2D::tweenType)
      .Operation("ScaleIn", &ScaleModel2D::ScaleIn)
      .Operation("ScaleInIdentity", &ScaleModel2D::ScaleInIdentity)
      .Operation("ScaleOut", &ScaleModel2D::ScaleOut)
      .Operation("ZeroOutModel", &ScaleModel2D::ZeroOutModel);
  // The trailing underscores are part of the names that content has to use.
  r.Register<Scales>("Scales").Field("speed_", &Scales::speed_).Field("scaleMax_", &Scales::scaleMax_);
  // There is no operation to start the alignment: `move` switches it on, and it is read again on
  // every fixed update.
  r.Register<AlignObject>("AlignObject")
      .Field("axis", &AlignObject::axis)
      .Field("move", &AlignObject::move)
      .Field("target", &AlignObject::target);

  // `rotating` is not a field, because enabling and disabling the component overwrite it.
  r.Register<PlanetRotation>("PlanetRotation").Field("DegreesPerFrame", &PlanetRotation::DegreesPerFrame);
  // Nothing to set: the speed is a constant in the code and the starting angles are read from the
  // transform.
  r.Register<Rotate>("Rotate");
  r.Register<Rotation>("Rotation").Field("speed", &Rotation::speed).Field("direction", &Rotation::direction);
  r.Register<SimpleRotate>("SimpleRotate")
      .Field("rotateValue", &SimpleRotate::rotateValue)
      .Field("space", &SimpleRotate::space);
  r.Register<SpinInTimeline>("SpinInTimeline")
      .Field("rotations", &SpinInTimeline::rotations)
      .Field("axis", &SpinInTimeline::axis)
      .Field("tweenType", &SpinInTimeline::tweenType)
      .Operation("Spin", &SpinInTimeline::Spin);
  r.Register<ScrollUV>("ScrollUV").Field("direction", &ScrollUV::direction).Field("speed", &ScrollUV::speed);
  // cameraTransform has to come from content, as this component does not look for the main camera.
  // The two billboards below do, so their target is not bound.
  r.Register<BillboardToCamera>("BillboardToCamera")
      .Field("axisRotation", &BillboardToCamera::axisRotation)
      .Field("trackCompletely", &BillboardToCamera::trackCompletely)
      .Field("cameraTransform", &BillboardToCamera::cameraTransform);
  r.Register<billboardBase>("billboardBase");
  r.Register<videoBillboard>("videoBillboard");

  // The class subscribes to no page event itself, so content has to bind these two operations to
  // whatever reports found and lost.
  r.Register<animationControl>("animationControl")
      .Field("scientistManager", &animationControl::scientistManager)
      .Field("managerController", &animationControl::managerController)
      .Field("otherManagers", &animationControl::otherManagers)
      .Operation("TargetFound", &animationControl::TargetFound)
      .Operation("TargetLost", &animationControl::TargetLost);
  r.Register<managerControl>("managerControl").Operation("TargetLost", &managerControl::TargetLost);
  // The two call lists are fields to be filled by content; the component's own subscriptions
  // invoke them.
  r.Register<TrackingEvents>("TrackingEvents")
      .Field("onTrackingFound", &TrackingEvents::onTrackingFound)
      .Field("onTrackingLost", &TrackingEvents::onTrackingLost);
}

}  // namespace bookar
