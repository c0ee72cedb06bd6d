// The directory window on Qt's offscreen platform: its controls, the passes
// run from its buttons, the 1024 option, the drive check, the resize rule
// and what it leaves for the main window.
#include "gui/frm_zelop_dir.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <gtest/gtest.h>

#include "core/rebuild.h"
#include "gui/form1.h"
#include "pass/mount_table.h"
#include "support/zelop_dir_fixtures.h"
#include "core/settings.h"
#include "support/test_support.h"

namespace dideroz {
namespace {

using testing::AcceptedTexture;
using testing::Lines;
using testing::Plant;
using testing::ScratchFolder;
using testing::ScriptedMessenger;
using testing::TextureWithoutMips;
using testing::ZeloppedLines;

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "zelop_dir_window_test";
  static char* argv[] = {name, nullptr};
  // Kept for the whole run: Qt wants one application object, made once.
  static QApplication* application = new QApplication(argc, argv);
  (void)application;
}

QRect Px(int left, int top, int width, int height) {
  return QRect(left / 15, top / 15, width / 15, height / 15);
}

// True when a click at the middle of `control` lands on it (it is in front).
bool InFront(QWidget* window, QWidget* control) {
  QWidget* hit = window->childAt(control->geometry().center());
  return hit == control || control->isAncestorOf(hit);
}

std::string FromCrLf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

// How long a test waits for a pass to end: generous, since the sanitizer
// build is many times slower.
constexpr int kPassTimeout = 5 * 60 * 1000;

class ZelopDirWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    ResetSettings();
    main_ = std::make_unique<Form1>(options_, mainMessenger_);
    main_->show();
  }

  void TearDown() override {
    if (window_) Close();
    main_.reset();
  }

  // The drive list shows volumes_, not the machine's: the tests pass the
  // same wherever they run, a chroot without a mount table included.
  frmZelopDir* Open(std::deque<Answer> script = {}) {
    messenger_ = std::make_unique<ScriptedMessenger>(std::move(script));
    window_ = OpenZelopDirWindow(main_.get(), options_, *messenger_, [this] { return volumes_; });
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_));
    return window_;
  }

  // Opens the window with `folder` as the process's current folder.
  frmZelopDir* OpenIn(const std::string& folder) {
    const QString before = QDir::currentPath();
    EXPECT_TRUE(QDir::setCurrent(QString::fromStdString(folder)));
    Open();
    QDir::setCurrent(before);
    return window_;
  }

  QListWidget* Folders() { return Find<QListWidget>("Dir1"); }

  // True when the folder list shows exactly one row as current and selected,
  // wholly in its visible area, and that row names the passes' folder.
  bool CurrentShownInView() {
    QListWidget* list = Folders();
    QListWidgetItem* current = list->currentItem();
    const QList<QListWidgetItem*> selected = list->selectedItems();
    if (current == nullptr || selected.size() != 1 || selected[0] != current) return false;
    const QRect row = list->visualItemRect(current);
    return !row.isEmpty() && list->viewport()->rect().contains(row) &&
           current->toolTip() == window_->currentFolder();
  }

  // The rows of the folder list, by name.
  QStringList RowNames() {
    QStringList names;
    for (int row = 0; row < Folders()->count(); ++row) names << Folders()->item(row)->text();
    return names;
  }

  // The first line of the log: the folder a pass ran on.
  std::string Header() const {
    const std::string text = Log();
    return text.substr(0, text.find("\r\n"));
  }

  void Close() {
    window_->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  template <class Control>
  Control* Find(const char* name) {
    Control* control = window_->findChild<Control*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  // Clicks a pass button and lets the window's events run until the pass
  // is over, its end shown.
  void RunPass(const char* button) {
    QSignalSpy ended(window_.data(), &frmZelopDir::passFinished);
    QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton);
    WaitForPass(window_, ended);
  }

  // Lets the window's events run until `ended`, made before the pass was
  // started or asked to stop, has heard of its end.
  static void WaitForPass(frmZelopDir* window, QSignalSpy& ended) {
    EXPECT_TRUE(!ended.isEmpty() || ended.wait(kPassTimeout));
    ASSERT_FALSE(window->passRunning());
  }

  // Lets the window's events run until `done` holds, looking again each
  // time the log on screen changes and when a pass ends; false when two
  // minutes run out first.
  bool WaitForLog(const std::function<bool()>& done) {
    QEventLoop loop;
    const auto look = [&] {
      if (done()) loop.quit();
    };
    QObject::connect(Find<QPlainTextEdit>("txtOutput"), &QPlainTextEdit::textChanged, &loop, look);
    QObject::connect(window_.data(), &frmZelopDir::passFinished, &loop, look);
    QTimer::singleShot(std::chrono::minutes(2), &loop, &QEventLoop::quit);
    if (!done()) loop.exec();
    return done();
  }

  std::string Log() const { return window_->log().Text(); }
  std::string Shown() { return Find<QPlainTextEdit>("txtOutput")->toPlainText().toStdString(); }

  void Resize(int width, int height) {
    window_->resize(width, height);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->size() == QSize(width, height); }, 1000));
    ASSERT_EQ(window_->size(), QSize(width, height));
  }

  std::vector<VolumeState> volumes_ = {{"/", true, std::int64_t{1} << 30}};
  RebuildOptions options_;
  ScriptedMessenger mainMessenger_;
  std::unique_ptr<ScriptedMessenger> messenger_;
  std::unique_ptr<Form1> main_;
  QPointer<frmZelopDir> window_;
  ScratchFolder scratch_;
};

