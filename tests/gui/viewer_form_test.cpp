/*
 * Exercises a window that shows bitmaps in a row, by loading real files into it and reading back
 * its title, labels, scroll bars and row position. The fixture writes grey squares to a scratch
 * folder and their paths go to SetFile; the last test instead has OpenMipViewer make the pictures
 * from a texture. Content sizes and bar values count 15 units to a pixel while widget geometry is
 * in pixels, so expectations convert between the two. A QApplication must exist before a form is
 * built, and a resize counts once the window is shown and events have run.
 */
#include "gui/viewer_form.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "core/platform.h"
#include "viewer/temp_entries.h"
#include "support/test_support.h"
#include "viewer/bmp_image.h"
#include "viewer/viewer_pipeline.h"

namespace dideroz {
namespace {

using testing::ScratchFolder;

// One application for the whole run, gone again before the process ends.
class Application : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  // QApplication takes argc by reference and goes on using argv, so both are members that outlive
  // it.
  int argc_ = 1;
  char name_[17] = "viewer_form_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
// The call runs during static initialisation, before the tests start; the constant just gives it a
// place. GoogleTest owns the Environment and deletes it.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new Application);

class ViewerFormTest : public ::testing::Test {
 protected:

  // Square bitmaps of the given sides, each a different grey.
  std::vector<std::string> Bitmaps(const std::vector<std::int32_t>& sides) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < sides.size(); ++i) {
      PixelArray pixels(sides[i], sides[i], 3);
      for (std::size_t b = 0; b < pixels.size(); ++b) {
        // Equal bytes give grey whatever the channel order, and the shade tells the position: the
        // third picture is 40. From the fourteenth on the cast wraps, 260 becoming 4.
        pixels.data()[b] = static_cast<std::uint8_t>(20 * i);
      }
      BMPImage image;
      image.Receive(pixels);
      // Named by index alone, so a second call in the same test overwrites the first call's files.
      paths.push_back(folder_.File(std::to_string(i) + ".bmp"));
      image.WriteFile(paths.back());
    }
    return paths;
  }

  // Resizes the shown window and lets the resize arrive.
  static void Resize(ViewerForm& form, int width, int height) {
    form.resize(width, height);
    QApplication::processEvents();
    // A failed ASSERT leaves just this helper; the calling test carries on.
    ASSERT_EQ(form.width(), width);
  }

  // Reads label 0 without checking, so the form must keep at least one label even when it was
  // given no files.
  static void ExpectInvalid(const ViewerForm& form) {
    EXPECT_TRUE(form.invalidImage());
    EXPECT_EQ(form.windowTitle(), "Glimmerbox - invalid image");
    EXPECT_TRUE(form.picImage()[0]->pixmap().isNull());
    EXPECT_FALSE(form.hbar()->isEnabled());
    EXPECT_FALSE(form.vbar()->isEnabled());
    EXPECT_EQ(form.hbar()->value(), 0);
    EXPECT_EQ(form.vbar()->value(), 0);
  }

  ScratchFolder folder_;
};

TEST_F(ViewerFormTest, OpensAsDesigned) {
  ViewerForm form;
  EXPECT_EQ(form.windowTitle(), "Viewer []");
  EXPECT_EQ(form.size(), QSize(581, 507));  // 8715 x 7605 units
  EXPECT_EQ(form.contentWidth(), 0);
  EXPECT_EQ(form.contentHeight(), 0);
  EXPECT_FALSE(form.hbar()->isEnabled());
  EXPECT_FALSE(form.vbar()->isEnabled());
  EXPECT_EQ(form.picImage().size(), 1u);
}

