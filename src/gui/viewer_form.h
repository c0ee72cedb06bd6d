// The viewer window: a row of bitmaps side by side, level 0 first, in an
// area that scrolls as a whole behind two scroll bars. It only shows what it
// is given; the arithmetic lives in viewer_layout.h.
#ifndef DIDEROZ_GUI_VIEWER_FORM_H_
#define DIDEROZ_GUI_VIEWER_FORM_H_

#include <cstdint>
#include <string>
#include <vector>

#include <QWidget>

#include "core/messages.h"

class QLabel;
class QScrollBar;

namespace dideroz {

// ViewerForm: the viewer window, the mip levels of one texture side by side.
class ViewerForm : public QWidget {
  Q_OBJECT

 public:
  explicit ViewerForm(QWidget* parent = nullptr);

  // Sets the caption ("Glimmerbox - " and `strCaption`, or "Glimmerbox" when
  // that is empty) and shows the bitmaps. An empty list, or a bitmap that
  // cannot be read or decoded, ends in the invalid-image state.
  // `BMPfilenames` are the bitmaps' paths, level 0 first.
  void SetFile(const std::vector<std::string>& BMPfilenames, const std::string& strCaption);

  // Layout units (1/1440 inch, 15 to a pixel).
  std::int32_t contentWidth() const { return contentWidth_; }
  std::int32_t contentHeight() const { return contentHeight_; }
  bool invalidImage() const { return invalidImage_; }

  // The controls: the bars for a test or a tool to move as a user would.
  const QWidget* picScroller() const { return picScroller_; }
  QScrollBar* hbar() const { return hbar_; }
  QScrollBar* vbar() const { return vbar_; }
  const std::vector<QLabel*>& picImage() const { return picImage_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  // The wheel and the keys scroll the row as the bars do.
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void LayoutScrollBars();
  void ShowInvalidImage();
  bool LoadPicture(QLabel* element, const std::string& path);
  QLabel* CreateElement();
  void hbar_Change(int value);
  void vbar_Change(int value);

  QWidget* picScroller_;  // picScroller: the area the pictures move in
  QScrollBar* vbar_;      // vbar, hbar: the vertical and horizontal bars
  QScrollBar* hbar_;
  // picImage: one picture element per mip level, level 0 first.
  std::vector<QLabel*> picImage_;
  std::int32_t contentWidth_ = 0;
  std::int32_t contentHeight_ = 0;
  bool invalidImage_ = false;
};

// A new, independent viewer window on the bitmaps, shown; it deletes itself
// when closed.
ViewerForm* OpenViewerWindow(const std::vector<std::string>& BMPfilenames,
                             const std::string& strCaption);

// What the main window's hidden Command2 runs once its file checks have
// passed: the mip viewer pipeline on `path`, opening a new, independent
// viewer window that deletes itself when closed. Messages go to `messenger`.
void OpenMipViewer(const std::string& path, Messenger& messenger);

}  // namespace dideroz

#endif  // DIDEROZ_GUI_VIEWER_FORM_H_