TEST_F(ZelopDirWindowTest, OpensAsDesignedInPlaceOfTheMainWindow) {
  Open();
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("DiderOz - Process Directories"));
  EXPECT_FALSE(main_->isVisible());
  EXPECT_FALSE(ProcessSettings().AddMipsTo1024s);
  EXPECT_EQ(window_->size(), QSize(504, 255));

  struct Row {
    const char* name;
    QRect place;
  };
  const std::vector<Row> places = {
      {"Drive1", Px(120, 120, 2055, 315)},     {"Dir1", Px(120, 480, 2055, 2340)},
      {"Text1", Px(120, 480, 2055, 2340)},     {"Label1", Px(2280, 120, 1935, 255)},
      {"lblClear", Px(6600, 120, 855, 255)},   {"txtOutput", Px(2280, 360, 5175, 2460)},
      {"chkProcessSubdirs", Px(120, 2880, 1935, 255)},
      {"chkCompression", Px(120, 3120, 1935, 255)},
      {"chkMip1024s", Px(120, 3360, 2055, 255)},
      {"cmdScan", Px(6360, 2880, 1095, 375)},  {"cmdZelopDir", Px(6360, 3360, 1095, 375)},
  };
  for (const Row& row : places) {
    QWidget* control = Find<QWidget>(row.name);
    EXPECT_EQ(control->geometry(), row.place) << row.name;
    EXPECT_TRUE(control->isEnabled()) << row.name;
  }

  EXPECT_EQ(Find<QLabel>("Label1")->text(), QStringLiteral("Output Log:"));
  QLabel* clear = Find<QLabel>("lblClear");
  EXPECT_EQ(clear->text(), QStringLiteral("Clear"));
  EXPECT_TRUE(clear->alignment() & Qt::AlignRight);
  EXPECT_TRUE(clear->font().underline());
  EXPECT_EQ(clear->font().family(), QStringLiteral("MS Sans Serif"));
  EXPECT_DOUBLE_EQ(clear->font().pointSizeF(), 8.25);
  EXPECT_EQ(clear->palette().color(QPalette::WindowText), QColor(Qt::blue));

  struct Box {
    const char* name;
    const char* caption;
    bool checked;
  };
  for (const Box& box : {Box{"chkProcessSubdirs", "Process Subdirectores", false},
                         Box{"chkCompression", "Compress output files", true},
                         Box{"chkMip1024s", "Add mips to 1024x1024s", false}}) {
    QCheckBox* control = Find<QCheckBox>(box.name);
    EXPECT_EQ(control->text(), QString::fromLatin1(box.caption));
    EXPECT_EQ(control->isChecked(), box.checked) << box.name;
  }
  EXPECT_EQ(Find<QPushButton>("cmdScan")->text(), QStringLiteral("Scan"));
  EXPECT_EQ(Find<QPushButton>("cmdZelopDir")->text(), QStringLiteral("Zelop!"));

  QPlainTextEdit* output = Find<QPlainTextEdit>("txtOutput");
  EXPECT_TRUE(output->isReadOnly());
  EXPECT_EQ(output->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_TRUE(output->toPlainText().isEmpty());
  EXPECT_TRUE(InFront(window_, Find<QWidget>("Dir1")));

  EXPECT_EQ(window_->currentFolder(), QDir::currentPath());
  EXPECT_FALSE(Find<QComboBox>("Drive1")->currentText().isEmpty());

  Close();
  EXPECT_TRUE(window_.isNull());
  EXPECT_TRUE(main_->isVisible());
  EXPECT_TRUE(ProcessSettings().AddMipsTo1024s);
}

// The drive list starts on the volume of the current folder, not on the
// first volume listed.
TEST_F(ZelopDirWindowTest, OpensOnTheVolumeOfTheCurrentFolder) {
  const std::string volume = scratch_.path();
  testing::MakeFolder(volume + "/route");
  const std::vector<VolumeState> volumes = {{"/", true, 1 << 20}, {volume, true, 1 << 20}};
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(volume + "/route")));
  frmZelopDir window(nullptr, options_, mainMessenger_, [&volumes] { return volumes; });
  QDir::setCurrent(before);
  EXPECT_EQ(window.findChild<QComboBox*>(QStringLiteral("Drive1"))->currentText().toStdString(),
            volume);
  EXPECT_EQ(window.currentFolder().toStdString(), volume + "/route");
}

// The machine's own volume listing, read without the toolkit, says of each
// volume what Qt's storage information says: whether it is ready and
// whether it passes the drive check (the free space itself moves while
// other programs write).
TEST(SystemVolumesTest, AgreeWithQtsStorageInformation) {
  for (const VolumeState& volume : SystemVolumes()) {
    const QStorageInfo storage(QFile::decodeName(QByteArray::fromStdString(volume.root)));
    EXPECT_EQ(volume.ready, storage.isValid() && storage.isReady()) << volume.root;
    EXPECT_EQ(VolumeIsUsable({volume}, volume.root),
              storage.isValid() && storage.isReady() && storage.bytesAvailable() > 8)
        << volume.root;
  }
}

TEST_F(ZelopDirWindowTest, ResizeFollowsTheRightAndBottomEdgesDownToTheSmallestSize) {
  Open();
  Resize(600, 400);  // 9000 x 6000 units
  EXPECT_EQ(Find<QWidget>("txtOutput")->geometry(), Px(2280, 360, 9000 - 2385, 6000 - 1365));
  EXPECT_EQ(Find<QWidget>("cmdZelopDir")->geometry(), Px(9000 - 1200, 6000 - 465, 1095, 375));
  EXPECT_EQ(Find<QWidget>("cmdScan")->geometry(), Px(9000 - 1200, 6000 - 945, 1095, 375));
  EXPECT_EQ(Find<QWidget>("Dir1")->geometry(), Px(120, 480, 2055, 6000 - 1485));
  EXPECT_EQ(Find<QWidget>("Text1")->geometry(), Px(120, 480, 2055, 6000 - 1485));
  EXPECT_EQ(Find<QWidget>("chkMip1024s")->geometry(), Px(120, 6000 - 465, 2055, 255));
  EXPECT_EQ(Find<QWidget>("lblClear")->geometry(), Px(9000 - 960, 120, 855, 255));

  // Below 6700 x 2500 units everything stays as at that size, whose places
  // round to the nearest pixel: 6700 - 1200 = 5500 units is 366.7 pixels.
  Resize(200, 100);
  EXPECT_EQ(Find<QWidget>("cmdScan")->geometry(), QRect(367, 104, 73, 25));
  EXPECT_EQ(Find<QWidget>("cmdZelopDir")->geometry(), QRect(367, 136, 73, 25));
  EXPECT_EQ(Find<QWidget>("txtOutput")->geometry(), QRect(152, 24, 288, 76));
  EXPECT_EQ(Find<QWidget>("Dir1")->geometry(), QRect(8, 32, 137, 68));

  Resize(504, 255);
  EXPECT_EQ(Find<QWidget>("cmdScan")->geometry(), Px(6360, 2880, 1095, 375));
}

