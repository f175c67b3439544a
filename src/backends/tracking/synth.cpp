/*
 * Draws test pictures from a set of photos: book pages, backgrounds, camera disturbances and a
 * wandering view. ComposeBookPage sorts a page index into low-texture, lookalike or plain, and the
 * last two end in ComposePage, which fills a page from top to bottom. Pages seed their own
 * generators from the seed and the page or pair number, so a page can be made alone and in
 * whatever order. Backgrounds, nuisances and hands draw from a generator the caller passes in, so
 * they depend on what was drawn from it before.
 */
#include "backends/tracking/synth.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace bookar::tracking {

namespace fs = std::filesystem;

namespace {

const char* const kWords[] = {
    "light", "water", "planet", "orbit", "magnet", "energy", "crystal", "shadow", "volcano", "cloud",
    "rain", "sound", "wave", "colour", "prism", "lens", "gravity", "moon", "comet", "star", "earth",
    "salt", "sugar", "acid", "bubble", "mirror", "spark", "circuit", "seed", "root", "leaf", "ocean",
    "river", "mountain", "ice", "steam", "heat", "cold", "spin", "push", "pull", "float", "sink", "mix",
    "measure", "observe", "predict", "test", "result", "why", "how", "look", "try", "again"};

// Both ends are included, so an index into a list runs to its size minus one. lo must not be above
// hi.
int Uniform(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
double UniformD(std::mt19937& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

// The box must lie inside the page, because it is used as a view into the page's pixels.
void PastePhoto(cv::Mat& page, const cv::Mat& photo, cv::Rect box, std::mt19937& rng) {
  // A random crop with the box's aspect, at least half the photo.
  double aspect = static_cast<double>(box.width) / box.height;
  double f = UniformD(rng, 0.55, 1.0);
  // The width leads and the height follows from the box's aspect; if that is too tall, the height
  // leads instead. With a 1600x1200 photo, f = 0.75 and a square box, 1200x1200 exceeds the 900
  // rows allowed, so the crop becomes 900x900.
  int cw = static_cast<int>(photo.cols * f), ch = static_cast<int>(cw / aspect);
  if (ch > photo.rows * f) ch = static_cast<int>(photo.rows * f), cw = static_cast<int>(ch * aspect);
  cw = std::max(8, std::min(cw, photo.cols));
  ch = std::max(8, std::min(ch, photo.rows));
  int x = Uniform(rng, 0, photo.cols - cw), y = Uniform(rng, 0, photo.rows - ch);
  cv::Mat crop = photo(cv::Rect(x, y, cw, ch)), fitted;
  // The colour result has another pixel type, so crop gets a new buffer here and the caller's
  // photo stays as it was.
  if (photo.channels() == 1) cv::cvtColor(crop, crop, cv::COLOR_GRAY2BGR);
  cv::resize(crop, fitted, box.size(), 0, 0, cv::INTER_AREA);
  if (Uniform(rng, 0, 1)) cv::flip(fitted, fitted, 1);
  fitted.copyTo(page(box));
  cv::rectangle(page, box, cv::Scalar(40, 40, 40), 3);
}

}  // namespace

// Keeps the order of the given paths and sorts within a folder, which is read one level deep. A
// file named directly is taken whatever its extension; a path that is neither file nor folder adds
// nothing.
std::vector<std::string> CollectImages(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  auto isImage = [](const fs::path& p) {
    std::string e = p.extension().string();
    // The lambda takes unsigned char because std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
    return e == ".png" || e == ".jpg" || e == ".jpeg" || e == ".bmp" || e == ".tif" || e == ".tiff";
  };
  for (auto& p : paths) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      std::vector<std::string> dir;
      for (auto& e : fs::directory_iterator(p, ec))
        if (e.is_regular_file() && isImage(e.path())) dir.push_back(e.path().string());
      // Directory iteration has no set order and pages pick photos by position, so without the
      // sort the same folder could give different pages.
      std::sort(dir.begin(), dir.end());
      out.insert(out.end(), dir.begin(), dir.end());
    } else if (fs::is_regular_file(p, ec)) {
      out.push_back(p);
    }
  }
  return out;
}

