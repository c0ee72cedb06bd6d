// The hourglass over one window for as long as the object lives, restored
// on every way out. Controls with a pointer of their own (a text box's text
// pointer, a link's hand) are covered too; other windows and the message
// boxes keep their pointers.
#ifndef DIDEROZ_GUI_BUSY_POINTER_H_
#define DIDEROZ_GUI_BUSY_POINTER_H_

#include <optional>
#include <utility>
#include <vector>

#include <QCursor>
#include <QPointer>
#include <QWidget>

namespace dideroz {

class BusyPointer {
 public:
  explicit BusyPointer(QWidget& window);
  ~BusyPointer();
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;

 private:
  void Cover(QWidget& widget);

  // Each covered widget with the pointer it had set, if any.
  std::vector<std::pair<QPointer<QWidget>, std::optional<QCursor>>> saved_;
};

}  // namespace dideroz

#endif  // DIDEROZ_GUI_BUSY_POINTER_H_