TEST_F(ZelopDirWindowTest, PassesAppendToOneLogThatClearEmpties) {
  const std::string root = scratch_.path();
  Plant(root + "/a/inner.ace", AcceptedTexture(4, 0));
  Plant(root + "/top.ace", TextureWithoutMips(4, 0));
  Open();
  window_->setCurrentFolder(QString::fromStdString(root));
  ASSERT_EQ(window_->currentFolder().toStdString(), root);

  Find<QCheckBox>("chkProcessSubdirs")->setChecked(true);
  RunPass("cmdScan");
  const std::string scan = Lines({"Scanning " + root + " and subdirectories...", root,
                                  root + "/a", "  inner.ace  24-bit, no alpha  : can/will be zelopped!",
                                  "  top.ace  24-bit, no alpha (cab bitmap)  : cannot/will not be zelopped",
                                  "ace files found: 2", "ace files to zelop: 1"});
  EXPECT_EQ(Log(), scan);
  EXPECT_EQ(Shown(), FromCrLf(scan));

  Find<QCheckBox>("chkProcessSubdirs")->setChecked(false);
  RunPass("cmdZelopDir");
  const std::string zelop = Lines({"Zelopping files in " + root + "...", root,
                                   "  top.ace  24-bit, no alpha (cab bitmap)  : not zelopped"});
  EXPECT_EQ(Log(), scan + zelop);
  EXPECT_EQ(Shown(), FromCrLf(scan + zelop));
  // A short log shows no counts at all, and the pointer is back.
  EXPECT_TRUE(messenger_->shown().empty());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  QTest::mouseClick(Find<QLabel>("lblClear"), Qt::LeftButton);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Shown(), "");
  EXPECT_TRUE(Find<QCheckBox>("chkCompression")->isChecked());
}

TEST_F(ZelopDirWindowTest, ALongLogRepeatsTheCountsInAMessage) {
  // 100 names of 200 characters make a log of about 25000 characters.
  ScratchFolder many;
  for (int i = 0; i < 100; ++i) {
    const std::string number = std::to_string(1000 + i);
    Plant(many.File(std::string(192, 'n') + number + ".ace"), AcceptedTexture(2, 0));
  }
  Open();
  window_->setCurrentFolder(QString::fromStdString(many.path()));
  RunPass("cmdScan");
  ASSERT_GT(window_->log().Characters(), kLongLogCharacters);
  ASSERT_EQ(messenger_->shown().size(), 1u);
  EXPECT_EQ(messenger_->shown()[0].text, ".ace files found: 100\r\n.ace files to zelop: 100");
  EXPECT_EQ(messenger_->shown()[0].icon, Icon::Information);

  RunPass("cmdZelopDir");
  ASSERT_EQ(messenger_->shown().size(), 2u);
  EXPECT_EQ(messenger_->shown()[1].text, ".ace files found: 100\r\n.ace files zelopped: 100");

  // After "Clear" the next short pass is quiet again.
  QTest::mouseClick(Find<QLabel>("lblClear"), Qt::LeftButton);
  window_->setCurrentFolder(QString::fromStdString(scratch_.path()));
  RunPass("cmdScan");
  EXPECT_EQ(messenger_->shown().size(), 2u);
}

TEST_F(ZelopDirWindowTest, TheMainWindowShowsTheCompressionTheLastPassCopied) {
  Plant(scratch_.File("one.ace"), AcceptedTexture(4, 0));
  QCheckBox* mainBox = main_->findChild<QCheckBox*>(QStringLiteral("chkCompress"));
  ASSERT_NE(mainBox, nullptr);
  ASSERT_EQ(mainBox->text(), QStringLiteral("&Compress output file"));
  ASSERT_TRUE(mainBox->isChecked());
  Open();
  window_->setCurrentFolder(QString::fromStdString(scratch_.path()));
  QTest::mouseClick(Find<QCheckBox>("chkCompression"), Qt::LeftButton);
  ASSERT_FALSE(Find<QCheckBox>("chkCompression")->isChecked());
  RunPass("cmdScan");
  Close();
  EXPECT_TRUE(main_->isVisible());
  EXPECT_FALSE(options_.compress);
  EXPECT_FALSE(mainBox->isChecked());
}

TEST_F(ZelopDirWindowTest, TheRebuildPassWritesWhatTheCompressionBoxSays) {
  const std::vector<std::uint8_t> original = AcceptedTexture(8, 0);
  Plant(scratch_.File("t.ace"), original);
  Open();
  window_->setCurrentFolder(QString::fromStdString(scratch_.path()));
  QTest::mouseClick(Find<QCheckBox>("chkCompression"), Qt::LeftButton);
  RunPass("cmdZelopDir");
  const std::vector<std::uint8_t> rebuilt = testing::ReadBytes(scratch_.File("t.ace"));
  ASSERT_GE(rebuilt.size(), 16u);
  EXPECT_EQ(std::string(rebuilt.begin(), rebuilt.begin() + 16), "SIMISA@@@@@@@@@@");
  EXPECT_NE(rebuilt, original);
}

TEST_F(ZelopDirWindowTest, The1024OptionAsksAndClosingTurnsTheRuleOn) {
  Plant(scratch_.File("cab.ace"), TextureWithoutMips(1024, 0));
  Open({Answer::No, Answer::Yes});
  window_->setCurrentFolder(QString::fromStdString(scratch_.path()));
  QCheckBox* box = Find<QCheckBox>("chkMip1024s");
  const std::string refused = "  cab.ace  24-bit, no alpha (cab bitmap)  : cannot/will not be zelopped";
  const std::string accepted = "  cab.ace  24-bit, no alpha (cab bitmap)  : can/will be zelopped!";

  RunPass("cmdScan");
  EXPECT_NE(Log().find(refused), std::string::npos);

  QTest::mouseClick(box, Qt::LeftButton);  // answered No
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(ProcessSettings().AddMipsTo1024s);
  ASSERT_EQ(messenger_->shown().size(), 1u);
  EXPECT_EQ(messenger_->shown()[0].buttons, Buttons::YesNo);

  QTest::mouseClick(box, Qt::LeftButton);  // answered Yes
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(ProcessSettings().AddMipsTo1024s);
  QTest::mouseClick(Find<QLabel>("lblClear"), Qt::LeftButton);
  RunPass("cmdScan");
  EXPECT_NE(Log().find(accepted), std::string::npos);

  QTest::mouseClick(box, Qt::LeftButton);  // unchecked: no question
  EXPECT_FALSE(ProcessSettings().AddMipsTo1024s);
  EXPECT_EQ(messenger_->shown().size(), 2u);

  Close();
  EXPECT_TRUE(ProcessSettings().AddMipsTo1024s);
}

