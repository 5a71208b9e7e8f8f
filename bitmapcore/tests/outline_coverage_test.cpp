// The coverage of outlines whose exact area in each pixel can be worked out by
// hand: polygons, a circle, and shapes far larger than the region drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bitmapcore/software/outline_coverage.h"

namespace halvorn::gfx {
namespace {

using Pieces = std::vector<OutlinePiece>;

// The closed polygon through `points`, in order.
Pieces Polygon(const std::vector<OutlinePoint>& points) {
  Pieces pieces;
  for (size_t i = 0; i < points.size(); ++i) pieces.push_back({2, {points[i], points[(i + 1) % points.size()]}});
  return pieces;
}

Pieces operator+(Pieces a, const Pieces& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A circle of four cubic arcs, clockwise on the screen when `clockwise`.
Pieces Circle(double cx, double cy, double r, bool clockwise) {
  const double k = 0.5522847498 * r;  // the arcs' control distance, for a quarter circle
  const double sign = clockwise ? 1 : -1;
  Pieces pieces;
  const double quarters[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (int i = 0; i < 4; ++i) {
    const double* from = quarters[i];
    const double* to = quarters[(i + 1) % 4];
    pieces.push_back({4,
                      {{cx + r * from[0], cy + sign * r * from[1]},
                       {cx + r * from[0] + k * to[0], cy + sign * (r * from[1] + k * to[1])},
                       {cx + r * to[0] + k * from[0], cy + sign * (r * to[1] + k * from[1])},
                       {cx + r * to[0], cy + sign * r * to[1]}}});
  }
  return pieces;
}

// Each pixel's coverage from 0 to 1 over `region`, its rows from the top.
std::vector<double> Coverage(const Pieces& pieces, const PixelBox& region, int64_t originX = 0,
                             int64_t originY = 0) {
  const int64_t width = region.right - region.left;
  std::vector<double> coverage(static_cast<size_t>(width * (region.bottom - region.top)), -1);
  CoverOutline(pieces, originX, originY, region, [&](const CoverageTile& tile) {
    const int64_t tileWidth = tile.box.right - tile.box.left;
    for (int64_t y = tile.box.top; y < tile.box.bottom; ++y) {
      for (int64_t x = tile.box.left; x < tile.box.right; ++x) {
        const uint8_t* keep = tile.keep + ((y - tile.box.top) * tileWidth + (x - tile.box.left)) * 3;
        EXPECT_TRUE(keep[0] == keep[1] && keep[1] == keep[2]);
        auto& at = coverage[static_cast<size_t>((y - region.top) * width + (x - region.left))];
        EXPECT_EQ(at, -1) << "each pixel in one tile";
        at = (255 - keep[0]) / 255.0;
      }
    }
  });
  return coverage;
}

TEST(OutlineCoverage, PixelsAreCoveredByTheirShareOfTheShape) {
  constexpr double kLevel = 1.5 / 255;  // coverage is truncated to 1/256
  struct Case {
    const char* name;
    Pieces pieces;
    std::vector<double> expected;  // 4 × 3 pixels
  };
  const Case cases[] = {
      {"rectangle with fractional edges",
       Polygon({{0.25, 0.5}, {2.75, 0.5}, {2.75, 2}, {0.25, 2}}),
       {0.375, 0.5, 0.375, 0, 0.75, 1, 0.75, 0, 0, 0, 0, 0}},
      {"the other way round",
       Polygon({{0.25, 0.5}, {0.25, 2}, {2.75, 2}, {2.75, 0.5}}),
       {0.375, 0.5, 0.375, 0, 0.75, 1, 0.75, 0, 0, 0, 0, 0}},
      {"triangle through pixel corners", Polygon({{0, 0}, {2, 0}, {0, 2}}), {1, 0.5, 0, 0, 0.5, 0, 0, 0, 0, 0, 0, 0}},
      {"overlapping squares count once",
       Polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}}) + Polygon({{1, 1}, {3, 1}, {3, 3}, {1, 3}}),
       {1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 0}},
      {"a hole turns the other way",
       Polygon({{0, 0}, {4, 0}, {4, 3}, {0, 3}}) + Polygon({{1, 1}, {1, 2}, {3, 2}, {3, 1}}),
       {1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1}},
      {"edges far outside on every side", Polygon({{-1e12, -1e12}, {1e12, -1e12}, {1e12, 1e12}, {-1e12, 1e12}}),
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"a diagonal from far away", Polygon({{-1e9, -1e9}, {1e9, 1e9}, {-1e9, 1e9}}),
       {0.5, 0, 0, 0, 1, 0.5, 0, 0, 1, 1, 0.5, 0}},
      {"a shape left of the region covers none of it", Polygon({{-9, 1}, {-5, 1}, {-5, 2}, {-9, 2}}),
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a band from the far left", Polygon({{-1e15, 1}, {2.5, 1}, {2.5, 2}, {-1e15, 2}}),
       {0, 0, 0, 0, 1, 1, 0.5, 0, 0, 0, 0, 0}},
      {"a curve as flat as its chord", Pieces{{3, {{0, 0}, {2, 0}, {4, 0}}}, {2, {{4, 0}, {4, 1.5}}},
                                              {2, {{4, 1.5}, {0, 1.5}}}, {2, {{0, 1.5}, {0, 0}}}},
       {1, 1, 1, 1, 0.5, 0.5, 0.5, 0.5, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> coverage = Coverage(c.pieces, {0, 0, 4, 3});
    for (size_t i = 0; i < coverage.size(); ++i) EXPECT_NEAR(coverage[i], c.expected[i], kLevel) << "pixel " << i;
  }
}

TEST(OutlineCoverage, TheOriginAndTheRegionPlaceTheShape) {
  // The rectangle of the first case, moved by the origin to the region's far corner.
  const Pieces rectangle = Polygon({{0.25, 0.5}, {2.75, 0.5}, {2.75, 2}, {0.25, 2}});
  const int64_t far = int64_t{1} << 40;
  EXPECT_EQ(Coverage(rectangle, {far, -far, far + 4, -far + 3}, far, -far), Coverage(rectangle, {0, 0, 4, 3}));
  const std::vector<double> cut = Coverage(rectangle, {1, 1, 3, 2});  // only the pixels asked for
  EXPECT_NEAR(cut[0], 1, 1e-9);
  EXPECT_NEAR(cut[1], 0.75, 1.5 / 255);
  // A region one row high is cut into tiles far wider than high; no seam shows.
  const Pieces band = Polygon({{0.5, 0}, {69999.5, 0}, {69999.5, 0.5}, {0.5, 0.5}});
  const std::vector<double> row = Coverage(band, {0, 0, 70000, 1});
  for (size_t x = 0; x < row.size(); ++x) {
    ASSERT_NEAR(row[x], x == 0 || x + 1 == row.size() ? 0.25 : 0.5, 1.5 / 255) << x;
  }
}

TEST(OutlineCoverage, CurvesAcrossTilesCoverTheirArea) {
  // A circle larger than a tile: its area comes out right and no seam between
  // tiles shows, whichever way round it runs.
  for (const bool clockwise : {true, false}) {
    SCOPED_TRACE(clockwise);
    const double r = 300.5;
    const PixelBox region{-310, -310, 310, 310};
    const std::vector<double> coverage = Coverage(Circle(0, 0, r, clockwise), region);
    double area = 0;
    for (const double share : coverage) area += share;
    EXPECT_NEAR(area, M_PI * r * r, M_PI * r * r * 1e-3);
    for (int64_t y = region.top; y < region.bottom; ++y) {
      for (int64_t x = region.left; x < region.right; ++x) {
        const double distance = std::hypot(static_cast<double>(x) + 0.5, static_cast<double>(y) + 0.5);
        const double share = coverage[static_cast<size_t>((y - region.top) * 620 + (x - region.left))];
        if (distance < r - 1) {
          ASSERT_EQ(share, 1) << x << "," << y;
        } else if (distance > r + 1) {
          ASSERT_EQ(share, 0) << x << "," << y;
        }
      }
    }
  }
  // Only the edge of a circle ten million pixels across meets the region:
  // its leftmost point at x = 4, y = 0.
  const double r = 1e7;
  const std::vector<double> edge = Coverage(Circle(r + 4, 0, r, true), {0, -4, 8, 4});
  for (size_t i = 0; i < edge.size(); ++i) EXPECT_NEAR(edge[i], i % 8 < 4 ? 0 : 1, 1.5 / 255) << i;
}

}  // namespace
}  // namespace halvorn::gfx