namespace {

// The photo seen from a little aside, in other light, a touch softer: a
// second photo of the same scene.
cv::Mat SceneVariant(const cv::Mat& photo, std::mt19937& rng) {
  const float w = static_cast<float>(photo.cols), h = static_cast<float>(photo.rows);
  std::array<cv::Point2f, 4> from{cv::Point2f(0, 0), {w, 0}, {w, h}, {0, h}}, to = from;
  // A corner moves by at most 6% of a side, less than the 8% margin cut off at the end.
  for (auto& p : to) p += cv::Point2f(static_cast<float>(UniformD(rng, -0.06, 0.06) * w),
                                      static_cast<float>(UniformD(rng, -0.06, 0.06) * h));
  cv::Mat out;
  cv::warpPerspective(photo, out, cv::getPerspectiveTransform(from.data(), to.data()), photo.size(),
                      cv::INTER_LINEAR, cv::BORDER_REFLECT);
  out.convertTo(out, -1, UniformD(rng, 0.75, 1.2), UniformD(rng, -25, 25));
  cv::GaussianBlur(out, out, cv::Size(0, 0), UniformD(rng, 0.5, 1.2));
  // Keep the middle, where the warp left no reflected border.
  const cv::Rect inner(static_cast<int>(0.08 * w), static_cast<int>(0.08 * h), static_cast<int>(0.84 * w),
                       static_cast<int>(0.84 * h));
  // A 1000x800 photo gives an 840x672 result taken from (80, 64). The clone lets the larger warped
  // picture be freed.
  return out(inner).clone();
}

// A crop of about half to two-thirds of the photo.
cv::Mat CropOf(const cv::Mat& photo, std::mt19937& rng) {
  // The factor applies to both sides, so the crop holds about a quarter to a half of the photo's
  // area.
  const double f = UniformD(rng, 0.5, 0.7);
  const int cw = static_cast<int>(photo.cols * f), ch = static_cast<int>(photo.rows * f);
  return photo(cv::Rect(Uniform(rng, 0, photo.cols - cw), Uniform(rng, 0, photo.rows - ch), cw, ch)).clone();
}

cv::Mat LowTexturePageImage(int index, unsigned seed, cv::Size size) {
  // Unsigned arithmetic wraps in a defined way. The last term differs from the one in ComposePage,
  // so the same seed and index start another random sequence there.
  std::mt19937 rng(seed * 1000003u + static_cast<unsigned>(index) * 7919u + 5);
  cv::Mat page(size, CV_8UC3, cv::Scalar(UniformD(rng, 225, 250), UniformD(rng, 230, 252), UniformD(rng, 235, 255)));
  const int w = size.width, h = size.height, m = w / 12;
  for (int k = 0; k < 3; ++k) {
    cv::Scalar c(Uniform(rng, 60, 220), Uniform(rng, 60, 220), Uniform(rng, 60, 220));
    // On an 840x1188 page m is 70, so centres lie at x 140 to 700 and y 237 to 978. A large shape
    // can still pass the page's edge, where OpenCV clips it.
    cv::Point p(Uniform(rng, 2 * m, w - 2 * m), Uniform(rng, h / 5, h - 3 * m));
    const int r = Uniform(rng, w / 10, w / 5);
    if (k % 2) cv::circle(page, p, r, c, cv::FILLED, cv::LINE_AA);
    else cv::rectangle(page, cv::Rect(p.x - r, p.y - r / 2, 2 * r, r), c, cv::FILLED);
  }
  const std::string word = kWords[Uniform(rng, 0, std::size(kWords) - 1)];
  cv::putText(page, word, cv::Point(m, h / 8), cv::FONT_HERSHEY_DUPLEX, w / 300.0, cv::Scalar(50, 50, 50),
              std::max(2, w / 200), cv::LINE_AA);
  cv::putText(page, std::to_string(index + 1), cv::Point(w / 2 - m / 3, h - m / 2), cv::FONT_HERSHEY_DUPLEX,
              w / 700.0, cv::Scalar(60, 60, 60), 2, cv::LINE_AA);
  return page;
}

}  // namespace