// The passes take the rule from the window's own box, not from whatever the
// process-wide setting says meanwhile.
TEST_F(ZelopDirWindowTest, ThePassesFollowTheBoxNotTheProcessWideSetting) {
  Plant(scratch_.File("cab.ace"), TextureWithoutMips(1024, 0));
  Open({Answer::Yes});
  window_->setCurrentFolder(QString::fromStdString(scratch_.path()));
  ProcessSettings().AddMipsTo1024s = true;
  RunPass("cmdScan");
  EXPECT_NE(Log().find("cab.ace  24-bit, no alpha (cab bitmap)  : cannot/will not be zelopped"),
            std::string::npos);

  QTest::mouseClick(Find<QCheckBox>("chkMip1024s"), Qt::LeftButton);  // answered Yes
  ProcessSettings().AddMipsTo1024s = false;
  RunPass("cmdScan");
  EXPECT_NE(Log().find("cab.ace  24-bit, no alpha (cab bitmap)  : can/will be zelopped!"),
            std::string::npos);
}

TEST_F(ZelopDirWindowTest, EveryOpeningIsAFreshWindow) {
  Plant(scratch_.File("one.ace"), AcceptedTexture(4, 0));
  Open();
  window_->setCurrentFolder(QString::fromStdString(scratch_.path()));
  Find<QCheckBox>("chkProcessSubdirs")->setChecked(true);
  Find<QCheckBox>("chkCompression")->setChecked(false);
  RunPass("cmdScan");
  Close();
  ASSERT_TRUE(window_.isNull());

  Open();
  EXPECT_TRUE(Log().empty());
  EXPECT_FALSE(Find<QCheckBox>("chkProcessSubdirs")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>("chkCompression")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>("chkMip1024s")->isChecked());
  EXPECT_FALSE(main_->isVisible());
}

TEST_F(ZelopDirWindowTest, AnUnusableDriveCoversTheFolderListAndDisablesThePasses) {
  const std::string usable = scratch_.path();
  std::vector<VolumeState> volumes = {
      {usable, true, 1 << 20}, {"/no/medium", false, 0}, {"/full/disc", true, 8}};
  Open();
  window_->setVolumeSource([&volumes] { return volumes; });
  QComboBox* drives = Find<QComboBox>("Drive1");
  ASSERT_EQ(drives->count(), 3);
  const std::vector<const char*> switched = {"Dir1", "cmdScan", "cmdZelopDir", "chkProcessSubdirs",
                                             "chkCompression", "chkMip1024s"};
  auto expectUsable = [&](bool enabled) {
    for (const char* name : switched) EXPECT_EQ(Find<QWidget>(name)->isEnabled(), enabled) << name;
    EXPECT_TRUE(drives->isEnabled());
    EXPECT_TRUE(Find<QWidget>("lblClear")->isEnabled());
    EXPECT_EQ(InFront(window_, Find<QWidget>("Dir1")), enabled);
    EXPECT_EQ(InFront(window_, Find<QWidget>("Text1")), !enabled);
  };

  drives->setCurrentIndex(drives->findText(QStringLiteral("/no/medium")));
  expectUsable(false);
  drives->setCurrentIndex(drives->findText(QString::fromStdString(usable)));
  expectUsable(true);
  EXPECT_EQ(window_->currentFolder().toStdString(), usable);
  drives->setCurrentIndex(drives->findText(QStringLiteral("/full/disc")));
  expectUsable(false);
  EXPECT_EQ(window_->currentFolder().toStdString(), usable);

  // A volume that has filled up since it was listed is found out on choosing.
  volumes[0].bytesAvailable = 0;
  drives->setCurrentIndex(drives->findText(QString::fromStdString(usable)));
  expectUsable(false);
}

// The pass runs beside the window: the log is painted while it grows, in
// walk order, with the hourglass over this window and no other.
TEST_F(ZelopDirWindowTest, TheLogIsPaintedDuringThePassUnderTheHourglass) {
  constexpr int kFiles = 500;
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    // Built in steps: GCC 12 warns wrongly about `"t" + std::to_string(...)`.
    std::string name = std::to_string(1000 + i);
    name.insert(0, 1, 't');
    names.push_back(name + ".ace");
    Plant(scratch_.File(names.back()), AcceptedTexture(8, 0, static_cast<std::uint32_t>(i)));
  }
  Open();
  window_->setCurrentFolder(QString::fromStdString(scratch_.path()));
  window_->setPassWorkers(1);

  // The hourglass is the window's own, over the log too; the program's
  // other windows and its message boxes keep their pointers.
  struct PaintWatch : QObject {
    frmZelopDir* window = nullptr;
    QPlainTextEdit* output = nullptr;
    std::vector<std::string> lastLines;  // painted while the pass ran
    int paintsWithoutHourglass = 0;
    int hourglassesElsewhere = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint && window->passRunning()) {
        lastLines.push_back(output->document()->lastBlock().previous().text().toStdString());
        if (output->viewport()->cursor().shape() != Qt::WaitCursor ||
            window->cursor().shape() != Qt::WaitCursor) {
          ++paintsWithoutHourglass;
        }
        if (QApplication::overrideCursor() != nullptr) ++hourglassesElsewhere;
      }
      return QObject::eventFilter(watched, event);
    }
  } watch;
  watch.window = window_;
  watch.output = Find<QPlainTextEdit>("txtOutput");
  const Qt::CursorShape ownPointer = watch.output->viewport()->cursor().shape();
  ASSERT_NE(ownPointer, Qt::WaitCursor);
  watch.output->viewport()->installEventFilter(&watch);

  RunPass("cmdZelopDir");
  watch.output->viewport()->removeEventFilter(&watch);

  // Painted more than once while it ran, each time further down the walk.
  ASSERT_GE(watch.lastLines.size(), 2u);
  std::size_t reached = 0;
  for (const std::string& line : watch.lastLines) {
    const auto at = std::find_if(names.begin(), names.end(), [&line](const std::string& name) {
      return line.starts_with("  " + name + " ");
    });
    if (at == names.end()) continue;  // the header or the folder line
    const auto index = static_cast<std::size_t>(at - names.begin());
    EXPECT_GE(index, reached);
    reached = index;
  }
  EXPECT_GT(reached, 0u);
  EXPECT_EQ(watch.paintsWithoutHourglass, 0);
  EXPECT_EQ(watch.hourglassesElsewhere, 0);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(window_->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(watch.output->viewport()->cursor().shape(), ownPointer);
  EXPECT_EQ(Find<QLabel>("lblClear")->cursor().shape(), Qt::PointingHandCursor);
  const std::string log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), kFiles + 2);
}