TEST_F(ViewerFormTest, NinePicturesOf256PixelsSitInARow) {
  ViewerForm form;
  form.SetFile(Bitmaps(std::vector<std::int32_t>(9, 256)), "/data/tree.ace");
  EXPECT_FALSE(form.invalidImage());
  EXPECT_EQ(form.windowTitle(), "Glimmerbox - /data/tree.ace");
  // One pixel of gap lies before, between and after the pictures: 15 * (9 * 256 + 10) = 34710
  // units wide and 15 * (256 + 2) = 3870 high.
  EXPECT_EQ(form.contentWidth(), 34710);
  EXPECT_EQ(form.contentHeight(), 3870);
  EXPECT_EQ(form.picScroller()->size(), QSize(34710 / 15, 3870 / 15));
  ASSERT_EQ(form.picImage().size(), 9u);
  for (int i = 0; i < 9; ++i) {
    const QLabel* element = form.picImage()[static_cast<std::size_t>(i)];
    EXPECT_EQ(element->geometry(), QRect(1 + i * 257, 1, 256, 256)) << i;
    EXPECT_EQ(element->pixmap().toImage().pixelColor(10, 10).red(), 20 * i);
  }
}

TEST_F(ViewerFormTest, AnEmptyCaptionGivesTheBareTitle) {
  ViewerForm form;
  form.SetFile(Bitmaps({4, 2, 1}), "");
  EXPECT_EQ(form.windowTitle(), "Glimmerbox");
  // Three pictures have four gaps, 105 + 60 = 165 units. The height follows the tallest picture,
  // not the last.
  EXPECT_EQ(form.contentWidth(), 15 * (4 + 2 + 1) + 15 * 4);
  EXPECT_EQ(form.contentHeight(), 15 * 4 + 30);
}

TEST_F(ViewerFormTest, NarrowingAndWideningTogglesTheHorizontalBar) {
  ViewerForm form;
  form.SetFile(Bitmaps({256, 128}), "t.ace");  // 15 x 384 + 45 = 5805 units, 387 pixels
  form.show();
  Resize(form, 500, 400);
  EXPECT_FALSE(form.hbar()->isEnabled());
  EXPECT_FALSE(form.vbar()->isEnabled());
  EXPECT_EQ(form.hbar()->value(), 0);
  EXPECT_EQ(form.picScroller()->x(), 0);

  Resize(form, 300, 400);
  // The 255 units are the 17 pixels of a bar's thickness, taken off although the vertical bar is
  // disabled. That leaves 4245 units or 283 pixels, and a maximum of 5805 - 4245 = 1560.
  const int visible = 300 * 15 - 255;
  ASSERT_TRUE(form.hbar()->isEnabled());
  EXPECT_FALSE(form.vbar()->isEnabled());
  // Our bar counts up from 0 by as much as the row is longer than the view.
  EXPECT_EQ(form.hbar()->minimum(), 0);
  EXPECT_EQ(form.hbar()->maximum(), 5805 - visible);
  EXPECT_EQ(form.hbar()->singleStep(), visible / 3);
  EXPECT_EQ(form.hbar()->pageStep(), 5805);
  EXPECT_EQ(form.hbar()->geometry(), QRect(0, 400 - 17, visible / 15, 17));

  // The bar counts in units; the row moves by the nearest whole pixel.
  struct Step {
    int units;
    int left;
  };
  // The pairs straddle the half pixel: 7 / 15 is 0.47 and stays, 8 / 15 is 0.53 and moves one. The
  // last is 1415 units, 94.3 pixels.
  for (const Step step : {Step{7, 0}, Step{8, -1}, Step{22, -1}, Step{23, -2},
                          Step{visible / 3, -94}}) {
    form.hbar()->setValue(step.units);
    EXPECT_EQ(form.picScroller()->x(), step.left) << step.units;
  }

  // At the far end the row's right edge meets the visible area's.
  form.hbar()->setValue(form.hbar()->maximum());
  // 1560 units shift the row by 104 pixels, and -104 + 387 = 283.
  EXPECT_EQ(form.picScroller()->x() + form.picScroller()->width(), visible / 15);

  Resize(form, 500, 400);
  EXPECT_FALSE(form.hbar()->isEnabled());
  EXPECT_EQ(form.hbar()->value(), 0);
  EXPECT_EQ(form.picScroller()->x(), 0);
}