// The first page of a pair and the pages after the pairs get an empty string. The kinds alternate:
// with two pairs, index 1 is a crop, index 3 a scene, and index 4 onwards has none.
const char* LookalikeKind(int index, const BookStyle& style) {
  if (index % 2 == 0 || index / 2 >= style.lookalikePairs) return "";
  return (index / 2) % 2 ? "scene" : "crop";
}

// Testing for more than zero first keeps the remainder from dividing by zero. The count starts at
// the front of the book: with every 5th page and three pairs, index 4 falls among the pairs and is
// passed over, so index 9 is the first.
bool LowTexturePage(int index, const BookStyle& style) {
  return style.lowTextureEvery > 0 && (index + 1) % style.lowTextureEvery == 0 && index >= 2 * style.lookalikePairs;
}

// LowTexturePage is false within the pairs, so testing it first takes no page from them. Without
// photos there is nothing to share, and such a page is composed as a plain one.
cv::Mat ComposeBookPage(const std::vector<cv::Mat>& photos, int index, unsigned seed, const BookStyle& style,
                        cv::Size size) {
  if (LowTexturePage(index, style)) return LowTexturePageImage(index, seed, size);
  if (photos.empty() || index >= 2 * style.lookalikePairs) return ComposePage(photos, index, seed, size);
  // A pair: both pages show one photo whole (a one-photo list), the second
  // a crop of it or another photo of its scene.
  const int pair = index / 2;
  const cv::Mat& photo = photos[pair % photos.size()];
  // Seeded by the pair and apart from the layout's sequence, so changes to the layout code leave
  // the shared picture's variant alone.
  std::mt19937 rng(seed * 69069u + static_cast<unsigned>(pair) * 104729u + 3);
  cv::Mat shown = photo;
  // Compared as a std::string, since == on two char pointers would compare addresses.
  if (index % 2) shown = std::string(LookalikeKind(index, style)) == "crop" ? CropOf(photo, rng) : SceneVariant(photo, rng);
  // The index still seeds the layout, so the two pages of a pair have their own title, text,
  // drawing and number around the shared picture.
  return ComposePage({shown}, index, seed, size);
}