// A route of textures for the tests that stop a pass: four kinds of texture
// in turn, and what each looks like rebuilt.
struct StoppableRoute {
  std::vector<std::string> names;
  std::vector<std::vector<std::uint8_t>> originals;  // four kinds
  std::vector<std::vector<std::uint8_t>> rebuilt;

  StoppableRoute(const ScratchFolder& folder, int files) {
    ScratchFolder reference;
    for (int kind = 0; kind < 4; ++kind) {
      originals.push_back(AcceptedTexture(128, static_cast<std::int16_t>(kind % 2 == 0 ? 0 : 8),
                                          static_cast<std::uint32_t>(kind)));
      const std::string path = reference.File(std::to_string(kind) + ".ace");
      Plant(path, originals.back());
      ScriptedMessenger quiet;
      EXPECT_TRUE(DiderOz(path, RebuildOptions{}, quiet));
      rebuilt.push_back(testing::ReadBytes(path));
    }
    for (int i = 0; i < files; ++i) {
      std::string name = std::to_string(1000 + i);
      name.insert(0, 1, 's');
      names.push_back(name + ".ace");
      Plant(folder.File(names.back()), originals[static_cast<std::size_t>(i % 4)]);
    }
  }

  // Each texture rebuilt or untouched: the first `done` rebuilt, the rest
  // as they were.
  void ExpectRebuiltUpTo(const ScratchFolder& folder, int done) const {
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::vector<std::uint8_t> bytes = testing::ReadBytes(folder.File(names[i]));
      const bool wasDone = static_cast<int>(i) < done;
      EXPECT_EQ(bytes, wasDone ? rebuilt[i % 4] : originals[i % 4]) << names[i];
    }
    EXPECT_EQ(folder.List(), names);
  }
};

// The files done, as the stop line gives them; -1 without a stop line.
int StoppedAfter(const std::string& log, int files) {
  const std::string tail = " of " + std::to_string(files) + " ace files\r\n";
  const std::string head = "Pass stopped after ";
  const std::size_t at = log.rfind(head);
  if (at == std::string::npos || !log.ends_with(tail)) return -1;
  return std::stoi(log.substr(at + head.size()));
}

TEST_F(ZelopDirWindowTest, KeepsHandlingEventsWhileAPassRunsAndEscapeStopsIt) {
  constexpr int kFiles = 200;
  const StoppableRoute route(scratch_, kFiles);
  Open({Answer::Yes});
  window_->setCurrentFolder(QString::fromStdString(scratch_.path()));
  window_->setPassWorkers(2);
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_));

  QTest::mouseClick(Find<QPushButton>("cmdZelopDir"), Qt::LeftButton);
  ASSERT_TRUE(window_->passRunning());

  // Events posted now are handled while the pass runs: a resize by the
  // resize rule, a timer, an event of the test's own.
  struct Counter : QObject {
    int seen = 0;
    bool event(QEvent* e) override {
      if (e->type() == QEvent::User) ++seen;
      return QObject::event(e);
    }
  } counter;
  QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
  bool timerRan = false;
  QTimer::singleShot(0, window_, [&timerRan] { timerRan = true; });
  Resize(600, 400);
  EXPECT_EQ(Find<QWidget>("txtOutput")->geometry(), Px(2280, 360, 9000 - 2385, 6000 - 1365));
  EXPECT_EQ(Find<QWidget>("cmdZelopDir")->geometry(), Px(9000 - 1200, 6000 - 465, 1095, 375));
  WaitForLog([this] { return !window_->passRunning() || ZeloppedLines(Log()) >= 3; });
  ASSERT_TRUE(window_->passRunning()) << "the pass ended before the test could stop it";
  EXPECT_EQ(counter.seen, 1);
  EXPECT_TRUE(timerRan);
  // Files done of files found, at the start of the caption where a title
  // bar shows it, then the window's own name.
  const QString caption = window_->windowTitle();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+ of 200 files.* - DiderOz - Process Directories$"))
                  .match(caption)
                  .hasMatch())
      << caption.toStdString();

  QSignalSpy ended(window_.data(), &frmZelopDir::passFinished);
  QTest::keyClick(window_, Qt::Key_Escape);
  WaitForPass(window_, ended);
  ASSERT_EQ(messenger_->shown().size(), 1u);
  EXPECT_EQ(messenger_->shown()[0].text,
            "A pass is running.  Stop it once the files being worked on are finished?");
  EXPECT_EQ(messenger_->shown()[0].buttons, Buttons::YesNo);

  const std::string log = Log();
  const int done = StoppedAfter(log, kFiles);
  ASSERT_GE(done, 3) << log.substr(log.size() > 300 ? log.size() - 300 : 0);
  EXPECT_LT(done, kFiles);
  EXPECT_EQ(ZeloppedLines(log), done);
  route.ExpectRebuiltUpTo(scratch_, done);
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("DiderOz - Process Directories"));
  EXPECT_NE(window_->cursor().shape(), Qt::WaitCursor);
  // The window works as before: a short pass now runs to its end.
  RunPass("cmdScan");
  EXPECT_TRUE(Log().ends_with("ace files to zelop: 200\r\n"));
}