TEST_F(ViewerFormTest, AShortWindowScrollsVerticallyAndBarsKeepTheirShortestLength) {
  ViewerForm form;
  form.SetFile(Bitmaps({256}), "t.ace");  // 3870 units high, 258 pixels
  form.show();
  Resize(form, 400, 200);
  ASSERT_TRUE(form.vbar()->isEnabled());
  EXPECT_EQ(form.vbar()->maximum(), 3870 - (200 * 15 - 255));
  form.vbar()->setValue(38);  // 2.53 pixels
  EXPECT_EQ(form.picScroller()->y(), -3);
  form.vbar()->setValue(form.vbar()->maximum());
  EXPECT_EQ(form.picScroller()->y() + form.picScroller()->height(), (200 * 15 - 255) / 15);

  // 20 pixels are 300 units, just 45 once the bar's thickness is off, so the shortest length of
  // 120 applies to both bars.
  Resize(form, 20, 20);
  EXPECT_EQ(form.hbar()->width(), 8);   // 120 units
  EXPECT_EQ(form.vbar()->height(), 8);
  EXPECT_EQ(form.vbar()->x(), 8);
}

// The wheel and the keys scroll as the bars do: a row too wide and too
// high, each move from the top left corner.
TEST_F(ViewerFormTest, TheWheelAndTheKeysScroll) {
  ViewerForm form;
  form.SetFile(Bitmaps({256, 256, 256}), "t.ace");
  form.show();
  Resize(form, 300, 120);
  ASSERT_TRUE(form.hbar()->isEnabled());
  ASSERT_TRUE(form.vbar()->isEnabled());
  const int lines = QApplication::wheelScrollLines();
  const auto wheel = [&form](QPoint angle, Qt::KeyboardModifiers modifiers) {
    // The pixel delta is left empty so that the angle alone drives the scrolling; 120 is one
    // notch, and a negative y scrolls down.
    QWheelEvent event(QPointF(50, 50), form.mapToGlobal(QPointF(50, 50)), QPoint(), angle,
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&form, &event);
  };
  struct Move {
    const char* name;
    std::function<void()> act;
    int h, v;  // the bars' values afterwards
  };
  QScrollBar* h = form.hbar();
  QScrollBar* v = form.vbar();
  // A notch moves the system's lines, at most a page, within the range.
  const auto notch = [lines](const QScrollBar* bar) {
    return std::min({lines * bar->singleStep(), bar->pageStep(), bar->maximum()});
  };
  // The expected values are computed here, once, so the table must be built after the resize that
  // sets the bars' ranges and steps.
  const std::vector<Move> moves = {
      {"wheel down", [&] { wheel({0, -120}, {}); }, 0, notch(v)},
      {"wheel up at the top", [&] { wheel({0, 120}, {}); }, 0, 0},
      {"shift and wheel", [&] { wheel({0, -120}, Qt::ShiftModifier); }, notch(h), 0},
      {"sideways wheel", [&] { wheel({-120, 0}, {}); }, notch(h), 0},
      {"Down", [&] { QTest::keyClick(&form, Qt::Key_Down); }, 0, v->singleStep()},
      {"Right", [&] { QTest::keyClick(&form, Qt::Key_Right); }, h->singleStep(), 0},
      {"Page Down", [&] { QTest::keyClick(&form, Qt::Key_PageDown); }, 0,
       std::min(v->pageStep(), v->maximum())},
      {"End", [&] { QTest::keyClick(&form, Qt::Key_End); }, h->maximum(), 0},
      {"Ctrl End", [&] { QTest::keyClick(&form, Qt::Key_End, Qt::ControlModifier); }, 0,
       v->maximum()},
      {"End, then Home", [&] {
         QTest::keyClick(&form, Qt::Key_End);
         QTest::keyClick(&form, Qt::Key_Home);
       }, 0, 0},
  };
  // If a notch reached the end of the range, it could not be told from a jump to the end. With
  // three lines it is 3 * 1415 = 4245, against a maximum of 11580 - 4245 = 7335.
  ASSERT_LT(notch(h), h->maximum());
  for (const Move& move : moves) {
    h->setValue(0);
    v->setValue(0);
    move.act();
    EXPECT_EQ(h->value(), move.h) << move.name;
    EXPECT_EQ(v->value(), move.v) << move.name;
    EXPECT_EQ(form.picScroller()->x(), -qRound(h->value() / 15.0)) << move.name;
  }

  // Only too wide: the wheel and the page keys move it sideways.
  Resize(form, 300, 400);
  ASSERT_LT(notch(h), h->maximum());
  ASSERT_FALSE(v->isEnabled());
  h->setValue(0);
  wheel({0, -120}, {});
  EXPECT_EQ(h->value(), notch(h));
  h->setValue(0);
  QTest::keyClick(&form, Qt::Key_PageDown);
  EXPECT_EQ(h->value(), std::min(h->pageStep(), h->maximum()));
}