// top is the next free row and moves down past the photos and the drawing to the text. The random
// draws come from one sequence, so a draw added, removed or moved changes what is drawn after it.
cv::Mat ComposePage(const std::vector<cv::Mat>& photos, int index, unsigned seed, cv::Size size) {
  std::mt19937 rng(seed * 1000003u + static_cast<unsigned>(index) * 7919u + 1);
  cv::Scalar paper(UniformD(rng, 225, 250), UniformD(rng, 230, 252), UniformD(rng, 235, 255));
  cv::Mat page(size, CV_8UC3, paper);
  int w = size.width, h = size.height, m = w / 16;
  // Title band.
  cv::Scalar band(Uniform(rng, 30, 200), Uniform(rng, 30, 200), Uniform(rng, 30, 200));
  cv::rectangle(page, cv::Rect(0, 0, w, h / 9), band, cv::FILLED);
  std::string title = std::string(kWords[Uniform(rng, 0, std::size(kWords) - 1)]) + " and " +
                      kWords[Uniform(rng, 0, std::size(kWords) - 1)];
  title[0] = static_cast<char>(std::toupper(title[0]));
  cv::putText(page, title, cv::Point(m, h / 9 - h / 36), cv::FONT_HERSHEY_DUPLEX, w / 420.0,
              cv::Scalar(255, 255, 255), std::max(2, w / 280), cv::LINE_AA);
  // One big photo, or two side by side, then text.
  int top = h / 9 + m;
  if (!photos.empty()) {
    // Photos in turn, so pages share a photo only once every photo is used.
    const int np = static_cast<int>(photos.size());
    // Two photos are set aside per index, wrapping round: with five photos, index 0 has 0 and 1,
    // index 1 has 2 and 3, index 2 has 4 and 0.
    const cv::Mat& a = photos[(2 * index) % np];
    if (Uniform(rng, 0, 2) > 0 || np == 1) {  // one photo is shown once
      cv::Rect box(m, top, w - 2 * m, static_cast<int>(h * UniformD(rng, 0.3, 0.42)));
      PastePhoto(page, a, box, rng);
      top = box.br().y + m;
    } else {
      const cv::Mat& b = photos[(2 * index + 1) % np];
      int bw = (w - 3 * m) / 2, bh = static_cast<int>(h * UniformD(rng, 0.22, 0.32));
      PastePhoto(page, a, cv::Rect(m, top, bw, bh), rng);
      PastePhoto(page, b, cv::Rect(2 * m + bw, top + Uniform(rng, 0, m), bw, bh), rng);
      // The right photo may hang up to one margin lower, so two margins are added to keep at least
      // one free below it.
      top += bh + 2 * m;
    }
  }
  // A drawing of the page's own: shapes no other page has.
  {
    // Keeps a sixth of the page for text and three margins for the foot. Below the tallest single
    // photo on an 840x1188 page top is 734, which leaves 1188 - 156 - 734 - 198 = 100 rows; at m
    // (52) or less the drawing is left out.
    int dh = std::min(h / 5, h - 3 * m - top - h / 6);
    if (dh > m) {
      cv::Rect box(m, top, w - 2 * m, dh);
      cv::rectangle(page, box, cv::Scalar(UniformD(rng, 200, 245), UniformD(rng, 200, 245), UniformD(rng, 200, 245)),
                    cv::FILLED);
      // A view, not a copy: shapes use coordinates from the box's corner, land in the page's
      // pixels and are clipped at the box's edge.
      cv::Mat panel = page(box);
      for (int k = 0; k < 14; ++k) {
        cv::Scalar c(Uniform(rng, 0, 255), Uniform(rng, 0, 255), Uniform(rng, 0, 255));
        cv::Point p(Uniform(rng, 0, box.width), Uniform(rng, 0, box.height));
        int r = Uniform(rng, box.height / 12, box.height / 4);
        switch (Uniform(rng, 0, 3)) {
          case 0: cv::circle(panel, p, r, c, cv::FILLED, cv::LINE_AA); break;
          case 1: cv::rectangle(panel, cv::Rect(p.x - r, p.y - r / 2, 2 * r, r), c, cv::FILLED); break;
          case 2: {
            std::vector<cv::Point> tri{p, p + cv::Point(r, Uniform(rng, -r, r)), p + cv::Point(Uniform(rng, -r, r), r)};
            cv::fillConvexPoly(panel, tri, c, cv::LINE_AA);
            break;
          }
          default:
            cv::line(panel, p, p + cv::Point(Uniform(rng, -2 * r, 2 * r), Uniform(rng, -2 * r, 2 * r)), c,
                     Uniform(rng, 2, 8), cv::LINE_AA);
        }
      }
      top += dh + m;
    }
  }
  double font = w / 1100.0;
  int lineH = static_cast<int>(34 * font) + 8;
  for (int y = top + lineH; y < h - 3 * m; y += lineH) {
    int x = m;
    if (Uniform(rng, 0, 9) == 0) {  // a paragraph break now and then
      // The loop adds its own step too, so a break moves the baseline by about a line and a half:
      // 16 + 33 pixels at a width of 840.
      y += lineH / 2;
      continue;
    }
    while (true) {
      std::string word = kWords[Uniform(rng, 0, std::size(kWords) - 1)];
      int base = 0;
      cv::Size ts = cv::getTextSize(word, cv::FONT_HERSHEY_SIMPLEX, font, 2, &base);
      // The word that does not fit is dropped and ends the line.
      if (x + ts.width > w - m) break;
      cv::putText(page, word, cv::Point(x, y), cv::FONT_HERSHEY_SIMPLEX, font, cv::Scalar(30, 30, 30), 2,
                  cv::LINE_AA);
      x += ts.width + static_cast<int>(14 * font) + 4;
    }
  }
  // A coloured mark and the page number make corners differ between pages.
  cv::Scalar mark(Uniform(rng, 0, 255), Uniform(rng, 0, 255), Uniform(rng, 0, 255));
  // The highest, largest mark reaches up to h - 3 * m, where the text baselines stop, and the
  // lowest just touches the bottom edge.
  cv::Point c(Uniform(rng, m, w - m), h - m - Uniform(rng, 0, m));
  cv::circle(page, c, m / 2 + Uniform(rng, 0, m / 2), mark, cv::FILLED, cv::LINE_AA);
  cv::putText(page, std::to_string(index + 1), cv::Point(w / 2 - m / 3, h - m / 2), cv::FONT_HERSHEY_DUPLEX,
              w / 700.0, cv::Scalar(60, 60, 60), 2, cv::LINE_AA);
  return page;
}