TEST_F(ZelopDirWindowTest, ClosingDuringAPassAsksAndClosesOnceItHasStopped) {
  constexpr int kFiles = 300;
  const StoppableRoute route(scratch_, kFiles);
  Open({Answer::No, Answer::Yes});
  window_->setCurrentFolder(QString::fromStdString(scratch_.path()));
  window_->setPassWorkers(1);
  QTest::mouseClick(Find<QPushButton>("cmdZelopDir"), Qt::LeftButton);
  const auto waitForLines = [this](int lines) {
    WaitForLog([this, lines] { return !window_->passRunning() || ZeloppedLines(Log()) >= lines; });
  };
  // The log shows its last lines as it grows, until the user scrolls up.
  // The scroll range grows once the new lines are laid out, which may be
  // after they were appended.
  QScrollBar* bar = Find<QPlainTextEdit>("txtOutput")->verticalScrollBar();
  waitForLines(25);
  EXPECT_TRUE(QTest::qWaitFor([bar] { return bar->maximum() > 0; }, 1000));
  ASSERT_TRUE(window_->passRunning());
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  const int rangeBefore = bar->maximum();
  bar->setValue(0);
  waitForLines(ZeloppedLines(Log()) + 3);
  EXPECT_TRUE(QTest::qWaitFor([bar, rangeBefore] { return bar->maximum() > rangeBefore; }, 1000));
  ASSERT_TRUE(window_->passRunning());
  EXPECT_EQ(bar->value(), 0);

  window_->close();  // answered No: the pass goes on
  ASSERT_EQ(messenger_->shown().size(), 1u);
  EXPECT_EQ(messenger_->shown()[0].text,
            "A pass is running.  Stop it once the files being worked on are finished, and "
            "close the window?");
  EXPECT_TRUE(window_->isVisible());
  EXPECT_FALSE(main_->isVisible());
  EXPECT_TRUE(window_->passRunning());

  QSignalSpy gone(window_.data(), &QObject::destroyed);
  window_->close();  // answered Yes: closes once the pass has stopped
  ASSERT_EQ(messenger_->shown().size(), 2u);
  std::string log;
  QObject::connect(window_, &frmZelopDir::passFinished, [&] { log = Log(); });
  EXPECT_TRUE(!gone.isEmpty() || gone.wait(2 * 60 * 1000));
  ASSERT_TRUE(window_.isNull());
  EXPECT_TRUE(main_->isVisible());
  EXPECT_TRUE(ProcessSettings().AddMipsTo1024s);
  const int done = StoppedAfter(log, kFiles);
  ASSERT_GE(done, 2);
  EXPECT_LT(done, kFiles);
  route.ExpectRebuiltUpTo(scratch_, done);
}

// A message box in the middle of a pass lets events through; the window
// must neither close under the pass nor start a second one.
TEST_F(ZelopDirWindowTest, ABusyWindowNeitherClosesNorStartsAnotherPass) {
  ScratchFolder many;
  for (int i = 0; i < 100; ++i) {
    Plant(many.File(std::string(192, 'n') + std::to_string(1000 + i) + ".ace"),
          AcceptedTexture(2, 0));
  }
  struct Meddler : Messenger {
    frmZelopDir* window = nullptr;
    int shown = 0;
    Answer Show(const Message&) override {
      ++shown;
      window->findChild<QPushButton*>(QStringLiteral("cmdScan"))->click();
      window->close();
      return Answer::Ok;
    }
  } meddler;
  auto* window = new frmZelopDir(main_.get(), options_, meddler);
  window_ = window;
  meddler.window = window;
  window->show();
  window->setCurrentFolder(QString::fromStdString(many.path()));
  QSignalSpy ended(window, &frmZelopDir::passFinished);
  window->findChild<QPushButton*>(QStringLiteral("cmdScan"))->click();
  WaitForPass(window, ended);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(window_.isNull());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(meddler.shown, 1);
  const std::string log = Log();
  EXPECT_EQ(log.find("Scanning "), log.rfind("Scanning "));
}

// A long log's counts come while the window is still busy, and only then is
// the log's end painted and the pointer given back.
TEST_F(ZelopDirWindowTest, TheCountsComeBeforeTheFinalRepaint) {
  ScratchFolder many;
  for (int i = 0; i < 100; ++i) {
    Plant(many.File(std::string(192, 'n') + std::to_string(1000 + i) + ".ace"),
          AcceptedTexture(2, 0));
  }
  struct Watch : QObject, Messenger {
    QWidget* window = nullptr;
    int paints = 0;
    int paintsAtMessage = -1;
    Qt::CursorShape pointerAtMessage = Qt::ArrowCursor;
    bool globalPointerAtMessage = true;
    Answer Show(const Message&) override {
      paintsAtMessage = paints;
      pointerAtMessage = window->cursor().shape();
      globalPointerAtMessage = QApplication::overrideCursor() != nullptr;
      return Answer::Ok;
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return QObject::eventFilter(watched, event);
    }
  } watch;
  auto* window = new frmZelopDir(main_.get(), options_, watch, [this] { return volumes_; });
  window_ = window;
  watch.window = window;
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  window->setCurrentFolder(QString::fromStdString(many.path()));
  auto* output = window->findChild<QPlainTextEdit*>(QStringLiteral("txtOutput"));
  output->viewport()->installEventFilter(&watch);
  QSignalSpy ended(window, &frmZelopDir::passFinished);
  window->findChild<QPushButton*>(QStringLiteral("cmdScan"))->click();
  WaitForPass(window, ended);
  output->viewport()->removeEventFilter(&watch);

  ASSERT_GE(watch.paintsAtMessage, 0) << "no counts shown";
  EXPECT_GT(watch.paints, watch.paintsAtMessage) << "no repaint after the counts";
  EXPECT_EQ(watch.pointerAtMessage, Qt::WaitCursor);
  EXPECT_FALSE(watch.globalPointerAtMessage);
  EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
  EXPECT_TRUE(output->textCursor().atEnd());
}

