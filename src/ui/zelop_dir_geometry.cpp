/*
 * Places the directory window's controls by copying the fixed design table and then overwriting
 * just the fields that follow the right or bottom edge.
 */
#include "ui/zelop_dir_geometry.h"

#include <algorithm>

namespace dideroz {

ZelopDirLayout DesignedZelopDirLayout() {
  ZelopDirLayout layout;
  layout.drive1 = {120, 120, 2055, 315};
  layout.dir1 = {120, 480, 2055, 2340};
  layout.text1 = {120, 480, 2055, 2340};
  layout.label1 = {2280, 120, 1935, 255};
  layout.lblClear = {6600, 120, 855, 255};
  layout.txtOutput = {2280, 360, 5175, 2460};
  layout.chkProcessSubdirs = {120, 2880, 1935, 255};
  layout.chkCompression = {120, 3120, 1935, 255};
  layout.chkMip1024s = {120, 3360, 2055, 255};
  layout.cmdScan = {6360, 2880, 1095, 375};
  layout.cmdZelopDir = {6360, 3360, 1095, 375};
  return layout;
}

ZelopDirLayout ZelopDirLayoutFor(int innerWidthUnits, int innerHeightUnits) {
  // Clamping first keeps the subtractions below positive: at 6700 x 2500 the output box is still
  // 4315 wide and 1135 high.
  const int w = std::max(innerWidthUnits, 6700);
  const int h = std::max(innerHeightUnits, 2500);
  ZelopDirLayout layout = DesignedZelopDirLayout();
  // Each constant is the design extent less the designed value, 7560 - 5175 = 2385 here, so a
  // changed table entry needs its constant changed too.
  layout.txtOutput.width = w - 2385;
  layout.txtOutput.height = h - 1365;
  layout.dir1.height = h - 1485;
  layout.text1.height = layout.dir1.height;
  layout.cmdZelopDir.left = w - 1200;
  layout.cmdZelopDir.top = h - 465;
  layout.cmdScan.left = w - 1200;
  layout.cmdScan.top = h - 945;
  layout.chkProcessSubdirs.top = h - 945;
  layout.chkCompression.top = h - 705;
  layout.chkMip1024s.top = h - 465;
  layout.lblClear.left = w - 960;
  return layout;
}

}  // namespace dideroz