TEST_F(ViewerFormTest, AMinimizedWindowKeepsItsBarsUntilRestored) {
  ViewerForm form;
  form.SetFile(Bitmaps({256, 128}), "t.ace");
  form.show();
  Resize(form, 300, 400);
  ASSERT_TRUE(form.hbar()->isEnabled());
  const QRect placed = form.hbar()->geometry();

  form.showMinimized();
  QApplication::processEvents();
  ASSERT_TRUE(form.isMinimized());
  // Resizing while minimized must leave the layout alone; the new width takes effect on restoring.
  form.resize(600, 400);
  QApplication::processEvents();
  EXPECT_TRUE(form.hbar()->isEnabled());
  EXPECT_EQ(form.hbar()->geometry(), placed);

  form.showNormal();
  QApplication::processEvents();
  EXPECT_EQ(form.width(), 600);
  EXPECT_FALSE(form.hbar()->isEnabled());
  // A disabled bar is still laid out: 8745 units are 583 pixels, wider than the 387 of the row.
  EXPECT_EQ(form.hbar()->width(), (600 * 15 - 255) / 15);
}

TEST_F(ViewerFormTest, AnEmptyListGivesTheInvalidImageState) {
  ViewerForm form;
  form.SetFile({}, "t.ace");
  ExpectInvalid(form);
}

TEST_F(ViewerFormTest, AMissingOrBrokenSecondFileGivesTheInvalidImageState) {
  std::vector<std::string> missing = Bitmaps({8, 4, 2});
  std::vector<std::string> broken = missing;
  missing[1] = folder_.File("not-there.bmp");
  broken[1] = folder_.File("broken.bmp");
  // The signature is right but the data ends inside the header, so the file exists and still
  // cannot be read.
  testing::WriteBytes(broken[1], {'B', 'M', 1, 2, 3});
  for (const auto& list : {missing, broken}) {
    ViewerForm form;
    form.show();
    form.SetFile(list, "t.ace");
    // The first file in both lists is good, so its empty label shows that a later failure also
    // clears pictures already loaded.
    ExpectInvalid(form);
    EXPECT_EQ(form.picImage().size(), 2u);  // the rest of the list is abandoned
  }
}

TEST_F(ViewerFormTest, OpenMipViewerOpensAnIndependentWindow) {
  ScratchFolder textures;
  // Kept apart from folder_, so that the texture itself is not among the files counted there
  // below.
  const std::string path = textures.File("mask.ace");
  testing::WriteBytes(path, testing::BuildPlainAce(
                                testing::IndependentChain(testing::PictureLike(16, 1)), 1));
  testing::ScriptedMessenger messenger;
  {
    testing::TempEntriesSetAside aside;
    setenv("TEMP", folder_.path().c_str(), 1);
    OpenMipViewer(path, messenger);
  }

  EXPECT_TRUE(messenger.shown().empty());
  ViewerForm* opened = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // The test gets no pointer from OpenMipViewer, so it looks for a visible form among the
    // application's top-level windows.
    if (auto* form = qobject_cast<ViewerForm*>(widget); form && form->isVisible()) opened = form;
  }
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->windowTitle().toStdString(), "Glimmerbox - " + path);
  // A side of 16 halves down to 1 in five steps: 16, 8, 4, 2, 1.
  EXPECT_EQ(opened->picImage().size(), 5u);
  EXPECT_TRUE(opened->testAttribute(Qt::WA_DeleteOnClose));
  EXPECT_EQ(folder_.List().size(), 5u);
  // Closing also has the window delete itself, so the pointer must not be used afterwards.
  opened->close();
}

}  // namespace
}  // namespace dideroz
