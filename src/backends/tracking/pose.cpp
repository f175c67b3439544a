/*
 * Builds, reads and rescales camera models, and turns a page's homography into a pose. The
 * intrinsics belong to one frame size, so a model is brought to the frame's size with ScaleCamera
 * before PoseFromHomography uses it with a homography into that frame.
 */
#include "backends/tracking/pose.h"

#include <vector>

#include <opencv2/calib3d.hpp>

#include "backends/tracking/geometry.h"
#include "platform/format.h"

namespace bookar::tracking {

CameraModel CameraFromFov(cv::Size frame, double horizontalFovDeg) {
  CameraModel m;
  m.k = IntrinsicsFromFov(frame, horizontalFovDeg);
  m.size = frame;
  return m;
}

bool LoadCalibration(const std::string& path, CameraModel* model, std::string* error) {
  try {
    cv::FileStorage fs(path, cv::FileStorage::READ);
    if (!fs.isOpened()) {
      *error = Cat(path, ": cannot open the calibration file");
      return false;
    }
    cv::Mat k, d;
    // The first name that holds a matrix wins; later ones are not read.
    for (const char* key : {"camera_matrix", "cameraMatrix", "K"})
      if (k.empty() && !fs[key].empty()) fs[key] >> k;
    for (const char* key : {"distortion_coefficients", "dist_coeffs", "distCoeffs", "D"})
      if (d.empty() && !fs[key].empty()) fs[key] >> d;
    if (k.rows != 3 || k.cols != 3) {
      *error = Cat(path, ": no 3x3 camera_matrix in the calibration file");
      return false;
    }
    // The Matx constructor below reads nine doubles, so a matrix stored as floats has to be
    // converted first.
    k.convertTo(k, CV_64F);
    model->k = cv::Matx33d(k.ptr<double>());
    if (!d.empty()) d.convertTo(model->distortion, CV_64F);
    int w = 0, h = 0;
    if (!fs["image_width"].empty()) fs["image_width"] >> w;
    if (!fs["image_height"].empty()) fs["image_height"] >> h;
    // With pixel centres at whole numbers, the middle of a 640-wide frame is 319.5, and 2 * 319.5
    // + 1 gives 640 back.
    if (w <= 0 || h <= 0) {
      w = static_cast<int>(std::lround(2 * model->k(0, 2) + 1));
      h = static_cast<int>(std::lround(2 * model->k(1, 2) + 1));
    }
    model->size = cv::Size(w, h);
    // By now *model has been written, so its contents count only when the function returns true.
    if (model->k(0, 0) <= 0 || model->k(1, 1) <= 0) {
      *error = Cat(path, ": the camera_matrix has no positive focal length");
      return false;
    }
    return true;
  } catch (const cv::Exception& e) {
    *error = Cat(path, ": not a readable calibration file (", e.err, ")");
    return false;
  }
}

CameraModel ScaleCamera(const CameraModel& model, cv::Size frame) {
  // A model without a size is taken to fit the frame as it is, which also avoids dividing by zero.
  if (model.size == frame || model.size.width <= 0) {
    CameraModel m = model;
    m.size = frame;
    return m;
  }
  double sx = static_cast<double>(frame.width) / model.size.width;
  double sy = static_cast<double>(frame.height) / model.size.height;
  CameraModel m = model;
  m.k(0, 0) *= sx;
  // The half pixel moves the origin to the image's edge, where scaling is exact: halving 640 turns
  // 319.5 into 320 * 0.5 - 0.5 = 159.5. The distortion stays, as it applies to coordinates already
  // divided by the focal length.
  m.k(0, 2) = (model.k(0, 2) + 0.5) * sx - 0.5;
  m.k(1, 1) *= sy;
  m.k(1, 2) = (model.k(1, 2) + 0.5) * sy - 0.5;
  m.size = frame;
  return m;
}

glm::mat4 PoseFromHomography(const cv::Matx33d& h, cv::Size refSize, double widthM, double heightM,
                             const CameraModel& camera) {
  // Page plane points in the solver's object frame: x right, y down the page,
  // z into the page (away from the printed side).
  auto corners = PageCorners(refSize);
  auto image = ProjectCorners(h, refSize);
  std::vector<cv::Point3d> object;
  std::vector<cv::Point2d> pts;
  for (int i = 0; i < 4; ++i) {
    // The page centre becomes the origin: on a page 0.2 m wide, x = 0 goes to -0.1 m.
    object.emplace_back((corners[i].x / refSize.width - 0.5) * widthM,
                        (corners[i].y / refSize.height - 0.5) * heightM, 0.0);
    pts.emplace_back(image[i].x, image[i].y);
  }
  cv::Mat rvec, tvec;
  // IPPE needs coplanar points, which the zero z of every corner ensures.
  cv::solvePnP(object, pts, cv::Mat(camera.k), camera.distortion, rvec, tvec, false,
               cv::SOLVEPNP_IPPE);
  cv::Matx33d r;
  cv::Rodrigues(rvec, r);
  // Engine camera = diag(1,-1,1) * solver camera; page axes (x, y, z) are the
  // solver's (x, -z, -y).
  const cv::Matx33d flipCamera(1, 0, 0, 0, -1, 0, 0, 0, 1);
  const cv::Matx33d pageAxes(1, 0, 0, 0, 0, -1, 0, -1, 0);
  // Both axis changes are mirrorings, so together they leave a proper rotation; applying just one
  // would mirror the page.
  cv::Matx33d re = flipCamera * r * pageAxes;
  // The page centre is the origin in both page frames, so the translation needs only the camera
  // flip.
  cv::Vec3d te = flipCamera * cv::Vec3d(tvec.at<double>(0), tvec.at<double>(1), tvec.at<double>(2));
  glm::mat4 pose(1.0f);
  // glm indexes by column first, OpenCV by row.
  for (int c = 0; c < 3; ++c)
    for (int rr = 0; rr < 3; ++rr) pose[c][rr] = static_cast<float>(re(rr, c));
  pose[3] = glm::vec4(static_cast<float>(te[0]), static_cast<float>(te[1]), static_cast<float>(te[2]), 1.0f);
  return pose;
}

}  // namespace bookar::tracking
