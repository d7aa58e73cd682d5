// The resolution wizard: its step logic and the confirmation countdown, over
// a window that the GUI toolkit builds from the layout table.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Platform.h"
#include "startup/Launcher.h"

namespace liaison {

class frmChangeRes final : public IWindowEvents {
 public:
  explicit frmChangeRes(Launcher& launcher);
  ~frmChangeRes() override;

  // Creates the window and runs its load sequence, which shows it modally:
  // returns once the wizard has hidden itself.
  void Load();
  // Destroys the window.
  void Unload();

  void AffStep();
  // Enters `step`: sets the current step and shows its page. No click leads
  // to page 4; this is the way in for whoever needs it.
  void ShowStep(std::int16_t step) {
    CurStep_ = step;
    AffStep();
  }
  void CenterForm(std::int16_t width, std::int16_t height);

  void OnClick(int control) override;
  void OnTimer(int control) override;
  // The window manager's close (title bar, Alt+F4). On the last pages (3,
  // after the confirmation, and 4, no change needed) it finishes as
  // "Terminer >|" does. On pages 0 to 2 it quits as the page-0 choice does;
  // on the countdown's page it first stops the countdown and puts the saved
  // mode back, so that no unconfirmed mode stays.
  void OnCloseRequest() override;

  std::int16_t CurStep() const { return CurStep_; }
  bool ShowEchec() const { return ShowEchec_; }
  bool LastStep() const { return LastStep_; }
  std::int32_t ChangeResult() const { return ChangeResult_; }
  IWindow* window() const { return window_.get(); }

 private:
  void cmdSuiv_Click();
  void cmdPrec_Click();
  void cmdValider_Click();
  void tmr1_Timer();
  void EnterCountdown();
  // The end of a countdown whose mode is not kept: the saved mode back and
  // page 1 with its failure text.
  void CountdownFailed();
  // Ends the run, with the saved mode put back, when a signal asked for it
  // during the countdown.
  void EndIfRequested();
  // Quits without changing the resolution: the page-0 choice, and the close
  // request on pages 0 to 2. Ends the program: through the host window's
  // unload, which puts the saved mode back, when the display was too small;
  // otherwise once the start mode is cleared in the link file.
  [[noreturn]] void Quit();

  Launcher& launcher_;
  const Platform& platform_;
  std::unique_ptr<IWindow> window_;
  std::int16_t CurStep_ = 0;
  bool ShowEchec_ = false;
  bool LastStep_ = false;
  std::int32_t ChangeResult_ = 0;
};

}  // namespace liaison
