/*
 * Shows bitmap files as a row of pictures that the user can scroll. SetFile loads the files one by
 * one into static controls inside picScroller and records the size of the whole row.
 * LayoutScrollBars then fits the two bars to the client area, and Scroll moves picScroller behind
 * them. Sizes are kept in layout units and turned into pixels with dpi_ at the calls to Windows,
 * so dpi_ has to be current before anything is placed. A file that cannot be read or has another
 * format puts the window in its invalid-image state, with both bars disabled.
 */
#include "gui_win32/win_viewer.h"

#include <cstring>
#include <new>

#include "core/coding.h"
#include "core/file_error.h"
#include "core/file_services.h"
#include "ui/native_rules.h"
#include "ui/viewer_window.h"

namespace dideroz::win32 {

namespace {

constexpr const wchar_t* kClassName = L"DiderOzViewer";
constexpr const wchar_t* kScrollerClass = L"DiderOzScroller";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

LRESULT CALLBACK ScrollerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// An uncompressed 24-bit bitmap file as a bitmap of the screen; nullptr for
// anything else, or a file shorter than its header says.
HBITMAP BitmapFromFile(const std::vector<std::uint8_t>& bytes, int& width, int& height) {
  // The two headers take 14 + 40 = 54 bytes. The fields read below end at byte 33, so the one size
  // check covers them all.
  constexpr std::size_t kFileHeader = 14;
  constexpr std::size_t kInfoHeader = 40;
  if (bytes.size() < kFileHeader + kInfoHeader || bytes[0] != 'B' || bytes[1] != 'M') return nullptr;
  const std::uint8_t* p = bytes.data();
  const std::uint32_t offBits = DecodeFixed32(p + 10);
  const std::uint32_t infoSize = DecodeFixed32(p + kFileHeader);
  const std::int32_t fileWidth = DecodeInt32(p + 18);
  const std::int32_t fileHeight = DecodeInt32(p + 22);
  const unsigned bitCount = static_cast<unsigned>(p[28]) | (static_cast<unsigned>(p[29]) << 8);
  const std::uint32_t compression = DecodeFixed32(p + 30);
  // A negative height is legal and means the rows are stored top down. The limits on both sides of
  // zero keep the negation below from overflowing.
  if (infoSize < kInfoHeader || fileWidth <= 0 || fileHeight == 0 || bitCount != 24 ||
      compression != BI_RGB || fileWidth > 65536 || fileHeight > 65536 || fileHeight < -65536) {
    return nullptr;
  }
  BITMAPINFO info{};
  BITMAPINFOHEADER& head = info.bmiHeader;
  head.biSize = sizeof(BITMAPINFOHEADER);
  head.biWidth = fileWidth;
  head.biHeight = fileHeight;
  head.biPlanes = 1;
  head.biBitCount = 24;
  head.biCompression = BI_RGB;
  const std::uint64_t rows = static_cast<std::uint64_t>(head.biHeight < 0 ? -head.biHeight : head.biHeight);
  // Rows in a bitmap are padded to a multiple of 4 bytes. A width of 5 gives 15 bytes, and (15 +
  // 3) / 4 * 4 = 16; a width of 4 gives 12 and stays 12. The product with the rows can pass 32
  // bits at the largest sizes, hence the 64-bit type.
  const std::uint64_t stride = (static_cast<std::uint64_t>(head.biWidth) * 3 + 3) / 4 * 4;
  // The offset is compared first, so that the unsigned subtraction after it cannot wrap around.
  if (offBits > bytes.size() || stride * rows > bytes.size() - offBits) return nullptr;
  void* bits = nullptr;
  // The section gets the file's own signed height and so the same row order and padding, which
  // lets the pixels be copied in one block.
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return nullptr;
  if (bits == nullptr) {
    DeleteObject(bitmap);
    return nullptr;
  }
  std::memcpy(bits, bytes.data() + offBits, static_cast<std::size_t>(stride * rows));
  width = head.biWidth;
  height = static_cast<int>(rows);
  return bitmap;
}

}  // namespace

// CreateNative has handled WM_CREATE by the time it succeeds, so the returned window already has
// its controls and picImage_[0], which SetFile needs.
ViewerWindow* ViewerWindow::Create(int dpi) {
  RegisterWindowClass(kClassName, &NativeWindow::Procedure);
  RegisterWindowClass(kScrollerClass, ScrollerProcedure);
  auto* window = new ViewerWindow(dpi);
  if (!window->CreateNative(kClassName, kStyle, 0, nullptr, nullptr)) {
    delete window;
    return nullptr;
  }
  return window;
}

void ViewerWindow::Open(const std::vector<std::string>& BMPfilenames,
                        const std::string& strCaption) {
  // SetFile leaves the bars alone while the window is hidden. They are therefore laid out here,
  // after ShowWindow, when the client area counts.
  ViewerWindow* window = Create();
  if (window == nullptr) return;
  window->SetFile(BMPfilenames, strCaption);
  ShowWindow(window->hwnd(), SW_SHOW);
  window->LayoutScrollBars();
}

ViewerWindow::ViewerWindow(int dpi) : NativeWindow(dpi) {}

// The static controls do not free the bitmaps they show, so every handle that LoadPicture stored
// is deleted here.
ViewerWindow::~ViewerWindow() {
  for (HBITMAP bitmap : bitmaps_) DeleteObject(bitmap);
}

// Puts one file into an element and resizes the element to the bitmap's pixels, leaving its
// position as SetFile set it. The two sizes are written on success only.
bool ViewerWindow::LoadPicture(HWND element, const std::string& path, std::int32_t& widthUnits,
                               std::int32_t& heightUnits) {
  const std::optional<std::vector<std::uint8_t>> bytes = ReadPicture(path);
  if (!bytes) return false;
  int width = 0;
  int height = 0;
  HBITMAP bitmap = BitmapFromFile(*bytes, width, height);
  if (bitmap == nullptr) return false;
  bitmaps_.push_back(bitmap);
  SendMessageW(element, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
  SetWindowPos(element, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  widthUnits = UnitsFromPixels(width, dpi_);
  heightUnits = UnitsFromPixels(height, dpi_);
  return true;
}

void ViewerWindow::SetFile(const std::vector<std::string>& BMPfilenames,
                           const std::string& strCaption) {
  // Zeroed before anything can fail, so that each early return leaves a window without content to
  // scroll.
  contentWidth_ = 0;
  contentHeight_ = 0;
  // A window filled again starts from its one designed element.
  while (picImage_.size() > 1) {
    DestroyWindow(picImage_.back());
    picImage_.pop_back();
  }
  SendMessageW(picImage_[0], STM_SETIMAGE, IMAGE_BITMAP, 0);
  SetText(hwnd_, ViewerCaption(strCaption));
  if (BMPfilenames.empty()) {
    ShowInvalidImage();
    return;
  }
  // The callback below handles element i at picImage_[i], which holds as long as it is called in
  // order from 0. Element 0 comes from the window's design; the later ones are created as children
  // of the scroller and so move along with it.
  HWND scroller = Control("picScroller");
  const PictureRow row = LayOutPictures(
      BMPfilenames.size(),
      [&](std::size_t i, const PicturePlace& place) -> std::optional<PictureSize> {
        if (i > 0) {
          HWND element =
              CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_BITMAP, 0, 0, 0, 0,
                              scroller, nullptr, GetModuleHandleW(nullptr), nullptr);
          if (element == nullptr) return std::nullopt;
          picImage_.push_back(element);
        }
        HWND element = picImage_[i];
        SetWindowPos(element, nullptr, ScaleUnits(place.left, dpi_), ScaleUnits(place.top, dpi_),
                     0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        PictureSize size;
        if (!LoadPicture(element, BMPfilenames[i], size.width, size.height)) return std::nullopt;
        return size;
      });
  // A row that could not be shown leaves no content to scroll.
  if (!row.complete) {
    ShowInvalidImage();
    return;
  }
  contentWidth_ = row.contentWidth;
  contentHeight_ = row.contentHeight;
  // The scroller grows to the full row and returns to the origin; LayoutScrollBars moves it again
  // if a bar still holds a position.
  SetWindowPos(scroller, nullptr, 0, 0, ScaleUnits(contentWidth_, dpi_),
               ScaleUnits(contentHeight_, dpi_), SWP_NOZORDER | SWP_NOACTIVATE);
  if (IsWindowVisible(hwnd_) && !IsIconic(hwnd_)) LayoutScrollBars();
}

// Must run after SetFile has set the caption, since it replaces that text. It empties the first
// element, takes both bars back to 0 and moves the scroller to the origin.
void ViewerWindow::ShowInvalidImage() {
  MessageBeep(MB_OK);
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  SetText(hwnd_, kInvalidImageCaption);
  SendMessageW(picImage_[0], STM_SETIMAGE, IMAGE_BITMAP, 0);
  for (HWND bar : {Control("hbar"), Control("vbar")}) {
    SetScrollPos(bar, SB_CTL, 0, TRUE);
    EnableWindow(bar, FALSE);
  }
  // The flags have to agree with the disabled bars, because ApplyBar uses them to decide whether a
  // bar still needs resetting.
  hEnabled_ = false;
  vEnabled_ = false;
  HWND scroller = Control("picScroller");
  SetWindowPos(scroller, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Brings one bar in line with its layout. `enabled` carries the state from the call before, so a
// bar that is no longer needed is reset once and then left alone.
void ViewerWindow::ApplyBar(HWND bar, const BarLayout& layout, bool& enabled, int& maximum) {
  const Bar16 range = ScrollBar16(layout);
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_POS;
  if (layout.needed) {
    // The current position is read first so that resizing the window keeps the place. It is cut to
    // the new range: position 80 with a new maximum of 60 becomes 60.
    GetScrollInfo(bar, SB_CTL, &info);
    info.fMask = SIF_RANGE | SIF_POS;
    info.nMin = 0;
    info.nMax = range.maximum;
    info.nPos = std::min(info.nPos, range.maximum);
    SetScrollInfo(bar, SB_CTL, &info, TRUE);
    EnableWindow(bar, TRUE);
    enabled = true;
    maximum = range.maximum;
  } else if (enabled) {
    info.nMin = 0;
    info.nMax = 1;
    info.nPos = 0;
    SetScrollInfo(bar, SB_CTL, &info, TRUE);
    EnableWindow(bar, FALSE);
    enabled = false;
    maximum = 1;
  }
}

void ViewerWindow::LayoutScrollBars() {
  RECT inner{};
  GetClientRect(hwnd_, &inner);
  // The qualified name picks the free function; without it the call would find this method.
  bars_ = dideroz::LayoutScrollBars(UnitsFromPixels(inner.right, dpi_),
                                    UnitsFromPixels(inner.bottom, dpi_), contentWidth_,
                                    contentHeight_);
  HWND hbar = Control("hbar");
  HWND vbar = Control("vbar");
  // HWND_TOP keeps the bar in front of the picture area, which slides underneath it. The positions
  // are read further down, after ApplyBar may have cut or reset them.
  SetWindowPos(hbar, HWND_TOP, ScaleUnits(bars_.horizontal.left, dpi_),
               ScaleUnits(bars_.horizontal.top, dpi_), ScaleUnits(bars_.horizontal.length, dpi_),
               ScaleUnits(kScrollBarThickness, dpi_), SWP_NOACTIVATE);
  ApplyBar(hbar, bars_.horizontal, hEnabled_, hMaximum_);
  SetWindowPos(vbar, HWND_TOP, ScaleUnits(bars_.vertical.left, dpi_),
               ScaleUnits(bars_.vertical.top, dpi_), ScaleUnits(kScrollBarThickness, dpi_),
               ScaleUnits(bars_.vertical.length, dpi_), SWP_NOACTIVATE);
  ApplyBar(vbar, bars_.vertical, vEnabled_, vMaximum_);
  // The scrolled area follows the bars' values (0 when they were reset).
  HWND scroller = Control("picScroller");
  const std::int32_t left = OffsetAtPosition(GetScrollPos(hbar, SB_CTL), bars_.horizontal,
                                             ScrollBar16(bars_.horizontal));
  const std::int32_t top = OffsetAtPosition(GetScrollPos(vbar, SB_CTL), bars_.vertical,
                                            ScrollBar16(bars_.vertical));
  SetWindowPos(scroller, nullptr, ScaleUnits(left, dpi_), ScaleUnits(top, dpi_), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ViewerWindow::Scroll(HWND bar, int request) {
  const bool horizontal = bar == Control("hbar");
  const BarLayout& layout = horizontal ? bars_.horizontal : bars_.vertical;
  const Bar16 range = ScrollBar16(layout);
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_ALL;
  GetScrollInfo(bar, SB_CTL, &info);
  int position = info.nPos;
  // The SB_LEFT and SB_RIGHT names have the same values as their vertical counterparts, so one
  // switch serves both bars. Other requests, such as the end of a scroll, change nothing.
  switch (request) {
    case SB_LINELEFT: position -= range.smallChange; break;
    case SB_LINERIGHT: position += range.smallChange; break;
    case SB_PAGELEFT: position -= range.largeChange; break;
    case SB_PAGERIGHT: position += range.largeChange; break;
    case SB_LEFT: position = 0; break;
    case SB_RIGHT: position = range.maximum; break;
    case SB_THUMBTRACK:
    // The position comes from GetScrollInfo and not from the message, whose high word holds 16
    // bits.
    case SB_THUMBPOSITION: position = info.nTrackPos; break;
    default: return;
  }
  // Line and page steps can run past either end: 3 minus a step of 10 gives -7 and becomes 0.
  position = std::clamp(position, 0, range.maximum);
  SetScrollPos(bar, SB_CTL, position, TRUE);
  HWND scroller = Control("picScroller");
  RECT place{};
  GetWindowRect(scroller, &place);
  // The scroller's screen rectangle is mapped into the window as two points, so that the axis not
  // being scrolled keeps its coordinate.
  MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&place), 2);
  const int offset = ScaleUnits(OffsetAtPosition(position, layout, range), dpi_);
  SetWindowPos(scroller, nullptr, horizontal ? offset : place.left, horizontal ? place.top : offset,
               0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Takes the keyboard focus away from the bar after it was used.
  SetFocus(picImage_[0]);
}

LRESULT ViewerWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      WindowOpened();
      // The scale and font must be known before CreateControls uses them.
      TakeDpi(0);
      controls_ = CreateControls(hwnd_, ViewerControls(), dpi_, font_);
      HWND element = Control("picImage");
      // A static control needs SS_BITMAP before it shows an image sent with STM_SETIMAGE.
      SetWindowLongPtrW(element, GWL_STYLE, GetWindowLongPtrW(element, GWL_STYLE) | SS_BITMAP);
      picImage_.push_back(element);
      SetText(hwnd_, ViewerWindowRow().caption);
      PlaceWindow(ViewerWindowRow(), false);
      const WindowRow& row = ViewerWindowRow();
      SetWindowPos(hwnd_, nullptr, ScaleUnits(row.left, dpi_), ScaleUnits(row.top, dpi_), 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      // A minimized window keeps its bars as they were.
      if (wParam != SIZE_MINIMIZED && IsWindowVisible(hwnd_)) LayoutScrollBars();
      return 0;
    case WM_DPICHANGED: {
      TakeDpi(HIWORD(wParam));
      // The pictures keep their pixels; their places and the row's length
      // in layout units follow the new scale.
      if (contentWidth_ > 0) {
        // The row is measured again from the controls themselves: their pixel size has not
        // changed, but its value in layout units has.
        RowBuilder row;
        for (HWND element : picImage_) {
          const PicturePlace place = row.Next();
          RECT size{};
          GetClientRect(element, &size);
          SetWindowPos(element, nullptr, ScaleUnits(place.left, dpi_), ScaleUnits(place.top, dpi_),
                       0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
          row.Add(UnitsFromPixels(size.right, dpi_), UnitsFromPixels(size.bottom, dpi_));
        }
        const RowLayout layout = row.Finish();
        contentWidth_ = layout.contentWidth;
        contentHeight_ = layout.contentHeight;
        SetWindowPos(Control("picScroller"), nullptr, 0, 0, ScaleUnits(contentWidth_, dpi_),
                     ScaleUnits(contentHeight_, dpi_), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      // A changed size brings WM_SIZE, which lays out the bars with the scale and content size
      // stored above.
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
      // lParam is the bar's handle; it is 0 for a window's own built-in bars, which are ignored.
      if (lParam != 0) Scroll(reinterpret_cast<HWND>(lParam), LOWORD(wParam));
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      WindowClosed();
      return 0;
    default:
      return Default(message, wParam, lParam);
  }
}

}  // namespace dideroz::win32
