#include "run/window_commands.h"

namespace tav {

namespace {
constexpr std::int64_t kNormalWait = 20;
constexpr std::int64_t kExtraSlowWait = 3600;
}  // namespace

WindowCommands::WindowCommands(RunState& state, Controls& controls) : state_(state), controls_(controls) {}

void WindowCommands::Check1Click() {
  state_.TimeoutSeconds = controls_.Check1Ticked() ? kExtraSlowWait : kNormalWait;
}

void WindowCommands::Check2Click() {
  if (!controls_.Check2Ticked()) return;
  controls_.SetText1Text("");
  controls_.SetText1Visible(false);
  controls_.SetCheck2Visible(false);
  controls_.SetLabel7Visible(false);
}

void WindowCommands::Text1Click() {
  if (state_.HintCleared) return;
  controls_.SetText1Text("");
  state_.HintCleared = true;
}

}  // namespace tav
