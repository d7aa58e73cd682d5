// Scenes on the wizard's window where a control is hidden or disabled, with
// where the keyboard focus is afterwards. Every toolkit plays them: the
// focus goes on to the next control in tab order that can take it, round
// past the last one to the first.
#pragma once

#include <vector>

#include "platform/Platform.h"
#include "wizard/Layout.h"

namespace liaison::test {

struct FocusScene {
  const char* what;
  int page;                   // the one page on show
  bool previous;              // "< Précédent" on show
  std::vector<int> disabled;  // controls disabled beforehand
  int focus;                  // the control given the focus
  bool hide;                  // hides `target`; otherwise disables it
  int target;
  int expected;  // the control with the focus afterwards, or kNoControl
};

inline std::vector<FocusScene> FocusScenes() {
  constexpr int kNone = IWindow::kNoControl;
  return {
      {"hidden option hands on to the next option",
       frm::frmStep0,
       false,
       {},
       frm::optnChoix0,
       true,
       frm::optnChoix0,
       frm::optnChoix2},
      {"disabled button hands on to the next button",
       frm::frmStep0,
       true,
       {},
       frm::cmdSuiv,
       false,
       frm::cmdSuiv,
       frm::cmdPrec},
      {"from the last one round to the first",
       frm::frmStep0,
       true,
       {},
       frm::cmdPrec,
       false,
       frm::cmdPrec,
       frm::optnChoix0},
      {"the page that holds it is hidden",
       frm::frmStep0,
       false,
       {},
       frm::optnChoix2,
       true,
       frm::frmStep0,
       frm::cmdSuiv},
      {"the next one, not the first one",
       frm::frmStep4,
       true,
       {},
       frm::cmdPrec,
       false,
       frm::cmdPrec,
       frm::chkPasAff},
      {"a disabled control is passed over",
       frm::frmStep4,
       true,
       {frm::cmdPrec},
       frm::cmdSuiv,
       false,
       frm::cmdSuiv,
       frm::chkPasAff},
      {"a control on a hidden page is passed over",
       frm::frmStep3,
       true,
       {},
       frm::cmdPrec,
       true,
       frm::cmdPrec,
       frm::chkAuto},
      {"a control without the focus changes nothing",
       frm::frmStep0,
       true,
       {},
       frm::cmdSuiv,
       true,
       frm::optnChoix2,
       frm::cmdSuiv},
      {"none left to take it",
       frm::frmStep2,
       true,
       {frm::cmdSuiv, frm::cmdPrec},
       frm::cmdValider,
       true,
       frm::cmdValider,
       kNone},
  };
}

}  // namespace liaison::test
