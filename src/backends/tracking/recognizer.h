#pragma once
// Recognition of a page in one frame: ORB features of the frame, the nearest
// page descriptors from the index, votes for candidate pages, a RANSAC
// homography per candidate with inlier and geometry checks, then template
// alignment and a correlation check before a page is accepted.
#include <functional>
#include <memory>

#include <opencv2/core.hpp>

#include "backends/tracking/align.h"
#include "backends/tracking/features.h"
#include "backends/tracking/lookalike.h"
#include "backends/tracking/page_database.h"

namespace bookar::tracking {

struct Detection {
  int page = -1;
  cv::Matx33d h = cv::Matx33d::eye();  // reference pixels -> frame pixels
  int inliers = 0;
  double ncc = 0;
  double support = 0;  // share of the page's textured cells that agree with the frame
};

// What happened to each candidate page, for the evaluation and debugging.
struct CandidateTrace {
  int page = -1;
  float votes = 0;
  cv::Point2f centre;  // where the votes put the page's centre, in frame pixels
  int matches = 0, inliers = 0;
  double ncc = 0;
  int evidence = 0;      // frame area its agreeing cells cover, in PageEvidence::confirmed pixels
  double support = 0;
  int shared = 0;        // of its evidence, what the best passed page's confirms too
  double cellNcc = 0;    // PageEvidence::robustNcc
  int textured = 0;      // PageEvidence::textured
  double spread = 0;     // share of the page under the inliers' or the agreeing cells' hull
  const char* outcome = "";
  bool rival = false;    // tried as a runner-up or look-alike of a page that passed
  // Milliseconds of its try: matching and homography, alignment, evidence.
  double matchMs = 0, alignMs = 0, evidenceMs = 0;
};
// Where a detection's time went, in milliseconds.
struct DetectionTimes {
  double features = 0, votes = 0;
  double tries = 0;   // the candidates, until one passes
  double rivals = 0;  // its runner-ups and look-alikes, and the decision
  double looks = 0;   // the second looks (a small page, a steep view)
};
struct DetectionTrace {
  int features = 0;
  std::vector<float> votes;  // every page's weight of agreeing votes
  std::vector<CandidateTrace> candidates;
  std::string verdict;  // why no page was reported although one passed, or empty
  DetectionTimes ms;
};

struct DetectionSettings {
  // Descriptors checked per query in the index of all pages: one per
  // descriptorsPerCheck in the index, within [checks, maxChecks].
  int checks = 160;
  int descriptorsPerCheck = 6000;
  int maxChecks = 1024;
  int pageChecks = 64;        // ... in the index of one candidate page
  double pageRatio = 0.9;     // nearest against the next elsewhere on the page
  int maxDistance = 64;       // of a usable match, in bits
  int voteDistance = 64;      // of a match that votes for a page
  int votesPerQuery = 3;      // nearest pages a frame descriptor votes for
  // Votes agree when their centres are within voteCentre pixels times the
  // scale (at least voteCentreMin), their rotations within voteRotation
  // degrees and their log scales within voteLogScale.
  float voteCentre = 30, voteCentreMin = 20, voteRotation = 30, voteLogScale = 0.35f;
  int maxCandidates = 6;      // pages matched closely and tried with RANSAC
  // ... and when none of those passes, this many more by their votes: a hand
  // over the page leaves its votes under a few other pages' (7th to 12th
  // among 100 pages in a third of the views a hand made it miss).
  int moreCandidates = 6;
  int rivalCandidates = 4;    // of those, the best-voted, tried as rivals of a page that passed
  // Among many pages the right one is more often outranked by look-alikes:
  // every pagesPerWidening pages add a candidate (at most 4 more) and every
  // second of those a page a descriptor votes for (at most 2 more).
  int pagesPerWidening = 250;
  float minVotes = 1.5f;      // weight of agreeing votes a candidate needs
  int minInliers = 10;
  double minInlierRatio = 0.05;
  double minNcc = 0.7;         // band-passed correlation of the aligned page
  // ... over at least this many textured cells, with the inliers or the
  // agreeing cells spread over minWholeSpread of the page: the flow fits a
  // page's flat paper to any smooth patch of a frame without a page, and
  // correlations of 0.77 and 0.8 over one textured cell or none passed.
  int minWholeCells = 6;
  double minWholeSpread = 0.2;
  // A page partly covered (a hand, an arm) passes on its cells instead: at
  // least minCells textured cells, minSupport of them agreeing, the best
  // two-thirds correlating by coveredCellNcc on average, and the inliers or
  // (see cellSpreadInliers) the agreeing cells spread over minSpread of the page (their hull), so
  // that a region a wrong page shares with the right one is not enough; and
  // only with coveredInliers inliers and a whole correlation of coveredNcc
  // (a small page has too few cells for their count to mean much).
  int minCells = 16;
  int coveredInliers = 20;
  double coveredNcc = 0.3;
  double coveredCellNcc = 0.6;
  double minSupport = 0.55;
  double minSpread = 0.2;
  // The agreeing cells' spread stands in for the inliers' only with this
  // many inliers: the pages whose inliers crowd into their photo have 30 to
  // 80, and wrong pages passed on their cells with 20 to 23.
  int cellSpreadInliers = 30;
  // Never the wrong page: once a page passes, the runner-ups with at least
  // runnerUpVotes of its votes and its known look-alikes are tried too, and
  // a page is reported only when, against every candidate that lies over
  // the same part of the frame, the area the frame confirms for it alone
  // where both lie is `margin` times the rival's own and at least
  // minExclusive of what it confirms there. Otherwise no page.
  float runnerUpVotes = 0.35f;
  // A runner-up (not a known look-alike) whose features' homography holds
  // less than this share of the inliers of the page that passed is no rival:
  // had the frame shown it, what the two share would have matched it as
  // well, and the rest of it besides. Aligning and measuring such runner-ups
  // was most of a slow frame's time.
  double runnerUpInliers = 0.5;
  double margin = 2.0;
  double minExclusive = 0.08;
  int guidedSeed = 6;          // inliers of a rough homography worth matching again around
  float guidedRadius = 12;     // of that matching, in frame pixels (then half of it)
  int guidedDistance = 80;     // of a match found there, in bits
  // A second look at the best-voted pages when none is found: keypoints of
  // the frame around where the votes put the page (focusReach times its
  // radius), enlarged so that the region's longest side is near focusSide
  // (at most focusMaxZoom times). Only for regions up to focusLargest pixels:
  // a larger page already has keypoints enough.
  int focusTries = 1;
  float focusReach = 1.3f;
  int focusLargest = 320;
  double focusSide = 480, focusMaxZoom = 2;
  // A look at the best-voted pages through the training view of their best
  // vote: the frame warped back to the page's plane, so that a steep view
  // meets descriptors of the frontal page. Only when that view is tilted by
  // at least rectifyMinTilt degrees (below that it found hardly more pages)
  // and the page's votes weigh at least rectifyMinVotes: it costs time, and
  // most frames without a page have no candidate that strong.
  int rectifyTries = 1;
  double rectifyMinTilt = 60;
  float rectifyMinVotes = 2;
};

class Recognizer {
 public:
  explicit Recognizer(std::shared_ptr<const PageDatabase> db, DetectionSettings settings = {},
                      std::shared_ptr<const Lookalikes> lookalikes = nullptr);
  // False when no page is found. Not thread-safe; one recognizer per thread.
  bool Detect(const cv::Mat& grey, Detection* out, DetectionTrace* trace = nullptr);

