#pragma once
// Synthetic pictures for building test books and for the evaluation: book-like
// pages composed from photos, cluttered backgrounds, camera nuisances, and a
// hand-held camera path over a page.
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "backends/tracking/geometry.h"

namespace bookar::tracking {

// A portrait page (BGR) with a title band, one or two photos, lines of text
// and a page number. Deterministic in (photos, index, seed).
cv::Mat ComposePage(const std::vector<cv::Mat>& photos, int index, unsigned seed, cv::Size size = {840, 1188});

// Test books closer to what people make: pairs of pages that share a
// picture (the second shows a crop of the first's photo, or another photo of
// the same scene: the photo seen from a little aside, in other light), and
// low-texture pages (a few words and flat shapes on plain paper).
struct BookStyle {
  int lookalikePairs = 0;  // pairs among the first pages: page 2k+1 looks like page 2k
  int lowTextureEvery = 0;  // every Nth page after the pairs has little texture
};
// Page `index` of such a book; deterministic in (photos, index, seed, style).
cv::Mat ComposeBookPage(const std::vector<cv::Mat>& photos, int index, unsigned seed, const BookStyle& style,
                        cv::Size size = {840, 1188});
// "crop", "scene" or "" for page `index` of a book with that style.
const char* LookalikeKind(int index, const BookStyle& style);
bool LowTexturePage(int index, const BookStyle& style);

// Pictures found under the given files and folders (sorted, images only).
std::vector<std::string> CollectImages(const std::vector<std::string>& paths);

// A frame-sized background: a random part of one of the photos, or, with no
// photos, a blurred random texture.
cv::Mat MakeBackground(const std::vector<cv::Mat>& photos, cv::Size frame, std::mt19937& rng);

struct Nuisance {
  double blurLength = 0;      // motion blur, pixels
  double blurAngleDeg = 0;
  double noiseSigma = 0;      // grey levels
  double gain = 1, bias = 0;  // lighting
  double gradient = 0;        // lighting falloff across the frame, 0..1
  double occlusion = 0;       // share of the page covered, 0..1
  bool hand = true;           // the cover is a hand and arm reaching in; else a round blob
};
Nuisance RandomNuisance(std::mt19937& rng);

// Applies the nuisances to a rendered frame; occlusion covers part of the
// page inside `corners`.
void ApplyNuisance(cv::Mat& frame, const Nuisance& n, const std::array<cv::Point2f, 4>& corners,
                   std::mt19937& rng);

// A hand and forearm reaching in over the page from one of its sides, in
// skin colour with some shading, covering about `share` of the page.
// Returns the share of the page it covers (within the frame).
double DrawHand(cv::Mat& frame, const std::array<cv::Point2f, 4>& corners, double share, std::mt19937& rng);

// A slowly wandering hand-held view of a page at time t seconds.
ViewParams HandHeldView(double t, unsigned seed, double baseTilt = 20, double baseWidth = 0.55);

}  // namespace bookar::tracking
