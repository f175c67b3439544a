#pragma once
// A book's tracker data: NAME.xml lists the targets (what a content author
// reads and edits), NAME.dat holds the features of every page (what the
// recognizer loads). Both are written by `bookar tracker build`.
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace bookar::tracking {

// Version 2: one descriptor per distinct page location, quantised keypoints,
// a JPEG reference and stored tracking points. Version 1 files are refused
// with the command that rebuilds them.
inline constexpr std::uint32_t kDatVersion = 2;
inline constexpr int kDescriptorBytes = 32;  // ORB
inline constexpr std::size_t kStoredFeatureBytes = 9 + kDescriptorBytes;  // a keypoint and its descriptor in the .dat

// One entry of the .xml file.
struct TargetInfo {
  std::string name;
  std::string id;
  std::string image;        // source page image, as written (relative to the .xml)
  double width = 0.21;      // physical width in metres
  double height = 0.297;    // physical height in metres
  int quality = -1;         // 0..100, -1 when not scored
};

struct TargetList {
  std::string name;         // data set name
  std::string datFile;      // the .dat beside the .xml
  std::vector<TargetInfo> targets;
};

// A page's keypoints are in reference-image pixels (see PageFeatures::reference).
// Stored quantised: x and y to 1/16 px, size to 1/4 px, angle to 360/65536.
struct PageKeypoint {
  float x = 0, y = 0;
  float size = 0, angle = 0;  // size in the pixels of its training view; degrees [0, 360)
  std::uint8_t view = 0;      // which synthetic view it was found in
};

struct PageFeatures {
  std::string name;
  cv::Mat reference;                 // grey, CV_8UC1: the page as the tracker sees it
  std::vector<PageKeypoint> keypoints;
  cv::Mat descriptors;               // keypoints.size() x 32, CV_8UC1
  // Points the template alignment follows, per level of the reference
  // pyramid (ReferencePyramid), in that level's pixels. Empty: found when
  // the page is loaded (and when it is written).
  std::vector<std::vector<cv::Point2f>> trackPoints;
};

struct TrackerData {
  TargetList list;
  std::vector<PageFeatures> pages;   // same order as list.targets
  std::string xmlPath;               // where it was read from
};

// Errors are plain text: "<file>: <what is wrong>".
bool WriteTargetList(const std::string& path, const TargetList& list, std::string* error);
bool ReadTargetList(const std::string& path, TargetList* list, std::string* error);
bool WriteFeatures(const std::string& path, const std::vector<PageFeatures>& pages,
                   std::string* error);
bool ReadFeatures(const std::string& path, std::vector<PageFeatures>* pages, std::string* error);

// The .dat's bytes; `name` is the file named in errors.
bool EncodeFeatures(const std::vector<PageFeatures>& pages, const std::string& name, std::string* out,
                    std::string* error);
// The same from the files' contents; `name` is the file named in errors.
bool ParseTargetList(const std::string& text, const std::string& name, TargetList* list, std::string* error);
bool ParseFeatures(const std::string& bytes, const std::string& name, std::vector<PageFeatures>* pages,
                   std::string* error);

// What the reader accepts from a file (the builder writes within these).
inline constexpr double kMinTargetSizeM = 0.001;   // printed width and height, metres
inline constexpr double kMaxTargetSizeM = 100;
inline constexpr int kMaxReferenceSide = 4096;     // reference image pixels
inline constexpr int kMaxKeypointSize = 16383;     // training-view pixels

// Reads NAME.xml and the .dat it names, and checks that both describe the
// same pages. Accepts the path of either file.
bool LoadTrackerData(const std::string& path, TrackerData* data, std::string* error);

// The .xml and .dat paths for a data set path given with or without extension.
std::string XmlPathFor(const std::string& path);
std::string DatPathFor(const std::string& path);

}  // namespace bookar::tracking
