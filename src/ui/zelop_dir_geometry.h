// The directory window's geometry: the places of its controls in layout
// units, as designed and after a resize.
#ifndef DIDEROZ_UI_ZELOP_DIR_GEOMETRY_H_
#define DIDEROZ_UI_ZELOP_DIR_GEOMETRY_H_

namespace dideroz {

// A control's place in layout units (1/1440 inch; 15 units make a pixel).
struct UnitRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const UnitRect&, const UnitRect&) = default;
};

// The places of the directory window's controls for an inner size in
// layout units. The design size is 7560 x 3825; below 6700 x 2500 the
// places stay as at that size.
struct ZelopDirLayout {
  UnitRect drive1;
  UnitRect dir1;
  UnitRect text1;
  UnitRect label1;
  UnitRect lblClear;
  UnitRect txtOutput;
  UnitRect chkProcessSubdirs;
  UnitRect chkCompression;
  UnitRect chkMip1024s;
  UnitRect cmdScan;
  UnitRect cmdZelopDir;
  friend bool operator==(const ZelopDirLayout&, const ZelopDirLayout&) = default;
};

inline constexpr int kDesignInnerWidth = 7560;
inline constexpr int kDesignInnerHeight = 3825;

// The places as designed (the window at 7560 x 3825).
ZelopDirLayout DesignedZelopDirLayout();
// The resize rule.
ZelopDirLayout ZelopDirLayoutFor(int innerWidthUnits, int innerHeightUnits);

}  // namespace dideroz

#endif  // DIDEROZ_UI_ZELOP_DIR_GEOMETRY_H_
