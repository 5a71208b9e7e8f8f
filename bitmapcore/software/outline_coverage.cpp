#include "bitmapcore/software/outline_coverage.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace halvorn::gfx {

namespace {

// Tiles of this many pixels keep the work buffers under half a MiB. They are
// up to kTileRows high and as wide as the rest allows, so that a region of
// few rows is cut into few tiles.
constexpr int64_t kTilePixels = 256 * 256;
constexpr int64_t kTileRows = 256;
// Curves are split until each inner control point lies within this many
// pixels, in each direction, of where its share of the chord would put it.
// A quadratic then stays within 1/16 and a cubic within 3/32 pixel of the
// chord drawn in its place.
constexpr double kFlatness = 1.0 / 8;
// Far more halvings than any finite curve needs to become flat; only a backstop.
constexpr int kMaxSplits = 48;

// How much more of pixel i than of pixel i - 1 an edge at x covers in a row,
// for u = x - i: the edge covers the part of each pixel right of it.
double CoverStep(double u) { return std::max(0.0, 1.0 - std::abs(u)); }

// The integral of CoverStep from -1 to u.
double CoverStepIntegral(double u) {
  if (u <= -1) return 0;
  if (u <= 0) return (1 + u) * (1 + u) / 2;
  if (u <= 1) return 1 - (1 - u) * (1 - u) / 2;
  return 1;
}

OutlinePoint Midpoint(const OutlinePoint& a, const OutlinePoint& b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Whether a curve is close enough to its chord to be drawn as it. A point that
// is not a number counts as flat, so that it ends the splitting at once.
bool IsFlat(const OutlinePoint* points, int count) {
  const OutlinePoint& start = points[0];
  const OutlinePoint& end = points[count - 1];
  for (int i = 1; i < count - 1; ++i) {
    const double share = static_cast<double>(i) / (count - 1);
    const double dx = points[i].x - (start.x + (end.x - start.x) * share);
    const double dy = points[i].y - (start.y + (end.y - start.y) * share);
    if (std::abs(dx) > kFlatness || std::abs(dy) > kFlatness) return false;
  }
  return true;
}

// Splits a curve at its middle into `first` and `second`, by repeated
// midpoints of its control polygon.
void SplitInHalves(const OutlinePoint* points, int count, OutlinePoint* first, OutlinePoint* second) {
  OutlinePoint work[4] = {};
  std::copy_n(points, std::min(count, 4), work);
  first[0] = work[0];
  second[count - 1] = work[count - 1];
  for (int level = 1; level < count; ++level) {
    for (int i = 0; i + level < count; ++i) work[i] = Midpoint(work[i], work[i + 1]);
    first[level] = work[0];
    second[count - 1 - level] = work[count - 1 - level];
  }
}

// The coverage of one tile, found by signed area: each cell holds how much
// more its pixel is covered than the one left of it, so that the running sum
// along a row is each pixel's winding-weighted coverage.
class TileCoverage {
 public:
  TileCoverage() : cells_(kTilePixels), keep_(kTilePixels * 3) {}

  // A tile of width × rows pixels; the points of Add are from its top-left corner.
  void Start(int64_t width, int64_t rows) {
    width_ = width;
    rows_ = rows;
    std::fill_n(cells_.begin(), width * rows, 0.0f);
  }

  void Add(const OutlinePoint* points, int count, int splits) {
    double left = points[0].x, right = left, top = points[0].y, bottom = top;
    for (int i = 1; i < count; ++i) {
      left = std::min(left, points[i].x), right = std::max(right, points[i].x);
      top = std::min(top, points[i].y), bottom = std::max(bottom, points[i].y);
    }
    // A curve lies within its control points' box. Wholly above, below or
    // right of the tile, it covers none of its pixels; wholly left of it, it
    // covers them as its chord does, crossing each row as often each way.
    if (bottom <= 0 || top >= static_cast<double>(rows_) || left >= static_cast<double>(width_)) return;
    if (count == 2 || right <= 0 || splits == kMaxSplits || IsFlat(points, count)) {
      AddLine(points[0], points[count - 1]);
      return;
    }
    OutlinePoint first[4], second[4];
    SplitInHalves(points, count, first, second);
    Add(first, count, splits + 1);
    Add(second, count, splits + 1);
  }

  // The tile's keep values. Coverage is truncated to 1/256, full coverage
  // giving 255.
  const uint8_t* Finish() {
    uint8_t* keep = keep_.data();
    for (int64_t row = 0; row < rows_; ++row) {
      const float* cells = cells_.data() + row * width_;
      float sum = 0;
      for (int64_t column = 0; column < width_; ++column) {
        sum += cells[column];
        const auto shown = static_cast<uint8_t>(255 - static_cast<int>(std::min(std::abs(sum) * 256.0f, 255.0f)));
        keep = std::fill_n(keep, 3, shown);
      }
    }
    return keep_.data();
  }

 private:
  void AddLine(OutlinePoint a, OutlinePoint b) {
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return;
    double direction = 1;
    if (a.y > b.y) {
      std::swap(a, b);
      direction = -1;
    }
    const double top = std::max(a.y, 0.0), bottom = std::min(b.y, static_cast<double>(rows_));
    if (!(top < bottom)) return;  // level, or outside the tile's rows
    const auto xAt = [&](double y) { return a.x + (b.x - a.x) * ((y - a.y) / (b.y - a.y)); };
    // Cut where the line crosses the tile's left and right edges. A part left
    // of the tile covers its pixels as the same part moved onto its left edge
    // does, and a part right of it covers none of them.
    double cuts[4] = {top, bottom, bottom, bottom};
    const double xTop = xAt(top), xBottom = xAt(bottom);
    int count = 1;
    for (const double edge : {0.0, static_cast<double>(width_)}) {
      if ((xTop < edge) != (xBottom < edge)) cuts[count++] = top + (bottom - top) * ((edge - xTop) / (xBottom - xTop));
    }
    if (count == 3 && cuts[2] < cuts[1]) std::swap(cuts[1], cuts[2]);
    cuts[count++] = bottom;
    const auto width = static_cast<double>(width_);
    for (int i = 0; i + 1 < count; ++i) {
      const double x0 = xAt(cuts[i]), x1 = xAt(cuts[i + 1]);
      if (cuts[i] < cuts[i + 1] && (x0 < width || x1 < width)) AddRows(x0, cuts[i], x1, cuts[i + 1], direction);
    }
  }

  // A line within the tile's rows, from top to bottom, that does not cross its
  // left or right edge.
  void AddRows(double x0, double y0, double x1, double y1, double direction) {
    const double slope = (x1 - x0) / (y1 - y0);
    for (auto row = static_cast<int64_t>(y0); row < rows_ && static_cast<double>(row) < y1; ++row) {
      const double top = std::max(y0, static_cast<double>(row)), bottom = std::min(y1, static_cast<double>(row + 1));
      if (top < bottom) AddSpan(row, x0 + (top - y0) * slope, x0 + (bottom - y0) * slope, direction * (bottom - top));
    }
  }

  // The part of a line within one row, from xa to xb, `height` of it; moved
  // onto the tile's left or right edge when it lies beyond it.
  void AddSpan(int64_t row, double xa, double xb, double height) {
    const auto width = static_cast<double>(width_);
    xa = std::clamp(xa, 0.0, width), xb = std::clamp(xb, 0.0, width);
    float* cells = cells_.data() + row * width_;
    const double run = xb - xa;
    const auto first = static_cast<int64_t>(std::min(xa, xb));
    const int64_t last = std::min(width_ - 1, static_cast<int64_t>(std::ceil(std::max(xa, xb))));
    for (int64_t i = first; i <= last; ++i) {
      const auto at = static_cast<double>(i);
      // The mean of CoverStep along the span; at a point when it has none.
      const double step = std::abs(run) > 1e-6 ? (CoverStepIntegral(xb - at) - CoverStepIntegral(xa - at)) / run
                                               : CoverStep((xa + xb) / 2 - at);
      cells[i] += static_cast<float>(height * step);
    }
  }

  std::vector<float> cells_;
  std::vector<uint8_t> keep_;
  int64_t width_ = 0, rows_ = 0;
};

}  // namespace

void CoverOutline(std::span<const OutlinePiece> pieces, int64_t originX, int64_t originY, const PixelBox& region,
                  const std::function<void(const CoverageTile&)>& draw) {
  if (region.Empty()) return;
  TileCoverage tile;
  const int64_t rows = std::min(kTileRows, region.bottom - region.top), width = kTilePixels / rows;
  for (int64_t top = region.top; top < region.bottom; top += rows) {
    for (int64_t left = region.left; left < region.right; left += width) {
      const PixelBox box{left, top, std::min(left + width, region.right), std::min(top + rows, region.bottom)};
      tile.Start(box.right - box.left, box.bottom - box.top);
      const auto shiftX = static_cast<double>(originX - left), shiftY = static_cast<double>(originY - top);
      for (const OutlinePiece& piece : pieces) {
        OutlinePoint points[4];
        for (int i = 0; i < piece.points; ++i) points[i] = {piece.point[i].x + shiftX, piece.point[i].y + shiftY};
        tile.Add(points, piece.points, 0);
      }
      draw({box, tile.Finish()});
    }
  }
}

}  // namespace halvorn::gfx
