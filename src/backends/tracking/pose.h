#pragma once
// Camera model and the 6-DoF page pose in the engine's conventions (see
// platform/ar_tracking.h): camera at the origin looking along +z with +y up;
// page origin at its centre, +x right, +y out of the printed side, +z towards
// the top edge; metres.
#include <string>

#include <glm/mat4x4.hpp>
#include <opencv2/core.hpp>

namespace bookar::tracking {

struct CameraModel {
  cv::Matx33d k = cv::Matx33d::eye();
  cv::Mat distortion;  // empty: none
  cv::Size size;       // the frame size k belongs to
};

CameraModel CameraFromFov(cv::Size frame, double horizontalFovDeg);

// Reads a calibration in OpenCV's YAML/XML storage: camera_matrix (or
// cameraMatrix), optional distortion_coefficients (or dist_coeffs /
// distCoeffs), image_width and image_height (without them the model is
// taken to fit any frame of the same aspect at the principal point's double).
bool LoadCalibration(const std::string& path, CameraModel* model, std::string* error);

// The same camera at another frame size (a scaled image of the same view).
CameraModel ScaleCamera(const CameraModel& model, cv::Size frame);

// Pose of a page of physical size widthM x heightM whose reference image
// (refSize pixels) maps into the frame through h.
glm::mat4 PoseFromHomography(const cv::Matx33d& h, cv::Size refSize, double widthM, double heightM,
                             const CameraModel& camera);

}  // namespace bookar::tracking
