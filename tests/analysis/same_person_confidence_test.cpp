/*
 * Checks get_same_person_conf_percent_from_embedding_dist, which turns a distance and two mean and
 * standard-deviation pairs into a percentage, and checks its two fixed-statistics variants. The
 * tests pin worked values to 1e-9 and locate the 95 % and 50 % crossings. They require exactly 100
 * at distance 0 and the complement when the pairs swap. The value must not rise from 0 to 2 and is
 * held once the distance passes the inter mean, and it stays finite when both densities underflow.
 */
#include "analysis/same_person_confidence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace quorvane::analysis {
namespace {

// The intra pair, with means near 0.35, is the side a small distance favours; the inter pair, near
// 0.97, is where the percentage has fallen below 1.
struct Stats {
  const char* name;
  double inter_mean, inter_stdev, intra_mean, intra_stdev;
};

constexpr Stats mbhnu{"mbhnu", 0.97081, 0.09997, 0.39809, 0.16479};
constexpr Stats dhmdv{"dhmdv", 0.98559, 0.09691, 0.33499, 0.15151};
constexpr Stats xvzfy{"xvzfy", 0.97283, 0.10308, 0.40859, 0.16429};
constexpr Stats gnvyf{"gnvyf", 0.97996, 0.09847, 0.35547, 0.1515};
constexpr Stats fnet_parked{"full-face copy", 0.98109, 0.105, 0.33581, 0.15796};
constexpr Stats enet_parked{"eye-region copy", 0.97375, 0.10268, 0.36284, 0.15521};

// Passes the inter pair before the intra pair, the argument order every direct call in this file
// follows.
double percent(const Stats& s, double dist) {
  return get_same_person_conf_percent_from_embedding_dist(dist, s.inter_mean, s.inter_stdev,
                                                          s.intra_mean, s.intra_stdev);
}

TEST(SamePersonConfidence, HeavyFullFaceWorkedValues) {
  struct Row {
    double dist;
    double expected;
  };
  const Row rows[] = {
      {0.0, 100.0},         {0.3, 99.9999999978}, {0.6, 99.7372313350},
      {0.7, 72.9763717637}, {0.9, 0.0901727955},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.dist);
    EXPECT_NEAR(percent(dhmdv, r.dist), r.expected, 1e-9);
  }
}

TEST(SamePersonConfidence, CrossingsOfNinetyFiveAndFifty) {
  // Each crossing lies within 1e-5 of the listed distance.
  struct Row {
    Stats stats;
    double at_95, at_50;
  };
  const Row rows[] = {
      {mbhnu, 0.66309, 0.74036}, {dhmdv, 0.65901, 0.72177},       {xvzfy, 0.66061, 0.74147},
      {gnvyf, 0.65749, 0.72374}, {fnet_parked, 0.64161, 0.71300}, {enet_parked, 0.64769, 0.71981},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.stats.name);
    // Stepping 1e-5 either side must take the value from above 95 to below it, which brackets the
    // crossing.
    EXPECT_GT(percent(r.stats, r.at_95 - 1e-5), 95.0);
    EXPECT_LT(percent(r.stats, r.at_95 + 1e-5), 95.0);
    EXPECT_GT(percent(r.stats, r.at_50 - 1e-5), 50.0);
    EXPECT_LT(percent(r.stats, r.at_50 + 1e-5), 50.0);
  }
}

TEST(SamePersonConfidence, ParkedCopiesUseTheirOwnStatistics) {
  EXPECT_NEAR(get_same_person_conf_percent_from_embedding_dist_for_Fnet_parked(0.7), 62.6458263389,
              1e-9);
  EXPECT_NEAR(get_same_person_conf_percent_from_embedding_dist_for_Enet_parked(0.7), 68.5969523636,
              1e-9);
  // Exact equality: each variant must give the same double as the general function fed the
  // statistics copied above.
  for (double d : {0.0, 0.5, 0.8, 1.5}) {
    EXPECT_EQ(get_same_person_conf_percent_from_embedding_dist_for_Fnet_parked(d),
              percent(fnet_parked, d));
    EXPECT_EQ(get_same_person_conf_percent_from_embedding_dist_for_Enet_parked(d),
              percent(enet_parked, d));
  }
}

TEST(SamePersonConfidence, ExactValues) {
  for (const Stats& s : {mbhnu, dhmdv, xvzfy, gnvyf}) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(percent(s, 0.0), 100.0);
  }
  // Equal densities: the same statistics on both sides.
  EXPECT_EQ(get_same_person_conf_percent_from_embedding_dist(0.4, 0.5, 0.1, 0.5, 0.1), 50.0);
}

TEST(SamePersonConfidence, SwappedStatisticsGiveTheComplement) {
  for (double d : {0.0, 0.1, 0.2, 0.3}) {
    SCOPED_TRACE(d);
    // The intra pair goes in as inter and the inter pair as intra.
    const double swapped = get_same_person_conf_percent_from_embedding_dist(
        d, dhmdv.intra_mean, dhmdv.intra_stdev, dhmdv.inter_mean, dhmdv.inter_stdev);
    EXPECT_NEAR(swapped, 100.0 - percent(dhmdv, d), 1e-9);
  }
}

TEST(SamePersonConfidence, NeverRisesOverTheCosineRange) {
  // Unheld, the eye-region statistics would climb back to 99.48 % at 2.0.
  // Near 100 % the quotient may wobble in its last place, which is no rise.
  const double last_place = 1e-12;
  for (const Stats& s : {mbhnu, dhmdv, xvzfy, gnvyf, fnet_parked, enet_parked}) {
    SCOPED_TRACE(s.name);
    double previous = percent(s, 0.0);
    // 2000 steps of 0.001 walk the whole range from 0 to 2.
    for (int k = 1; k <= 2000; ++k) {
      const double now = percent(s, k * 0.001);
      ASSERT_LE(now, previous + last_place) << "at distance " << k * 0.001;
      previous = now;
    }
    // Past the inter mean the value stays put: 2.0 gives what the inter mean itself gives.
    EXPECT_EQ(percent(s, 2.0), percent(s, s.inter_mean));
    EXPECT_LT(percent(s, 2.0), 1.0);
  }
}

TEST(SamePersonConfidence, UnderflowingDensitiesGiveANumber) {
  // Both densities are zero here in double precision; the share still exists.
  EXPECT_EQ(get_same_person_conf_percent_from_embedding_dist(0.0, 1.0, 0.01, 0.5, 0.01), 100.0);
  EXPECT_EQ(get_same_person_conf_percent_from_embedding_dist(1.5, 2.0, 0.01, 0.0, 0.01), 0.0);
}

}  // namespace
}  // namespace quorvane::analysis
