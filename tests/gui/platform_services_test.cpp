// The small platform services beside the browser: event processing, the clock, opening a link in the
// default browser and the quiet environment. Times are only bounded where a bound proves that nothing
// hangs or busy-waits, and then generously.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/glib_event_processing.h"
#include "platform/glib_holders.h"
#include "platform/monotonic_clock.h"
#include "platform/open_link.h"
#include "process/renderer_choice.h"
#include "tests/gui/gui_test_support.h"

namespace tav {
namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Drops any source left from an earlier test, so that "nothing pending" holds.
void DrainMainContext() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

gboolean SetFlag(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

TEST(GlibEventProcessing, HandlesPendingEventsWithoutWaiting) {
  DrainMainContext();
  GlibEventProcessing events;
  bool ran = false;
  g_idle_add(SetFlag, &ran);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(events.ProcessEvents(30));
  EXPECT_TRUE(ran);
  EXPECT_LT(SecondsSince(start), 10);  // did not sit out the 30 s
}

TEST(GlibEventProcessing, WithNothingPendingSleepsUntilTheWaitEnds) {
  DrainMainContext();
  GlibEventProcessing events;
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(events.ProcessEvents(0.3));
  double waited = SecondsSince(start);
  EXPECT_GE(waited, 0.29);
  EXPECT_LT(waited, 10);
}

TEST(GlibEventProcessing, ZeroWaitDoesNotBlock) {
  DrainMainContext();
  GlibEventProcessing events;
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(events.ProcessEvents(0));
  EXPECT_TRUE(events.ProcessEvents(-1));
  EXPECT_LT(SecondsSince(start), 5);
}

TEST(GlibEventProcessing, AnEventEndsTheSleepEarly) {
  DrainMainContext();
  GlibEventProcessing events;
  bool fired = false;
  g_timeout_add(50, SetFlag, &fired);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(events.ProcessEvents(60));
  EXPECT_TRUE(fired);
  EXPECT_LT(SecondsSince(start), 30);
}

TEST(GlibEventProcessing, SpeedShortensTheRealWait) {
  DrainMainContext();
  GlibEventProcessing events(1000);  // 20 run seconds are 20 ms
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(events.ProcessEvents(20));
  EXPECT_LT(SecondsSince(start), 10);
}

// A source that is ready every time it is asked must not keep the caller inside for ever.
TEST(GlibEventProcessing, ReturnsDespiteASourceThatIsAlwaysReady) {
  DrainMainContext();
  GlibEventProcessing events;
  int runs = 0;
  guint id = g_idle_add(
      [](gpointer count) -> gboolean {
        ++*static_cast<int*>(count);
        return G_SOURCE_CONTINUE;
      },
      &runs);
  EXPECT_TRUE(events.ProcessEvents(1));
  EXPECT_GT(runs, 0);
  g_source_remove(id);
}

TEST(GlibEventProcessing, ReturnsFalseOnceTheProgramEnds) {
  DrainMainContext();
  GlibEventProcessing events;
  bool ran = false;
  guint id = g_idle_add(SetFlag, &ran);
  events.EndProgram();
  EXPECT_FALSE(events.ProcessEvents(10));
  EXPECT_FALSE(ran);  // nothing more is handled
  EXPECT_TRUE(events.ending());
  g_source_remove(id);
}

// Exit pressed during a wait: the handler that ends the program runs inside ProcessEvents.
TEST(GlibEventProcessing, EndingInsideAnEventEndsTheWait) {
  DrainMainContext();
  GlibEventProcessing events;
  g_timeout_add(
      20,
      [](gpointer processing) -> gboolean {
        static_cast<GlibEventProcessing*>(processing)->EndProgram();
        return G_SOURCE_REMOVE;
      },
      &events);
  auto start = std::chrono::steady_clock::now();
  bool go_on = true;
  while (go_on && SecondsSince(start) < 30) go_on = events.ProcessEvents(60);
  EXPECT_FALSE(go_on);
  EXPECT_LT(SecondsSince(start), 30);
}

TEST(MonotonicClock, StartsAtZeroAndNeverGoesBack) {
  MonotonicClock clock;
  double first = clock.Now();
  EXPECT_GE(first, 0);
  EXPECT_LT(first, 5);
  double previous = first;
  for (int i = 0; i < 1000; ++i) {
    double now = clock.Now();
    ASSERT_GE(now, previous);
    previous = now;
  }
}

TEST(MonotonicClock, SpeedMultipliesElapsedTime) {
  MonotonicClock real;
  MonotonicClock fast(100);
  EXPECT_EQ(fast.speed(), 100);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GE(real.Now(), 0.05);
  EXPECT_GE(fast.Now(), 5.0);  // at least 50 ms passed, times 100
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The test main installs a stand-in default browser that writes the arguments it was started with.
TEST(OpenLink, HandsTheAddressToTheDefaultBrowserAsOneArgument) {
  const std::string& written = testing::Folders().opened_link;
  const std::string trap = testing::Folders().root + "/PWNED";
  const std::string address = "http://127.0.0.1:9/?a=1&b=$(touch " + trap + ");c=`touch " + trap + "`'\"";
  OpenLink(address);
  ASSERT_TRUE(testing::WaitUntil([&] { return g_file_test(written.c_str(), G_FILE_TEST_EXISTS); }, 20))
      << "the stand-in browser was not started";
  EXPECT_EQ(ReadFile(written), "1\n" + address + "\n");
  EXPECT_FALSE(g_file_test(trap.c_str(), G_FILE_TEST_EXISTS)) << "a shell interpreted the address";
}

// Without a handler for the scheme the launch fails later, on the main loop; nobody hears of it.
TEST(OpenLink, AnAddressWithoutHandlerIsDroppedQuietly) {
  EXPECT_NO_THROW(OpenLink("tav-no-such-scheme:nothing"));
  EXPECT_NO_THROW(testing::RunFor(1.0));
}

TEST(QuietEnvironment, PointsTheToolkitCachesAway) {
  // The test main called SetQuietEnvironment before GTK started, as the program's main does.
  EXPECT_STREQ(g_getenv("MESA_SHADER_CACHE_DISABLE"), "true");
  EXPECT_STREQ(g_getenv("GSETTINGS_BACKEND"), "memory");
  const char* registry = g_getenv("GST_REGISTRY");
  ASSERT_NE(registry, nullptr);
  std::string path = registry;
  std::string runtime = testing::Folders().runtime + "/";
  EXPECT_EQ(path.compare(0, runtime.size(), runtime), 0) << path;
  EXPECT_EQ(path.find(testing::Folders().home), std::string::npos) << path;
  GCharPtr folder(g_path_get_dirname(registry));
  EXPECT_TRUE(g_file_test(folder.get(), G_FILE_TEST_IS_DIR));
}

// A /dev of its own for each case: the devices present, what GSK_RENDERER was before, what it is after.
struct RendererCase {
  const char* name;
  std::vector<std::string> devices;  // below the folder; a name ending in "/" is a folder
  std::optional<std::string> preset;
  std::optional<std::string> expected;
};

class RendererChoiceTest : public ::testing::TestWithParam<RendererCase> {
 protected:
  void SetUp() override {
    if (const char* value = g_getenv("GSK_RENDERER")) saved_ = value;
    folder_ = std::filesystem::temp_directory_path() /
              ("tav-devices-" + std::to_string(getpid()) + "-" + GetParam().name);
    std::filesystem::create_directories(folder_);
    for (const auto& device : GetParam().devices) {
      if (device.back() == '/') {
        std::filesystem::create_directories(folder_ / device);
      } else {
        std::filesystem::create_directories((folder_ / device).parent_path());
        std::ofstream(folder_ / device).put('\0');
      }
    }
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    if (saved_) {
      g_setenv("GSK_RENDERER", saved_->c_str(), TRUE);
    } else {
      g_unsetenv("GSK_RENDERER");
    }
  }
  std::filesystem::path folder_;
  std::optional<std::string> saved_;
};

TEST_P(RendererChoiceTest, CairoOnlyWithoutAGraphicsProcessorAndOnlyWhenNothingIsChosen) {
  const auto& row = GetParam();
  if (row.preset) {
    g_setenv("GSK_RENDERER", row.preset->c_str(), TRUE);
  } else {
    g_unsetenv("GSK_RENDERER");
  }
  ChooseRenderer(folder_);
  const char* after = g_getenv("GSK_RENDERER");
  EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, RendererChoiceTest,
    ::testing::Values(RendererCase{"NoDevicesAtAll", {}, std::nullopt, "cairo"},
                      RendererCase{"DisplayCardWithoutRenderNode", {"dri/card0"}, std::nullopt, "cairo"},
                      RendererCase{"RenderNode", {"dri/card0", "dri/renderD128"}, std::nullopt, std::nullopt},
                      RendererCase{"NvidiaDriver", {"nvidiactl", "nvidia0"}, std::nullopt, std::nullopt},
                      RendererCase{"UserChoseGl", {}, "gl", "gl"},
                      RendererCase{"UserChoseNgl", {"dri/renderD128"}, "ngl", "ngl"},
                      RendererCase{"EmptyChoiceCountsAsNone", {}, "", "cairo"}),
    [](const ::testing::TestParamInfo<RendererCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tav