cv::Mat MakeBackground(const std::vector<cv::Mat>& photos, cv::Size frame, std::mt19937& rng) {
  cv::Mat out;
  if (photos.empty()) {
    cv::Mat small(frame.height / 8 + 1, frame.width / 8 + 1, CV_8UC3);
    // cv::randu uses OpenCV's own generator, so the state of rng does not settle this texture;
    // cv::setRNGSeed does.
    cv::randu(small, cv::Scalar::all(40), cv::Scalar::all(200));
    cv::resize(small, out, frame, 0, 0, cv::INTER_CUBIC);
    cv::GaussianBlur(out, out, cv::Size(0, 0), 2);
    return out;
  }
  const cv::Mat& p = photos[Uniform(rng, 0, static_cast<int>(photos.size()) - 1)];
  double f = UniformD(rng, 0.5, 1.0);
  // The crop takes the frame's aspect, so that the photo is not stretched. For a 640x480 frame, a
  // 1600x600 photo and f = 0.75, the 1200x900 crop is too tall and becomes 800x600.
  int cw = std::max(16, static_cast<int>(p.cols * f)), ch = std::max(16, cw * frame.height / frame.width);
  if (ch > p.rows) ch = p.rows, cw = std::max(16, ch * frame.width / frame.height);
  cw = std::min(cw, p.cols);
  int x = Uniform(rng, 0, p.cols - cw), y = Uniform(rng, 0, p.rows - ch);
  cv::resize(p(cv::Rect(x, y, cw, ch)), out, frame, 0, 0, cv::INTER_LINEAR);
  if (out.channels() == 1) cv::cvtColor(out, out, cv::COLOR_GRAY2BGR);
  return out;
}

// Noise and lighting vary on each call, blur comes in about one call of three and a cover in one
// of four. The cover's kind keeps its default, a hand.
Nuisance RandomNuisance(std::mt19937& rng) {
  Nuisance n;
  if (Uniform(rng, 0, 2) == 0) {
    n.blurLength = UniformD(rng, 1, 6);
    n.blurAngleDeg = UniformD(rng, 0, 180);
  }
  n.noiseSigma = UniformD(rng, 1, 6);
  n.gain = UniformD(rng, 0.55, 1.25);
  n.bias = UniformD(rng, -20, 20);
  n.gradient = UniformD(rng, 0, 0.4);
  if (Uniform(rng, 0, 3) == 0) n.occlusion = UniformD(rng, 0.05, 0.25);
  return n;
}

