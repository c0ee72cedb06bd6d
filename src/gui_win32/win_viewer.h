// The mip viewer drawn with Windows' own controls: a row of bitmaps in a
// scrolled area with two scroll bars of 16-bit ranges. The layout
// arithmetic is viewer/viewer_layout.h's; the bitmaps are read through the
// core's file services.
#ifndef DIDEROZ_GUI_WIN32_WIN_VIEWER_H_
#define DIDEROZ_GUI_WIN32_WIN_VIEWER_H_

#include <string>
#include <vector>

#include "gui_win32/native_window.h"
#include "viewer/viewer_layout.h"

namespace dideroz::win32 {

// ViewerWindow: ViewerForm, the viewer window, drawn with Windows' own controls.
class ViewerWindow final : public NativeWindow {
 public:
  static ViewerWindow* Create(int dpi = 0);
  // Opens a viewer on the bitmaps, as the pipeline asks.
  static void Open(const std::vector<std::string>& BMPfilenames, const std::string& strCaption);

  void SetFile(const std::vector<std::string>& BMPfilenames, const std::string& strCaption);
  std::int32_t contentWidth() const { return contentWidth_; }
  std::int32_t contentHeight() const { return contentHeight_; }
  // The pictures made so far (element 0 first).
  const std::vector<HWND>& pictures() const { return picImage_; }

 private:
  explicit ViewerWindow(int dpi);
  ~ViewerWindow() override;
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool LoadPicture(HWND element, const std::string& path, std::int32_t& widthUnits,
                   std::int32_t& heightUnits);
  void ShowInvalidImage();
  void LayoutScrollBars();
  void ApplyBar(HWND bar, const BarLayout& layout, bool& enabled, int& maximum);
  void Scroll(HWND bar, int request);

  std::int32_t contentWidth_ = 0;
  std::int32_t contentHeight_ = 0;
  ScrollBarsLayout bars_;
  bool hEnabled_ = false;
  bool vEnabled_ = false;
  int hMaximum_ = 1;
  int vMaximum_ = 1;
  std::vector<HWND> picImage_;
  std::vector<HBITMAP> bitmaps_;
};

}  // namespace dideroz::win32

#endif  // DIDEROZ_GUI_WIN32_WIN_VIEWER_H_