  const PageDatabase& Database() const { return *db_; }

 private:
  struct PageMatch {
    int query;
    std::uint32_t keypoint;
    int bin;        // of the rotation from the page keypoint to the query
    float quality;  // nearest over the next elsewhere on the page: PROSAC draws the lowest first
  };
  // What a match says of the page's place in the frame, through the
  // similarity of its two keypoints: centre in frame pixels, rotation in
  // degrees [0, 360), log of the scale from the page keypoint's training view.
  struct Vote {
    cv::Point2f centre;
    float rotation = 0, logScale = 0, weight = 0;
    float radius = 0;  // farthest page corner from the centre, frame pixels
    int query = -1;
    std::uint32_t keypoint = 0;
  };
  Vote CastVote(int query, const PageModel& page, std::uint32_t keypoint, float weight) const;
  // Reference pixels -> frame pixels, as the vote's training view and the
  // similarity of its keypoints say.
  cv::Matx33d VoteHomography(const PageModel& page, const Vote& v) const;
  float CentreTolerance(const Vote& a) const;  // of b's centre around a's
  bool Agree(const Vote& a, const Vote& b) const;
  // A candidate that was placed and measured against the frame.
  struct Tried {
    int page = -1;
    bool passed = false;
    bool covered = false;  // passed on its cells alone, as a page under a hand
    Detection detection;
    PageEvidence evidence;
  };
  // The best passed candidate, when it has the margin over its rivals.
  bool Decide(Detection* out, DetectionTrace* trace) const;
  // After a page passed: its runner-ups and look-alikes, then the decision.
  bool Conclude(const cv::Mat& grey, int passed, const std::vector<int>& ranked, const std::vector<float>& votes,
                const std::vector<Vote>& peak, Detection* out, DetectionTrace* trace);
  // A candidate tried against a page that passed: placed beside the page's
  // quad, or, unless it is a known look-alike, with fewer inliers than
  // minInliers, it is no rival, and is not aligned and measured.
  struct RivalOf {
    std::array<cv::Point2f, 4> quad;
    int minInliers = 0;
  };
  // Where a candidate's features put it: the homography from its matches
  // (guided again when the inliers are few) and its inliers, before any
  // alignment. Cheap next to aligning it, so the best-voted candidates are
  // placed first and aligned in the order of their inliers.
  struct Placement {
    int page = -1;
    bool placed = false;  // a plausible homography with inliers enough
    const char* failure = "";  // why not, for the trace
    cv::Matx33d h = cv::Matx33d::eye();
    int matched = 0, inliers = 0;
    std::vector<cv::Point2f> inlierPoints;  // the inliers' page points
    double ms = 0;         // its time, for the trace
    bool aligned = false;  // verification went past the rival checks
  };
  // peak: the vote most of the page's votes agree with.
  void PlacePage(const cv::Mat& grey, int page, const Vote& peak, Placement* placement);
  // Aligns a placed candidate and measures its evidence; an unplaced one only
  // notes why in the trace.
  bool VerifyPage(const cv::Mat& grey, Placement* placement, Detection* out, DetectionTrace* trace,
                  const RivalOf* rivalOf = nullptr);
  bool TryPage(const cv::Mat& grey, int page, const Vote& peak, Detection* out, DetectionTrace* trace,
               const RivalOf* rivalOf = nullptr);
  // This frame's placement of a page, made when first asked for.
  Placement* PlacementOf(const cv::Mat& grey, int page, const Vote& peak);
  // The candidates in the order they are aligned: those with a runner-up's
  // share of the best one's votes placed first and ordered by their inliers
  // (the unplaced last), then the others by their votes.
  std::vector<int> AlignmentOrder(const cv::Mat& grey, const std::vector<int>& ranked, const std::vector<float>& votes,
                                  const std::vector<Vote>& peak);
  // The frame's band-pass for the evidence, made once a frame when first needed.
  const cv::Mat* FrameBand(const cv::Mat& grey);
  // TryPage with the keypoints of a second look (focus_) in place of the frame's.
  bool TryPageWithFocus(const cv::Mat& grey, int page, const Vote& peak, Detection* out, DetectionTrace* trace);
  // Matches again near where h puts the page's keypoints and re-estimates h.
  // Whether a page passes on its cells (partly covered); reads inlierPoints_.
  bool Covered(const PageEvidence& ev, int inliers, cv::Size page) const;
  // Writes a candidate's evidence into the trace; reads inlierPoints_.
  void NoteEvidence(DetectionTrace* trace, int page, const PageEvidence& ev, cv::Size size) const;
  // inlierPoints_ holds the inliers' page points afterwards.
  bool GuidedRefine(cv::Size frame, const PageModel& page, int firstBin, cv::Matx33d* h, int* inliers);

  std::shared_ptr<const PageDatabase> db_;
  DetectionSettings settings_;
  std::shared_ptr<const Lookalikes> lookalikes_;
  std::vector<Tried> tried_;
  std::vector<Placement> placements_;  // this frame's, by page
  std::vector<int> placementOf_;       // index into placements_ by page, or -1
  cv::Mat frameBand_;
  bool bandReady_ = false;
  std::vector<cv::Point2f> inlierPoints_;
  FrameFeatureExtractor extractor_;
  FrameFeatures features_, focus_;
  std::vector<IndexMatch> scratch_;
  std::vector<PageMatch> matches_;
  std::vector<cv::Point2f> projected_;
  std::vector<int> cellOf_, cellStart_, fill_, inCell_;
};

}  // namespace bookar::tracking