// Builds the hand on two axes, inward to the page's centre and across it. The parts go on the
// frame and on a mask, and the result is counted from the mask, so it can differ from the share
// asked for. The corners must go round the page in order, as neighbours are taken as a side.
double DrawHand(cv::Mat& frame, const std::array<cv::Point2f, 4>& corners, double share, std::mt19937& rng) {
  const cv::Point2f centre = (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f;
  const double area = std::abs(cv::contourArea(std::vector<cv::Point2f>(corners.begin(), corners.end())));
  const int side = Uniform(rng, 0, 3);
  const cv::Point2f a = corners[side], b = corners[(side + 1) % 4];
  // The arm comes from beyond the page's edge towards a point inside it.
  const cv::Point2f edge = a + (b - a) * static_cast<float>(UniformD(rng, 0.2, 0.8));
  cv::Point2f inward = centre - edge;
  // The floor of 1 avoids a division by zero when the centre lies on the edge point.
  const float len = std::max(1.f, std::sqrt(inward.dot(inward)));
  inward *= 1.f / len;
  const cv::Point2f across(-inward.y, inward.x);
  // Sizes from the share: the palm and fingers make about half the cover,
  // the forearm the rest.
  const double unit = 1.35 * std::sqrt(std::max(0.0, share) * area);
  // A share of 0.2 of a 100000-pixel page gives a unit of about 191 and a palm of about 80 pixels.
  // The hand stops between half-way to the centre and a little past it.
  const float palm = static_cast<float>(0.42 * unit), reach = static_cast<float>(UniformD(rng, 0.5, 1.1)) * len;
  const cv::Point2f hand = edge + inward * reach, wrist = hand - inward * (0.4f * palm);
  const cv::Scalar skin(UniformD(rng, 80, 150), UniformD(rng, 110, 170), UniformD(rng, 160, 235));
  const cv::Scalar shade = skin * 0.8;
  // Drawn on the frame and on a mask, which says how much of the page it covers.
  cv::Mat mask(frame.size(), CV_8UC1, cv::Scalar(0));
  auto thick = [&](cv::Point2f p, cv::Point2f q, float width, const cv::Scalar& c) {
    for (cv::Mat* m : {&frame, &mask}) {
      const cv::Scalar colour = m == &mask ? cv::Scalar(255) : c;
      cv::line(*m, p, q, colour, std::max(2, static_cast<int>(width)), cv::LINE_AA);
      cv::circle(*m, q, std::max(1, static_cast<int>(width / 2)), colour, cv::FILLED, cv::LINE_AA);
    }
  };
  // Forearm from well outside the page to the wrist, a little wider at the elbow.
  const cv::Point2f elbow = edge - inward * (2.f * len);
  std::vector<cv::Point> arm;
  for (auto p : {elbow + across * palm * 0.75f, wrist + across * palm * 0.5f, wrist - across * palm * 0.5f,
                 elbow - across * palm * 0.75f})
    arm.push_back(cv::Point(cvRound(p.x), cvRound(p.y)));
  const cv::RotatedRect palmShape(hand, cv::Size2f(1.3f * palm, 1.1f * palm),
                                  static_cast<float>(std::atan2(inward.y, inward.x) * 180 / CV_PI));
  // Half the time the forearm is in a striped sleeve: clothes have edges
  // of their own, which spoil a correlation more than bare skin does.
  cv::Mat armMask(frame.size(), CV_8UC1, cv::Scalar(0));
  // The smoothed rim holds values between 0 and 255; copyTo and setTo treat a non-zero mask value
  // as set, so the rim is painted in full.
  cv::fillConvexPoly(armMask, arm, cv::Scalar(255), cv::LINE_AA);
  if (Uniform(rng, 0, 1)) {
    cv::Mat sleeve(frame.size(), frame.type(), cv::Scalar(Uniform(rng, 0, 255), Uniform(rng, 0, 255), Uniform(rng, 0, 255)));
    const cv::Scalar stripe(Uniform(rng, 0, 255), Uniform(rng, 0, 255), Uniform(rng, 0, 255));
    const float period = std::max(4.f, palm * static_cast<float>(UniformD(rng, 0.15, 0.4)));
    // The arm runs from 2 * len behind the edge point to about 1.1 * len in front of it, so
    // stripes from -span to span cover it.
    const float span = 3.f * len + 2 * palm;
    for (float t = -span; t < span; t += period) {
      const cv::Point2f at = edge + inward * t;
      cv::line(sleeve, at - across * span, at + across * span, stripe, std::max(1, cvRound(period / 2.5f)), cv::LINE_AA);
    }
    sleeve.copyTo(frame, armMask);
  } else {
    frame.setTo(shade, armMask);
  }
  mask.setTo(255, armMask);
  for (cv::Mat* m : {&frame, &mask}) cv::ellipse(*m, palmShape, m == &mask ? cv::Scalar(255) : skin, cv::FILLED, cv::LINE_AA);
  // Four fingers, curled a little at random, and a thumb to one side.
  const float spread = static_cast<float>(UniformD(rng, -0.3, 0.3));
  for (int f = 0; f < 4; ++f) {
    // The four offsets are -0.42, -0.14, 0.14 and 0.42 of the palm, and the directions fan out
    // with them.
    const float off = (f - 1.5f) * 0.28f * palm;
    const cv::Point2f dir = inward + across * (spread + (f - 1.5f) * 0.08f);
    const cv::Point2f base = hand + inward * (0.45f * palm) + across * off;
    thick(base, base + dir * static_cast<float>(palm * UniformD(rng, 0.55, 0.95)), 0.24f * palm, skin);
  }
  const float thumbSide = Uniform(rng, 0, 1) ? 1.f : -1.f;
  const cv::Point2f tb = hand + across * (thumbSide * 0.5f * palm);
  thick(tb, tb + (across * thumbSide + inward * 0.6f) * (0.6f * palm), 0.26f * palm, shade);
  // This mask ends at the frame, so parts of the page out of the picture count neither as page nor
  // as covered.
  cv::Mat page(frame.size(), CV_8UC1, cv::Scalar(0));
  std::vector<cv::Point> quad;
  for (auto& c : corners) quad.push_back(cv::Point(cvRound(c.x), cvRound(c.y)));
  cv::fillConvexPoly(page, quad, cv::Scalar(255));
  const int inPage = cv::countNonZero(page);
  return inPage ? static_cast<double>(cv::countNonZero(mask & page)) / inPage : 0;
}

// The order matters: the cover is drawn first so that it is blurred and lit with the page, and
// noise comes last so that the blur does not smooth it.
void ApplyNuisance(cv::Mat& frame, const Nuisance& n, const std::array<cv::Point2f, 4>& corners,
                   std::mt19937& rng) {
  if (n.occlusion > 0 && n.hand) {
    DrawHand(frame, corners, n.occlusion, rng);
  } else if (n.occlusion > 0) {
    // A round blob reaching in from one side of the page.
    cv::Point2f centre = (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f;
    double area = std::abs(cv::contourArea(std::vector<cv::Point2f>(corners.begin(), corners.end())));
    int side = Uniform(rng, 0, 3);
    cv::Point2f edge = (corners[side] + corners[(side + 1) % 4]) * 0.5f;
    cv::Point2f at = edge + (centre - edge) * static_cast<float>(UniformD(rng, 0.1, 0.5));
    // Half-axes of 1.4 r and 0.7 r give about the area of a circle of radius r. For a share of 0.1
    // of 100000 pixels r is 56.4 and the axes are 78 and 39.
    double r = std::sqrt(n.occlusion * area / CV_PI);
    cv::Scalar skin(UniformD(rng, 90, 150), UniformD(rng, 120, 170), UniformD(rng, 170, 230));
    cv::ellipse(frame, at, cv::Size(static_cast<int>(r * 1.4), static_cast<int>(r * 0.7)), UniformD(rng, 0, 180), 0,
                360, skin, cv::FILLED, cv::LINE_AA);
  }
  if (n.blurLength >= 1) {
    // Setting the lowest bit makes the size odd, which gives the kernel a middle pixel: a length
    // of 4.2 gives 5, and 5.5 gives 7.
    int k = static_cast<int>(std::ceil(n.blurLength)) | 1;
    cv::Mat kernel = cv::Mat::zeros(k, k, CV_32F);
    double a = n.blurAngleDeg * CV_PI / 180;
    cv::Point2d c(k / 2.0, k / 2.0), d(std::cos(a) * n.blurLength / 2, std::sin(a) * n.blurLength / 2);
    cv::line(kernel, c - d, c + d, cv::Scalar(1.0), 1, cv::LINE_AA);
    // Weights that add up to 1 keep the frame's brightness.
    kernel /= std::max(1e-6, cv::sum(kernel)[0]);
    cv::filter2D(frame, frame, -1, kernel);
  }
  cv::Mat f;
  // Floats hold values beyond the pixel range until the end: 230 * 1.25 + 20 = 307.5 under a ramp
  // of 0.7 is 215, where clipping at 255 first would give 178.
  frame.convertTo(f, CV_32F, n.gain, n.bias);
  if (n.gradient > 0) {
    cv::Mat ramp(frame.size(), CV_32F);
    double a = UniformD(rng, 0, 2 * CV_PI);
    // The ramp is 1 - gradient / 2 in the middle. With a gradient of 0.4 and an angle of 0 it
    // falls from 0.9 at the left to about 0.7 at the right.
    for (int y = 0; y < ramp.rows; ++y)
      for (int x = 0; x < ramp.cols; ++x)
        ramp.at<float>(y, x) = static_cast<float>(
            1 - n.gradient * (0.5 + 0.5 * ((x / double(ramp.cols) - 0.5) * std::cos(a) +
                                           (y / double(ramp.rows) - 0.5) * std::sin(a))));
    if (f.channels() == 3) cv::cvtColor(ramp, ramp, cv::COLOR_GRAY2BGR);
    f = f.mul(ramp);
  }
  if (n.noiseSigma > 0) {
    cv::Mat noise(f.size(), f.type());
    // This too draws from OpenCV's generator and not from rng.
    cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(n.noiseSigma));
    f += noise;
  }
  f.convertTo(frame, frame.type());
}

ViewParams HandHeldView(double t, unsigned seed, double baseTilt, double baseWidth) {
  // Sums of slow sines with seed-dependent phases: smooth, never repeating quickly.
  double ph = seed * 1.618;
  // The weights add up to 1, so the result stays within -1 and 1 and the factors below are the
  // largest swings. A different k shifts the phase, so that the movements do not run in step.
  auto wob = [&](double f1, double f2, double k) {
    return std::sin(f1 * t + ph * k) * 0.7 + std::sin(f2 * t + ph * k * 1.7) * 0.3;
  };
  ViewParams v;
  // The default tilt of 20 sways between 8 and 32 degrees; a small base tilt is held at zero.
  v.tiltDeg = std::max(0.0, baseTilt + 12 * wob(0.9, 2.3, 1));
  v.tiltDirectionDeg = 180 + 120 * wob(0.35, 0.8, 2);
  v.rollDeg = 8 * wob(0.6, 1.9, 3);
  v.widthFraction = baseWidth * (1 + 0.15 * wob(0.5, 1.3, 4));
  v.centre = {0.5 + 0.06 * wob(1.1, 2.9, 5), 0.5 + 0.06 * wob(0.8, 3.1, 6)};
  return v;
}

}  // namespace bookar::tracking