TEST_F(ZelopDirWindowTest, TheCheckBoxCaptionsAreWholeAtTheDesignedSizeAndEnlarged) {
  Open();
  const auto expectWhole = [this](const char* when) {
    for (const char* name : {"chkProcessSubdirs", "chkCompression", "chkMip1024s"}) {
      QCheckBox* box = Find<QCheckBox>(name);
      QStyleOptionButton option;
      option.initFrom(box);
      option.text = box->text();
      const QRect textArea = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
      const int textWidth = box->fontMetrics().horizontalAdvance(box->text().remove(u'&'));
      EXPECT_LE(textWidth, textArea.width()) << name << " " << when;
      EXPECT_LE(box->fontMetrics().height(), box->height()) << name << " " << when;
    }
  };
  expectWhole("as designed");
  Resize(800, 600);
  expectWhole("enlarged");
  // The lists keep the desktop's font for the paths they show.
  EXPECT_EQ(Find<QWidget>("txtOutput")->font().pointSizeF(), QApplication::font().pointSizeF());
  EXPECT_EQ(Folders()->font().pointSizeF(), QApplication::font().pointSizeF());
}

// The folder the passes start from is in sight when the window opens:
// the current folder, selected and opened, scrolled into the visible part
// of a list that is far longer than the window.
TEST_F(ZelopDirWindowTest, TheFolderListOpensOnTheCurrentFolderInView) {
  for (int i = 0; i < 60; ++i) {
    // Built in steps: GCC 12 warns wrongly about `"f" + std::to_string(...)`.
    std::string name = std::to_string(10 + i);
    name.insert(0, 1, 'f');
    testing::MakeFolder(scratch_.File(name + "/inner"));
  }
  const std::string here = scratch_.File("f65");
  OpenIn(here);
  EXPECT_EQ(window_->currentFolder().toStdString(), here);
  EXPECT_TRUE(CurrentShownInView());
  // Opened: its subfolder is listed below it.
  EXPECT_EQ(RowNames().back(), QStringLiteral("inner"));
  EXPECT_EQ(Folders()->currentItem()->text(), QStringLiteral("f65"));

  // A folder made while the window is open shows up.
  testing::MakeFolder(here + "/made");
  EXPECT_TRUE(QTest::qWaitFor([&] { return RowNames().contains(QStringLiteral("made")); }, 5000));
  EXPECT_EQ(window_->currentFolder().toStdString(), here);
}

// Hidden folders are listed, since the passes walk into them, and one can
// be the current folder.
TEST_F(ZelopDirWindowTest, HiddenFoldersAreListed) {
  testing::MakeFolder(scratch_.File(".wine/drive_c"));
  testing::MakeFolder(scratch_.File("routes"));
  Open();
  window_->setCurrentFolder(QString::fromStdString(scratch_.path()));
  EXPECT_TRUE(RowNames().contains(QStringLiteral(".wine"))) << RowNames().join(u',').toStdString();

  const std::string wine = scratch_.File(".wine/drive_c");
  window_->setCurrentFolder(QString::fromStdString(wine));
  EXPECT_EQ(window_->currentFolder().toStdString(), wine);
  EXPECT_TRUE(CurrentShownInView());
}

// A route's folder `depth` levels below "/": the scratch folder and then as
// many folders as it takes, the last one TEXTURES with the subfolders
// alpha, beta and gamma.
std::string RouteAtDepth(const testing::ScratchFolder& scratch, int depth) {
  static const char* const kNames[] = {".wine", "drive_c", "Program Files", "Train Simulator",
                                       "ROUTES", "My Route", "more", "and more", "deeper",
                                       "still", "further"};
  std::string path = scratch.path();
  int have = static_cast<int>(std::count(path.begin(), path.end(), '/'));
  for (int i = 0; have < depth - 1; ++i, ++have) path += std::string("/") + kNames[i % 11];
  path += "/TEXTURES";
  for (const char* sub : {"alpha", "beta", "gamma"}) testing::MakeFolder(path + "/" + sub);
  return path;
}

std::string ParentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The window at a route's depth: after every way of moving in the folder
// list, the folder shown as current is the one the next pass runs on.
TEST_F(ZelopDirWindowTest, EveryMoveInTheFolderListIsWhereTheScanRuns) {
  struct Move {
    const char* name;
    // Acts on the list, and returns the folder the list should now show.
    std::function<std::string(const std::string& here)> act;
  };
  const auto key = [this](Qt::Key k) {
    return [this, k](const std::string&) {
      QTest::keyClick(Folders(), k);
      return std::string();
    };
  };
  const auto rowOf = [this](const QString& name) {
    return Folders()->findItems(name, Qt::MatchExactly).value(0);
  };
  const auto leftEnd = [this](QListWidgetItem* item) {
    return QPoint(1, Folders()->visualItemRect(item).center().y());
  };
  // A second volume, apart from the one the route is on.
  const testing::ScratchFolder other;
  const std::vector<Move> moves = {
      {"click the left end of the current row, then Down",
       [&](const std::string& here) {
         QTest::mouseClick(Folders()->viewport(), Qt::LeftButton, {},
                           leftEnd(Folders()->currentItem()));
         QTest::keyClick(Folders(), Qt::Key_Down);
         return here + "/alpha";
       }},
      {"click a row at its left end",
       [&](const std::string& here) {
         QTest::mouseClick(Folders()->viewport(), Qt::LeftButton, {},
                           leftEnd(rowOf(QStringLiteral("beta"))));
         return here + "/beta";
       }},
      {"click below the last row", [&](const std::string& here) {
         QTest::mouseClick(Folders()->viewport(), Qt::LeftButton, {},
                           QPoint(40, Folders()->viewport()->height() - 2));
         return Folders()->visualItemRect(Folders()->item(Folders()->count() - 1)).bottom() <
                        Folders()->viewport()->height() - 2
                    ? here
                    : Folders()->currentItem()->toolTip().toStdString();
       }},
      {"Down", [&](const std::string& here) {
         key(Qt::Key_Down)(here);
         return here + "/alpha";
       }},
      {"Up", [&](const std::string& here) {
         key(Qt::Key_Up)(here);
         return ParentOf(here);
       }},
      {"Home", [&](const std::string& here) {
         key(Qt::Key_Home)(here);
         return std::string("/");
       }},
      {"End", [&](const std::string& here) {
         key(Qt::Key_End)(here);
         return here + "/gamma";
       }},
      {"Page Down", [&](const std::string& here) {
         key(Qt::Key_PageDown)(here);
         return here + "/gamma";
       }},
      {"Page Up", [&](const std::string&) {
         QTest::keyClick(Folders(), Qt::Key_PageUp);
         return Folders()->currentItem()->toolTip().toStdString();
       }},
      {"typing a name", [&](const std::string& here) {
         QTest::keyClicks(Folders(), QStringLiteral("be"));
         return here + "/beta";
       }},
      {"Right", [&](const std::string& here) {
         key(Qt::Key_Right)(here);
         return here + "/alpha";
       }},
      {"Left", [&](const std::string& here) {
         key(Qt::Key_Left)(here);
         return ParentOf(here);
       }},
      {"unfolding a subfolder", [&](const std::string& here) {
         QTest::keyClick(Folders(), Qt::Key_End);
         QTest::keyClick(Folders(), Qt::Key_Plus);
         return here + "/gamma";
       }},
      {"folding the chain", [&](const std::string& here) {
         QTest::keyClick(Folders(), Qt::Key_Up);
         QTest::keyClick(Folders(), Qt::Key_Up);
         QTest::keyClick(Folders(), Qt::Key_Minus);
         return ParentOf(ParentOf(here));
       }},
      {"double click", [&](const std::string& here) {
         QListWidgetItem* beta = rowOf(QStringLiteral("beta"));
         QTest::mouseDClick(Folders()->viewport(), Qt::LeftButton, {},
                            Folders()->visualItemRect(beta).center());
         return here + "/beta";
       }},
      {"a drive change", [&](const std::string&) {
         QComboBox* drives = Find<QComboBox>("Drive1");
         drives->setCurrentIndex(drives->findText(QString::fromStdString(other.path())));
         return other.path();
       }},
  };
  for (const int depth : {3, 5, 9, 12}) {
    const std::string here = RouteAtDepth(scratch_, depth);
    volumes_ = {{"/", true, 1 << 20}, {other.path(), true, 1 << 20}};
    for (const Move& move : moves) {
      SCOPED_TRACE(std::string(move.name) + " at depth " + std::to_string(depth));
      OpenIn(here);
      ASSERT_EQ(window_->currentFolder().toStdString(), here);
      const std::string expected = move.act(here);
      EXPECT_EQ(window_->currentFolder().toStdString(), expected);
      // A listing long enough to bring up the scroll bar narrows the rows
      // to the narrower list a moment later (the list lays its rows out
      // again on a timer), so the row is wholly in view once that is done.
      EXPECT_TRUE(QTest::qWaitFor([this] { return CurrentShownInView(); }, 1000));
      RunPass("cmdScan");
      EXPECT_EQ(Header(), "Scanning " + expected + "...");
      Close();
    }
  }
}

