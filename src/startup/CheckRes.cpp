/*
 * Checks the display mode at start-up. It first stores the current width, height and depth in the
 * run state, which RestoreRes later switches back to. It then accepts a 1024x768 mode, switches to
 * 1024x768 itself when the link file asks for that, or opens the wizard.
 */
#include "display/ChangeRes.h"
#include "platform/Messages.h"
#include "settings/LinkFile.h"
#include "settings/Registry.h"
#include "startup/Launcher.h"
#include "wizard/ResolutionWizard.h"

namespace liaison {

void Launcher::CheckRes() {
  IDisplay& display = platform_.display;
  state_.SavedWidth = GetCurWidth(display);
  state_.SavedHeight = GetCurHeight(display);
  state_.SavedBitsPerPel = GetCurBitsPerPel(display);

  INI_FILE ini = OpenLinkFile(platform_);
  const bool automatic = ini.Get_Key_Of_Section(kApplications, kAutoChangeRes, "") == kOk;

  // Any depth at 1024x768 is accepted, but only after the saved values have been recorded.
  if (state_.SavedWidth == 1024 && state_.SavedHeight == 768) return;
  if (automatic) {
    // The application needs the new mode: it starts only on it.
    SwitchOrFail(display, 1024.0f, 768.0f, GetCurBitsPerPel(display),
                 Tr("The application was not started."));
    return;
  }
  // One dimension below its minimum is enough; 1280x600 is too small.
  state_.ResTooSmall = state_.SavedWidth < 1024 || state_.SavedHeight < 768;
  if (!state_.ResTooSmall &&
      RegGetString(platform_.registry, IRegistry::kLocalMachine, kMovelkaKey, kRegPasAff) == kOk) {
    return;
  }

  frmChangeRes wizard(*this);
  wizard.Load();
  wizard.Unload();
}

void Launcher::RestoreRes() {
  ChangeRes(platform_.display, static_cast<float>(state_.SavedWidth),
            static_cast<float>(state_.SavedHeight), state_.SavedBitsPerPel);
}

void Launcher::Form1_Unload() {
  // The host window was never shown; its unload handler runs all the same.
  RestoreRes();
  // The saved mode is put back before the program ends.
  EndProgram(platform_.program);
}

}  // namespace liaison