// At a route's depth, in the designed size, the current folder's name is
// drawn whole inside the list, and its row tells the whole path.
TEST_F(ZelopDirWindowTest, TheCurrentFoldersNameIsReadableAtAnyDepth) {
  // In every style at hand: each has margins and icons of its own.
  const QString ownStyle = QApplication::style()->name();
  for (const QString& style : QStyleFactory::keys()) {
    for (const int depth : {3, 5, 9, 12}) {
      SCOPED_TRACE(style.toStdString() + " at depth " + std::to_string(depth));
      QApplication::setStyle(style);
      const std::string here = RouteAtDepth(scratch_, depth);
      OpenIn(here);
      QListWidget* list = Folders();
      ASSERT_EQ(list->width(), 137);
      const QRect name = window_->currentNameRect();
      EXPECT_TRUE(list->viewport()->rect().contains(name))
          << name.x() << "," << name.y() << " " << name.width() << "x" << name.height();
      EXPECT_GE(name.width(), list->fontMetrics().horizontalAdvance(QStringLiteral("TEXTURES")));
      EXPECT_EQ(list->currentItem()->toolTip().toStdString(), here);
      // The subfolders below it are readable too.
      QTest::keyClick(list, Qt::Key_Down);
      EXPECT_TRUE(list->viewport()->rect().contains(window_->currentNameRect()));
      Close();
    }
  }
  QApplication::setStyle(ownStyle);
}

// "Clear" keeps its designed blue on a light window; on a dark theme,
// where blue would not be readable, it takes the theme's link colour, also
// when the theme changes while the window is open.
TEST_F(ZelopDirWindowTest, ClearTakesTheThemesLinkColourOnADarkWindow) {
  const QPalette before = QApplication::palette();
  QPalette dark = before;
  dark.setColor(QPalette::Window, QColor(53, 53, 53));
  dark.setColor(QPalette::WindowText, Qt::white);
  dark.setColor(QPalette::Link, QColor(42, 130, 218));
  const auto clearColour = [this] {
    return Find<QLabel>("lblClear")->palette().color(QPalette::WindowText);
  };

  Open();
  EXPECT_EQ(clearColour(), QColor(Qt::blue));
  QApplication::setPalette(dark);
  QCoreApplication::processEvents();
  EXPECT_EQ(clearColour(), QColor(42, 130, 218));
  Close();

  Open();
  EXPECT_EQ(clearColour(), QColor(42, 130, 218));
  QApplication::setPalette(before);
  QCoreApplication::processEvents();
  EXPECT_EQ(clearColour(), QColor(Qt::blue));
}

// Where the system lists no volume (a chroot without a mount table), the
// window still works on the current folder.
TEST_F(ZelopDirWindowTest, WithNoVolumeListedTheWindowWorksOnTheCurrentFolder) {
  Plant(scratch_.File("one.ace"), AcceptedTexture(4, 0));
  volumes_.clear();
  OpenIn(scratch_.path());
  EXPECT_EQ(Find<QComboBox>("Drive1")->count(), 0);
  EXPECT_EQ(window_->currentFolder().toStdString(), scratch_.path());
  EXPECT_TRUE(CurrentShownInView());
  EXPECT_TRUE(InFront(window_, Folders()));
  for (const char* name : {"Dir1", "cmdScan", "cmdZelopDir", "chkProcessSubdirs",
                           "chkCompression", "chkMip1024s"}) {
    EXPECT_TRUE(Find<QWidget>(name)->isEnabled()) << name;
  }
  RunPass("cmdScan");
  EXPECT_EQ(Log(), Lines({"Scanning " + scratch_.path() + "...", scratch_.path(),
                          "  one.ace  24-bit, no alpha  : can/will be zelopped!",
                          "ace files found: 1", "ace files to zelop: 1"}));
}

}  // namespace
}  // namespace dideroz
